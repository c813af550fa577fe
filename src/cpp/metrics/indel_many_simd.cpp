// One byte query of 1..64 bytes against many byte targets with the
// bit-parallel LCS step, two targets per 128-bit register.  _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>

#include "metrics/indel.hpp"
#include "metrics/levenshtein_lanes.hpp"

namespace kelvro::indel {

namespace {

using levenshtein_simd::ScalarOps;
using levenshtein_simd::SseOps;

struct Query {
    const std::uint64_t* pm;  // 256 words
    std::uint64_t m;
    std::uint64_t mask;
};

// The rest of one target from position j with the scalar step.
std::int64_t finish_lane(const Query& q, std::uint64_t s, const std::uint8_t* target,
                         std::uint64_t n, std::uint64_t j) {
    IndelLanes<ScalarOps> lane{s};
    for (; j < n; ++j) lane.step(q.pm[target[j]], q.mask);
    return static_cast<std::int64_t>(distance_from(lane.s, q.m, n));
}

void two_lanes(const Query& q, const std::uint8_t* t0, std::uint64_t n0, const std::uint8_t* t1,
               std::uint64_t n1, std::int64_t* o0, std::int64_t* o1) {
    const std::uint64_t common = std::min(n0, n1);
    IndelLanes<SseOps> lanes{SseOps::splat(q.mask)};
    const __m128i mask = SseOps::splat(q.mask);
    for (std::uint64_t j = 0; j < common; ++j) {
        const __m128i x = _mm_set_epi64x(static_cast<long long>(q.pm[t1[j]]),
                                         static_cast<long long>(q.pm[t0[j]]));
        lanes.step(x, mask);
    }
    *o0 = finish_lane(q, levenshtein_simd::lane_word(lanes.s, 0), t0, n0, common);
    *o1 = finish_lane(q, levenshtein_simd::lane_word(lanes.s, 1), t1, n1, common);
}

}  // namespace

void indel_many_kernel(const std::uint8_t* query, std::uint64_t m,
                       const std::uint8_t* const* targets, const std::uint64_t* lengths,
                       std::uint64_t n, std::int64_t* out) {
    if (n == 0) return;
    if (m == 0 || m > 64) {
        // Outside the kernel's range: the pair kernel per target.
        for (std::uint64_t i = 0; i < n; ++i)
            out[i] = static_cast<std::int64_t>(indel_bytes(query, m, targets[i], lengths[i]));
        return;
    }
    alignas(16) std::uint64_t pm[256];
    metrics::fill_byte_match_table(pm, query, m);
    const Query q{pm, m, metrics::low_bits(m)};
    levenshtein_simd::pair_by_length(
        lengths, n,
        [&](std::uint64_t i, std::uint64_t j) {
            two_lanes(q, targets[i], lengths[i], targets[j], lengths[j], out + i, out + j);
        },
        [&](std::uint64_t i) { out[i] = finish_lane(q, q.mask, targets[i], lengths[i], 0); });
}

}  // namespace kelvro::indel

#endif  // KELVRO_VARNEL
