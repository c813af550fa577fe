// One byte query against many byte targets, two targets per 128-bit
// register (one per 64-bit lane).  _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "metrics/levenshtein_kernels.hpp"
#include "metrics/levenshtein_lanes.hpp"
#include "metrics/levenshtein_many.hpp"

namespace kelvro::levenshtein_simd {

namespace {

// Where the bound of a lane without cut-off starts: never passed.
constexpr std::int64_t kNoBound = std::int64_t(1) << 62;

struct Query {
    const std::uint64_t* pm;  // block-major: word b * 256 + c
    std::uint64_t m;
    std::uint64_t last_mask;
    unsigned last_shift;
};

template <int B>
struct Lane {
    const std::uint8_t* target;
    std::uint64_t n;
    std::int64_t cutoff;  // effective: -1 none
};

// Finish one lane from position j with the scalar step.
template <int B, bool Cut>
std::int64_t finish_lane(const Query& q, BlockState<ScalarOps, B>& s, const Lane<B>& lane,
                         std::uint64_t j) {
    const unsigned shift = q.last_shift;
    const std::uint64_t limit = static_cast<std::uint64_t>(lane.cutoff);
    for (; j < lane.n; ++j) {
        const std::uint8_t c = lane.target[j];
        std::uint64_t pm[B];
        for (int b = 0; b < B; ++b) pm[b] = q.pm[b * 256 + c];
        s.step(pm, shift);
        if (Cut && lane.cutoff >= 0 && (lane.n - 1 - j) + limit < s.score)
            return static_cast<std::int64_t>(limit + 1);
    }
    return static_cast<std::int64_t>(s.score);
}

template <int B, bool Cut>
std::int64_t one_lane(const Query& q, const Lane<B>& lane) {
    if (lane.n == 0) return static_cast<std::int64_t>(q.m);
    BlockState<ScalarOps, B> s;
    s.reset(q.last_mask, q.m);
    return finish_lane<B, Cut>(q, s, lane, 0);
}

// Two targets in the two lanes of one register.  Both lanes step together
// up to the shorter target's end (or until both are past their cut-offs);
// each lane's remainder then runs on its own.
template <int B, bool Cut>
struct PairRun {
    const Query& q;
    Lane<B> lanes[2];
    std::int64_t* out[2];
    BlockState<SseOps, B> s;
    __m128i bound;
    int done = 0;           // lanes past their cut-off (bit per lane)
    std::uint64_t common;   // positions both lanes have
    std::uint64_t j = 0;    // next position

    PairRun(const Query& query, const Lane<B>& l0, const Lane<B>& l1, std::int64_t* o0,
            std::int64_t* o1)
        : q(query), lanes{l0, l1}, out{o0, o1}, common(std::min(l0.n, l1.n)) {
        s.reset(q.last_mask, q.m);
        // Bound of a lane after position j: n - 1 - j + cutoff; the lane is
        // done once its score exceeds it.
        auto start = [](const Lane<B>& l) {
            return static_cast<long long>(l.n - 1) + (l.cutoff >= 0 ? l.cutoff : kNoBound);
        };
        bound = _mm_set_epi64x(start(l1), start(l0));
    }

    bool running() const { return j < common && done != 3; }

    // One position in both lanes (running() must hold).
    __attribute__((always_inline)) void step(__m128i shift) {
        const std::uint8_t c0 = lanes[0].target[j], c1 = lanes[1].target[j];
        __m128i pm[B];
        for (int b = 0; b < B; ++b)
            pm[b] = _mm_set_epi64x(static_cast<long long>(q.pm[b * 256 + c1]),
                                   static_cast<long long>(q.pm[b * 256 + c0]));
        s.step(pm, shift);
        ++j;
        if (Cut) {
            // Sign of bound - score: set where score > bound.
            done |= _mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(bound, s.score)));
            bound = _mm_sub_epi64(bound, _mm_set1_epi64x(1));
        }
    }

    void finish(__m128i shift) {
        while (running()) step(shift);
        for (int lane = 0; lane < 2; ++lane) {
            if (Cut && (done >> lane & 1)) {
                *out[lane] = lanes[lane].cutoff + 1;
                continue;
            }
            BlockState<ScalarOps, B> one_state;
            for (int b = 0; b < B; ++b) {
                one_state.vp[b] = lane_word(s.vp[b], lane);
                one_state.vn[b] = lane_word(s.vn[b], lane);
            }
            one_state.score = lane_word(s.score, lane);
            *out[lane] = finish_lane<B, Cut>(q, one_state, lanes[lane], j);
        }
    }
};

template <int B, bool Cut>
void two_lanes(const Query& q, const Lane<B>& l0, const Lane<B>& l1, std::int64_t* out0,
               std::int64_t* out1) {
    if (l0.n == 0 || l1.n == 0) {
        *out0 = one_lane<B, Cut>(q, l0);
        *out1 = one_lane<B, Cut>(q, l1);
        return;
    }
    PairRun<B, Cut>(q, l0, l1, out0, out1).finish(SseOps::count(q.last_shift));
}

template <int B, bool Cut>
void run_all(const Query& q, const std::uint8_t* const* targets, const std::uint64_t* lengths,
             std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out) {
    auto lane = [&](std::uint64_t i) {
        return Lane<B>{targets[i], lengths[i],
                       Cut ? levenshtein::effective_cutoff(cutoffs[i], q.m, lengths[i]) : -1};
    };
    pair_by_length(
        lengths, n,
        [&](std::uint64_t i, std::uint64_t j) {
            two_lanes<B, Cut>(q, lane(i), lane(j), out + i, out + j);
        },
        [&](std::uint64_t i) { out[i] = one_lane<B, Cut>(q, lane(i)); });
}

template <int B>
void run_blocks(const Query& q, const std::uint8_t* const* targets, const std::uint64_t* lengths,
                std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out) {
    if (cutoffs)
        run_all<B, true>(q, targets, lengths, n, cutoffs, out);
    else
        run_all<B, false>(q, targets, lengths, n, cutoffs, out);
}

}  // namespace

}  // namespace kelvro::levenshtein_simd

namespace kelvro::levenshtein {

void levenshtein_many_kernel(const std::uint8_t* query, std::uint64_t m,
                             const std::uint8_t* const* targets, const std::uint64_t* lengths,
                             std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out) {
    using namespace levenshtein_simd;
    if (n == 0) return;
    if (m == 0) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int64_t c = cutoffs ? effective_cutoff(cutoffs[i], 0, lengths[i]) : -1;
            out[i] = c >= 0 ? c + 1 : static_cast<std::int64_t>(lengths[i]);
        }
        return;
    }
    const std::uint64_t blocks = block_count(m);
    if (blocks > 4) throw std::invalid_argument("levenshtein: query longer than 256 bytes");
    alignas(16) std::uint64_t pm[4 * 256];
    std::memset(pm, 0, blocks * 256 * sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < m; ++i) pm[(i / 64) * 256 + query[i]] |= std::uint64_t(1) << (i % 64);
    const Query q{pm, m, last_word_mask(m), static_cast<unsigned>((m - 1) % 64)};
    switch (blocks) {
        case 1: return run_blocks<1>(q, targets, lengths, n, cutoffs, out);
        case 2: return run_blocks<2>(q, targets, lengths, n, cutoffs, out);
        case 3: return run_blocks<3>(q, targets, lengths, n, cutoffs, out);
        default: return run_blocks<4>(q, targets, lengths, n, cutoffs, out);
    }
}

}  // namespace kelvro::levenshtein

#endif  // KELVRO_VARNEL
