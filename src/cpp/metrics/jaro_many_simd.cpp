// Plain Jaro of one byte query against many byte targets, two targets per
// 128-bit register (one per 64-bit lane), with bit-parallel matching over a
// pattern table of the query.  _varnel only.
//
// For target position j a lane may match query positions [lo, hi) with
// lo = max(0, j - w) and hi = min(query length, j + w + 1).  Both bounds
// move up by one per position, so the window is kept as two multi-word
// masks U = ones(hi) and L = ones(lo) that are shifted left by one bit per
// step (the same shift for both lanes); the candidates of a step are
// table[c] & U & ~L & ~S in each query block, and the lowest one of the
// first non-empty block is taken.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_many.hpp"

namespace kelvro::jaro {

namespace {

// One block of the pattern table: 256 byte words and a zero word that idle
// lanes read.
constexpr std::uint64_t kBlockWords = 257;
constexpr std::uint64_t kIdleSymbol = 256;
constexpr std::uint64_t kTableWords = 1032;  // 4 * 257 padded to a multiple of 8

// The targets of one step: lane l scores target index[l] (a lane with a
// null pointer and length 0 is idle).
struct LaneSlots {
    const std::uint8_t* data[2];
    std::uint64_t length[2];
    std::uint64_t index[2];
};

void load_target_lanes(LaneSlots& lanes, const std::uint8_t* const* targets,
                       const std::uint64_t* lengths, std::uint64_t first, std::uint64_t second,
                       int count) {
    lanes.data[0] = targets[first];
    lanes.length[0] = lengths[first];
    lanes.index[0] = first;
    if (count == 2) {
        lanes.data[1] = targets[second];
        lanes.length[1] = lengths[second];
        lanes.index[1] = second;
    } else {
        lanes.data[1] = nullptr;
        lanes.length[1] = 0;
        lanes.index[1] = 0;
    }
}

// ones(x) restricted to query block b, as that block's word.
inline std::uint64_t ones_in_block(std::uint64_t x, int b) {
    const std::uint64_t base = static_cast<std::uint64_t>(b) * 64;
    if (x >= base + 64) return ~std::uint64_t(0);
    if (x <= base) return 0;
    return (std::uint64_t(1) << (x - base)) - 1;
}

inline __m128i pair_of(std::uint64_t lane0, std::uint64_t lane1) {
    return _mm_set_epi64x(static_cast<long long>(lane1), static_cast<long long>(lane0));
}

// Two table words, one per lane, straight from memory.
inline __m128i load_pair(const std::uint64_t* lane0, const std::uint64_t* lane1) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane0));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(lane1)));
}

// Q query blocks, T target words per lane.
template <int Q, int T>
void jaro_many_kernel(const std::uint64_t* table, const std::uint8_t* query,
                      std::uint64_t query_length, const LaneSlots& lanes, int count,
                      double* out) {
    const std::uint64_t n0 = lanes.length[0], n1 = lanes.length[1];
    const std::uint64_t w0 = window_radius(query_length, n0);
    const std::uint64_t w1 = window_radius(query_length, n1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi64x(1);

    // window = bits [lo, hi) of the current position.  From one position to
    // the next it moves up by one bit; while lo is still 0 (j < w) it also
    // gains bit 0, and it never reaches past the query.
    __m128i query_mask[Q], window[Q], matched_q[Q], matched_t[T];
    const std::uint64_t hi0 = w0 + 1 < query_length ? w0 + 1 : query_length;
    const std::uint64_t hi1 = w1 + 1 < query_length ? w1 + 1 : query_length;
    for (int b = 0; b < Q; ++b) {
        query_mask[b] = _mm_set1_epi64x(static_cast<long long>(ones_in_block(query_length, b)));
        window[b] = pair_of(ones_in_block(hi0, b), ones_in_block(hi1, b));
        matched_q[b] = zero;
    }
    for (int t = 0; t < T; ++t) matched_t[t] = zero;
    // w - j - 1 per lane: bit 0 keeps growing in while it is not negative.
    __m128i grow_left = _mm_sub_epi64(pair_of(w0, w1), one);

    // Positions from query length + w on have an empty window.
    const std::uint64_t longer = n0 > n1 ? n0 : n1;
    const std::uint64_t reach = query_length + (w0 > w1 ? w0 : w1);
    const std::uint64_t steps = longer < reach ? longer : reach;
    const std::uint64_t* const idle = table + kIdleSymbol;
    for (int t = 0; t < T; ++t) {
        const std::uint64_t first = static_cast<std::uint64_t>(t) * 64;
        if (first >= steps) break;
        const std::uint64_t last = steps - first < 64 ? steps : first + 64;
        __m128i target_bits = zero;
        __m128i bit = one;
        for (std::uint64_t j = first; j < last; ++j) {
            const std::uint64_t* p0 = j < n0 ? table + lanes.data[0][j] : idle;
            const std::uint64_t* p1 = j < n1 ? table + lanes.data[1][j] : idle;
            __m128i free = _mm_set1_epi32(-1);
            for (int b = 0; b < Q; ++b) {
                const std::uint64_t off = static_cast<std::uint64_t>(b) * kBlockWords;
                const __m128i pattern = load_pair(p0 + off, p1 + off);
                const __m128i hits =
                    _mm_andnot_si128(matched_q[b], _mm_and_si128(pattern, window[b]));
                const __m128i lowest = _mm_and_si128(hits, _mm_sub_epi64(zero, hits));
                if (Q == 1) {
                    matched_q[b] = _mm_or_si128(matched_q[b], lowest);
                } else {
                    matched_q[b] = _mm_or_si128(matched_q[b], _mm_and_si128(lowest, free));
                }
                free = _mm_and_si128(free, _mm_cmpeq_epi64(lowest, zero));
            }
            target_bits = _mm_or_si128(target_bits, _mm_andnot_si128(free, bit));
            bit = _mm_slli_epi64(bit, 1);

            // Window of position j + 1.
            const __m128i grow = _mm_andnot_si128(_mm_srli_epi64(grow_left, 63), one);
            grow_left = _mm_sub_epi64(grow_left, one);
            for (int b = Q - 1; b > 0; --b)
                window[b] = _mm_and_si128(
                    _mm_or_si128(_mm_slli_epi64(window[b], 1), _mm_srli_epi64(window[b - 1], 63)),
                    query_mask[b]);
            window[0] =
                _mm_and_si128(_mm_or_si128(_mm_slli_epi64(window[0], 1), grow), query_mask[0]);
        }
        matched_t[t] = target_bits;
    }

    alignas(16) std::uint64_t s_words[Q][2];
    alignas(16) std::uint64_t t_words[T][2];
    for (int b = 0; b < Q; ++b) _mm_store_si128(reinterpret_cast<__m128i*>(s_words[b]), matched_q[b]);
    for (int t = 0; t < T; ++t) _mm_store_si128(reinterpret_cast<__m128i*>(t_words[t]), matched_t[t]);

    for (int l = 0; l < count; ++l) {
        const std::uint64_t n = lanes.length[l];
        double& result = out[lanes.index[l]];
        if (n == 0 || query_length == 0) {
            result = (n == 0 && query_length == 0) ? 1.0 : 0.0;
            continue;
        }
        // Every match set one query bit and one target bit: walk both in
        // increasing position order, counting the matches m and the pairs
        // of unequal bytes.
        const std::uint8_t* target = lanes.data[l];
        std::uint64_t m = 0, c = 0;
        int tb = 0;
        std::uint64_t tw = t_words[0][l];
        for (int b = 0; b < Q; ++b) {
            for (std::uint64_t qs = s_words[b][l]; qs != 0; qs &= qs - 1) {
                while (tw == 0 && tb + 1 < T) tw = t_words[++tb][l];
                const std::uint64_t qpos = static_cast<std::uint64_t>(b) * 64 + __builtin_ctzll(qs);
                const std::uint64_t tpos = static_cast<std::uint64_t>(tb) * 64 + __builtin_ctzll(tw);
                tw &= tw - 1;
                c += bytes_differ(query[qpos], target[tpos]);
                ++m;
            }
        }
        result = m == 0 ? 0.0 : jaro_finish(m, c / 2, query_length, n);
    }
}

using BlockKernel = void (*)(const std::uint64_t*, const std::uint8_t*, std::uint64_t,
                             const LaneSlots&, int, double*);

// The members by (query blocks, target blocks): a query of at most 64 bytes
// has one block whatever the targets' lengths, as the cost of a step grows
// with the query's blocks; the target's blocks only hold its matched bits.
constexpr BlockKernel kKernels[4][4] = {
    {&jaro_many_kernel<1, 1>, &jaro_many_kernel<1, 2>, &jaro_many_kernel<1, 3>,
     &jaro_many_kernel<1, 4>},
    {&jaro_many_kernel<2, 1>, &jaro_many_kernel<2, 2>, &jaro_many_kernel<2, 3>,
     &jaro_many_kernel<2, 4>},
    {&jaro_many_kernel<3, 1>, &jaro_many_kernel<3, 2>, &jaro_many_kernel<3, 3>,
     &jaro_many_kernel<3, 4>},
    {&jaro_many_kernel<4, 1>, &jaro_many_kernel<4, 2>, &jaro_many_kernel<4, 3>,
     &jaro_many_kernel<4, 4>},
};

// Blocks of 64 positions needed for a length (at least 1).
inline int blocks_for(std::uint64_t length) {
    return length <= 64 ? 1 : static_cast<int>((length + 63) / 64);
}

}  // namespace

void jaro_many_driver(const std::uint8_t* query, std::uint64_t query_length,
                      const std::uint8_t* const* targets, const std::uint64_t* lengths,
                      std::uint64_t n, std::uint64_t longest, double* out) {
    if (n == 0) return;
    // The limits are the caller's to keep; should they be broken the pair
    // kernels answer instead of reading past the table.
    for (std::uint64_t i = 0; i < n; ++i)
        if (lengths[i] > longest) longest = lengths[i];
    if (query_length > kVectorLimit || longest > kVectorLimit) {
        for (std::uint64_t i = 0; i < n; ++i)
            out[i] = jaro_bytes(query, query_length, targets[i], lengths[i]);
        return;
    }
    const int q_blocks = blocks_for(query_length);
    const BlockKernel kernel = kKernels[q_blocks - 1][blocks_for(longest) - 1];

    alignas(64) std::uint64_t table[kTableWords];
    std::memset(table, 0, sizeof(std::uint64_t) * kBlockWords * q_blocks);
    for (std::uint64_t i = 0; i < query_length; ++i)
        table[(i >> 6) * kBlockWords + query[i]] |= std::uint64_t(1) << (i & 63);

    // The two lanes of a step run until the longer target ends: targets are
    // paired with the next one of their length class, so that a step's
    // lanes end close together; what is left unpaired goes last.
    constexpr std::uint64_t kClassWidth = 8;
    constexpr std::uint64_t kClasses = kVectorLimit / kClassWidth + 1;
    constexpr std::uint64_t kNone = ~std::uint64_t(0);
    std::uint64_t waiting[kClasses];
    std::fill(waiting, waiting + kClasses, kNone);
    LaneSlots lanes;
    const auto run = [&](std::uint64_t first, std::uint64_t second, int count) {
        load_target_lanes(lanes, targets, lengths, first, second, count);
        kernel(table, query, query_length, lanes, count, out);
    };
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t& slot = waiting[lengths[i] / kClassWidth];
        if (slot == kNone) {
            slot = i;
        } else {
            run(slot, i, 2);
            slot = kNone;
        }
    }
    std::uint64_t left = kNone;
    for (std::uint64_t slot : waiting) {
        if (slot == kNone) continue;
        if (left == kNone) {
            left = slot;
        } else {
            run(left, slot, 2);
            left = kNone;
        }
    }
    if (left != kNone) run(left, 0, 1);
}

}  // namespace kelvro::jaro

#endif
