// One byte query of 1..64 bytes against many byte targets with the OSA
// bit-parallel step, two targets per 128-bit register.  _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>

#include "metrics/levenshtein_lanes.hpp"
#include "metrics/osa.hpp"
#include "metrics/osa_kernels.hpp"

namespace kelvro::osa {

namespace {

using levenshtein_simd::ScalarOps;
using levenshtein_simd::SseOps;

struct Query {
    const std::uint64_t* pm;  // 256 words
    std::uint64_t m;
    unsigned last_shift;
};

// One target and its bound: the lane is finished once its score exceeds
// bound - j after the step at position j (bound = length - 1 + cut-off).
struct Lane {
    const std::uint8_t* target;
    std::uint64_t n;
    bool cut;  // a cut-off below max(m, n) applies
    std::int64_t cutoff;
};

// Where the bound of a lane without cut-off starts: never passed.
constexpr std::int64_t kNoBound = std::int64_t(1) << 62;

// A lane whose result follows from its cut-off alone, or -1.
bool settled(const Query& q, const Lane& lane, std::int64_t& result) {
    if (lane.n == 0) {
        result = static_cast<std::int64_t>(q.m);
        return true;
    }
    if (lane.cut && lane.cutoff < 0) {
        result = lane.cutoff + 1;
        return true;
    }
    return false;
}

// The rest of one lane from position j with the scalar step.
std::int64_t finish_lane(const Query& q, OsaLanes<ScalarOps>& s, const Lane& lane,
                         std::uint64_t j) {
    const std::uint64_t limit = static_cast<std::uint64_t>(lane.cutoff);
    for (; j < lane.n; ++j) {
        s.step(q.pm[lane.target[j]], q.last_shift);
        if (lane.cut && (lane.n - 1 - j) + limit < s.score)
            return lane.cutoff + 1;
    }
    return static_cast<std::int64_t>(s.score);
}

std::int64_t one_lane(const Query& q, const Lane& lane) {
    std::int64_t result;
    if (settled(q, lane, result)) return result;
    OsaLanes<ScalarOps> s;
    s.reset(q.m);
    return finish_lane(q, s, lane, 0);
}

// Two targets in the two lanes of one register, together up to the shorter
// target's end (or until both are past their cut-offs); each lane's
// remainder then runs on its own.
void two_lanes(const Query& q, const Lane& l0, const Lane& l1, std::int64_t* o0,
               std::int64_t* o1) {
    std::int64_t r0, r1;
    const bool s0 = settled(q, l0, r0), s1 = settled(q, l1, r1);
    if (s0 || s1) {
        *o0 = s0 ? r0 : one_lane(q, l0);
        *o1 = s1 ? r1 : one_lane(q, l1);
        return;
    }
    OsaLanes<SseOps> s;
    s.reset(q.m);
    const __m128i shift = SseOps::count(q.last_shift);
    auto start = [](const Lane& l) {
        return static_cast<long long>(l.n - 1) + (l.cut ? l.cutoff : kNoBound);
    };
    __m128i bound = _mm_set_epi64x(start(l1), start(l0));
    const __m128i one = _mm_set1_epi64x(1);
    const std::uint64_t common = std::min(l0.n, l1.n);
    const bool cut = l0.cut || l1.cut;
    int done = 0;
    std::uint64_t j = 0;
    while (j < common && done != 3) {
        const __m128i x = _mm_set_epi64x(static_cast<long long>(q.pm[l1.target[j]]),
                                         static_cast<long long>(q.pm[l0.target[j]]));
        s.step(x, shift);
        ++j;
        if (cut) {
            // Sign of bound - score: set where score > bound.
            done |= _mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(bound, s.score)));
            bound = _mm_sub_epi64(bound, one);
        }
    }
    const Lane* lanes[2] = {&l0, &l1};
    std::int64_t* out[2] = {o0, o1};
    for (int lane = 0; lane < 2; ++lane) {
        if (done >> lane & 1) {
            *out[lane] = lanes[lane]->cutoff + 1;
            continue;
        }
        OsaLanes<ScalarOps> one_state;
        one_state.vp = levenshtein_simd::lane_word(s.vp, lane);
        one_state.vn = levenshtein_simd::lane_word(s.vn, lane);
        one_state.d0prev = levenshtein_simd::lane_word(s.d0prev, lane);
        one_state.pmprev = levenshtein_simd::lane_word(s.pmprev, lane);
        one_state.score = levenshtein_simd::lane_word(s.score, lane);
        *out[lane] = finish_lane(q, one_state, *lanes[lane], j);
    }
}

}  // namespace

void osa_many_kernel(const std::uint8_t* query, std::uint64_t m,
                     const std::uint8_t* const* targets, const std::uint64_t* lengths,
                     std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out) {
    if (n == 0) return;
    if (m == 0 || m > 64) {
        // Outside the kernel's range: the pair kernel per target, with the
        // same cut-off rule.
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int64_t d =
                static_cast<std::int64_t>(osa_bytes(query, m, targets[i], lengths[i]));
            const bool cut = cutoffs && lengths[i] != 0 && m != 0 && cutoffs[i] < d;
            out[i] = cut ? cutoffs[i] + 1 : d;
        }
        return;
    }
    alignas(16) std::uint64_t pm[256];
    metrics::fill_byte_match_table(pm, query, m);
    const Query q{pm, m, static_cast<unsigned>(m - 1)};
    auto lane = [&](std::uint64_t i) {
        Lane l{targets[i], lengths[i], false, -1};
        if (cutoffs) {
            // A cut-off of max(m, n) or more can never be exceeded.
            const std::uint64_t longest = std::max(m, lengths[i]);
            const std::int64_t c = cutoffs[i];
            if (c < 0 || static_cast<std::uint64_t>(c) < longest) {
                l.cut = true;
                l.cutoff = c;
            }
        }
        return l;
    };
    levenshtein_simd::pair_by_length(
        lengths, n,
        [&](std::uint64_t i, std::uint64_t j) { two_lanes(q, lane(i), lane(j), out + i, out + j); },
        [&](std::uint64_t i) { out[i] = one_lane(q, lane(i)); });
}

}  // namespace kelvro::osa

#endif  // KELVRO_VARNEL
