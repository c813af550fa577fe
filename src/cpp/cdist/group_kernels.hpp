// Several short queries against one target at a time: each lane of a
// 128-bit register holds one query's bit vector (NarrowLanes<T>), and one
// table load per target symbol gives every lane its match word.  Chains of
// K targets of one length run interleaved, so that their independent
// dependency chains hide each other's latency; their state stays in
// registers.  Each kernel stores one result vector per target (two for
// Jaro) that group_tile.cpp turns into distances or similarities.
// _varnel only.
#pragma once

#include "core/backend.hpp"

#if !defined(KELVRO_VARNEL)
#error "group_kernels.hpp is SSE4.1 code: include it in _varnel translation units only"
#endif

#include <cstdint>
#include <cstring>

#include "cdist/narrow_lanes.hpp"

namespace kelvro::cdist_lanes {

// The match table of up to kLanes queries, each at most kBits bytes long:
// entry c holds, in lane i, the positions where query i has byte c.
template <class L>
struct QueryGroup {
    using T = typename L::Lane;
    using V = typename L::V;
    alignas(16) T table[256 * L::kLanes];
    alignas(16) T mask[L::kLanes];      // the low length bits of each lane
    std::uint64_t length[L::kLanes];    // 0 in unused lanes
    int count;

    QueryGroup(const std::uint8_t* const* data, const std::uint64_t* lengths, int n) : count(n) {
        std::memset(table, 0, sizeof table);
        for (int i = 0; i < L::kLanes; ++i) {
            length[i] = i < n ? lengths[i] : 0;
            mask[i] = L::low_bits(length[i]);
        }
        for (int i = 0; i < n; ++i)
            for (std::uint64_t p = 0; p < length[i]; ++p)
                table[data[i][p] * L::kLanes + i] |= static_cast<T>(T(1) << p);
    }

    V match(std::uint8_t c) const { return L::load(table + c * L::kLanes); }
    V lanes_mask() const { return L::load(mask); }
};

// Levenshtein (and, with Osa, optimal string alignment) by the bit-parallel
// recurrence over vertical deltas VP / VN.  With NHP = ~HP the horizontal
// deltas shifted in at row 0 (+1) need no extra operation:
//   D0 = ((PM & VP) + VP) ^ VP | PM | VN   (| TR for OSA)
//   NHP = ~VN & (D0 | VP),  HN = VP & D0
//   VN' = ~(NHP << 1) & D0,  VP' = (HN << 1) | (~D0 & (NHP << 1)).
// Result per lane: sum of the last column's vertical deltas over the
// query's rows, so the distance is n + result (read as signed).
template <class L, bool Osa>
struct EditDeltaKernel {
    using V = typename L::V;
    using T = typename L::Lane;
    static constexpr int kResults = 1;
    const QueryGroup<L>& g;

    template <int K>
    __attribute__((always_inline)) inline void run(const std::uint8_t* const* t, std::uint64_t n,
                                                   T* out) const {
        V vp[K], vn[K], d0_prev[K], pm_prev[K];
        for (int c = 0; c < K; ++c) {
            vp[c] = L::ones();
            vn[c] = L::zero();
            d0_prev[c] = L::zero();
            pm_prev[c] = L::zero();
        }
        for (std::uint64_t j = 0; j < n; ++j) {
#pragma GCC unroll 4
            for (int c = 0; c < K; ++c) {
                const V pm = g.match(t[c][j]);
                const V x = L::bor(pm, vn[c]);
                V d0 = L::bor(L::bxor(L::add(L::band(pm, vp[c]), vp[c]), vp[c]), x);
                if constexpr (Osa) {
                    d0 = L::bor(d0, L::band(L::shl1(L::andnot(d0_prev[c], pm)), pm_prev[c]));
                    d0_prev[c] = d0;
                    pm_prev[c] = pm;
                }
                const V nhp = L::andnot(vn[c], L::bor(d0, vp[c]));
                const V hn = L::band(vp[c], d0);
                const V nhp_up = L::shl1(nhp);
                vn[c] = L::andnot(nhp_up, d0);
                vp[c] = L::bor(L::shl1(hn), L::andnot(d0, nhp_up));
            }
        }
        const V m = g.lanes_mask();
        for (int c = 0; c < K; ++c)
            L::store(out + c * L::kLanes,
                     L::sub(L::popcount(L::band(vp[c], m)), L::popcount(L::band(vn[c], m))));
    }
};

// Longest common subsequence by S' = (S + U) | (S - U), U = S & PM, from
// S = all ones (bits above the query stay set).  Result: the LCS length.
template <class L>
struct LcsKernel {
    using V = typename L::V;
    using T = typename L::Lane;
    static constexpr int kResults = 1;
    const QueryGroup<L>& g;

    template <int K>
    __attribute__((always_inline)) inline void run(const std::uint8_t* const* t, std::uint64_t n,
                                                   T* out) const {
        V s[K];
        for (int c = 0; c < K; ++c) s[c] = L::ones();
        for (std::uint64_t j = 0; j < n; ++j) {
#pragma GCC unroll 4
            for (int c = 0; c < K; ++c) {
                const V u = L::band(s[c], g.match(t[c][j]));
                s[c] = L::bor(L::add(s[c], u), L::andnot(u, s[c]));
            }
        }
        const V m = g.lanes_mask();
        for (int c = 0; c < K; ++c) L::store(out + c * L::kLanes, L::popcount(L::andnot(s[c], m)));
    }
};

// Equal positions of targets as long as the queries: bit j of PM(t[j]).
// Result: the number of equal positions.
template <class L>
struct EqualPositionsKernel {
    using V = typename L::V;
    using T = typename L::Lane;
    static constexpr int kResults = 1;
    const QueryGroup<L>& g;

    template <int K>
    __attribute__((always_inline)) inline void run(const std::uint8_t* const* t, std::uint64_t n,
                                                   T* out) const {
        V eq[K];
        for (int c = 0; c < K; ++c) eq[c] = L::zero();
        V bit = L::splat(1);
        for (std::uint64_t j = 0; j < n; ++j) {
#pragma GCC unroll 4
            for (int c = 0; c < K; ++c) eq[c] = L::bor(eq[c], L::band(g.match(t[c][j]), bit));
            bit = L::shl1(bit);
        }
        for (int c = 0; c < K; ++c) L::store(out + c * L::kLanes, L::popcount(eq[c]));
    }
};

// Jaro matching: target position j takes the lowest unmatched query
// position with its byte inside the window [j - w, j + w] (w from the
// longer of the two lengths, so it differs per lane).  The window is a run
// of bits that moves up one bit per position and gains bit 0 while j < w.
// A second pass walks the matched target positions in order against the
// matched query positions in order and counts unequal pairs.  Results:
// the number of matches and the number of unequal pairs.  Targets are at
// most kJaroLongestTarget bytes long.
inline constexpr std::uint64_t kJaroLongestTarget = 256;

template <class L>
struct JaroKernel {
    using V = typename L::V;
    using T = typename L::Lane;
    static constexpr int kResults = 2;
    const QueryGroup<L>& g;

    template <int K>
    __attribute__((always_inline)) inline void run(const std::uint8_t* const* t, std::uint64_t n,
                                                   T* out) const {
        alignas(16) T first_window[L::kLanes];
        alignas(16) T radius[L::kLanes];
        for (int i = 0; i < L::kLanes; ++i) {
            const std::uint64_t longer = g.length[i] > n ? g.length[i] : n;
            const std::uint64_t w = longer < 2 ? 0 : longer / 2 - 1;
            first_window[i] = L::low_bits(w + 1);
            radius[i] = static_cast<T>(w);
        }
        V window = L::load(first_window);
        V grow = L::load(radius);  // w - j: bit 0 joins the window while positive
        V matched[K];
        alignas(16) V taken[K][kJaroLongestTarget];  // the query bit each position took
        for (int c = 0; c < K; ++c) matched[c] = L::zero();
        for (std::uint64_t j = 0; j < n; ++j) {
#pragma GCC unroll 4
            for (int c = 0; c < K; ++c) {
                const V hits = L::andnot(matched[c], L::band(g.match(t[c][j]), window));
                const V low = L::lowest_bit(hits);
                matched[c] = L::bor(matched[c], low);
                taken[c][j] = low;
            }
            window = L::sub(L::shl1(window), L::positive(grow));
            grow = L::decrement(grow);
        }
        V pending[K], unequal[K];
        for (int c = 0; c < K; ++c) {
            pending[c] = matched[c];
            unequal[c] = L::zero();
        }
        for (std::uint64_t j = 0; j < n; ++j) {
#pragma GCC unroll 4
            for (int c = 0; c < K; ++c) {
                const V idle = L::equal(taken[c][j], L::zero());
                const V next = L::lowest_bit(pending[c]);
                const V differ = L::equal(L::band(g.match(t[c][j]), next), L::zero());
                unequal[c] = L::sub(unequal[c], L::andnot(idle, differ));
                pending[c] = L::bxor(pending[c], L::andnot(idle, next));
            }
        }
        for (int c = 0; c < K; ++c) {
            L::store(out + 2 * c * L::kLanes, L::popcount(matched[c]));
            L::store(out + (2 * c + 1) * L::kLanes, unequal[c]);
        }
    }
};

// Runs `count` targets through a kernel, K at a time where K neighbours
// share one length and one at a time elsewhere; out receives kResults
// vectors (of kLanes lanes) per target, in target order.
template <int K, class Kernel>
void run_targets(const Kernel& kernel, const std::uint8_t* const* data,
                 const std::uint64_t* lengths, std::uint64_t count, typename Kernel::T* out) {
    constexpr std::uint64_t kPerTarget = Kernel::kResults * 16 / sizeof(typename Kernel::T);
    std::uint64_t k = 0;
    while (k < count) {
        bool chain = k + K <= count;
        for (int c = 1; chain && c < K; ++c) chain = lengths[k + c] == lengths[k];
        if (chain) {
            kernel.template run<K>(data + k, lengths[k], out + k * kPerTarget);
            k += K;
        } else {
            kernel.template run<1>(data + k, lengths[k], out + k * kPerTarget);
            ++k;
        }
    }
}

}  // namespace kelvro::cdist_lanes
