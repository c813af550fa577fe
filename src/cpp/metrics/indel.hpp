// Indel distance: insertions and deletions only,
// |query| + |target| - 2 x LCS(query, target), the LCS from a bit-parallel
// recurrence over one 64-bit word per 64 query positions.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/backend.hpp"
#include "metrics/levenshtein_lanes.hpp"
#include "metrics/match_words.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::indel {

namespace nb = nanobind;

inline constexpr const char* kMismatchMessage = "indel: mismatched token widths from preprocess";

using levenshtein_simd::QueryShape;

// Bit-parallel LCS (Hyyro): bit i of the match vector S is cleared once
// query position i is matched, so after a whole target popcount(S) =
// m - LCS.  With U = S AND X (X the target symbol's match word),
// S' = (S + U) OR (S - U), and S - U = S AND NOT X (U is a subset of S);
// only the addition carries from word to word.  Bits of the last word
// above the query stay out of the count.
template <class Ops>
__attribute__((always_inline)) inline void indel_word(typename Ops::V& s, typename Ops::V x,
                                                      typename Ops::V& carry) {
    const typename Ops::V u = Ops::band(s, x);
    s = Ops::bor(Ops::addc(s, u, carry), Ops::andnot(x, s));
}

// m + n - 2 LCS from the final S words.
inline std::uint64_t distance_from(const std::uint64_t* s, std::uint64_t blocks,
                                   std::uint64_t last_mask, std::uint64_t m, std::uint64_t n) {
    std::uint64_t unmatched = 0;
    for (std::uint64_t b = 0; b + 1 < blocks; ++b)
        unmatched += static_cast<std::uint64_t>(__builtin_popcountll(s[b]));
    unmatched += static_cast<std::uint64_t>(__builtin_popcountll(s[blocks - 1] & last_mask));
    return n + 2 * unmatched - m;
}

// The state of one query of B words against the lanes' targets (a State of
// lane_runner.hpp).
template <class Ops, int B>
struct IndelState {
    using V = typename Ops::V;
    V s[B];

    void reset(const QueryShape&) {
        for (int b = 0; b < B; ++b) s[b] = Ops::splat(~std::uint64_t(0));
    }

    __attribute__((always_inline)) inline void step(const V (&x)[B], typename Ops::Count) {
        V carry = Ops::splat(0);
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) indel_word<Ops>(s[b], x[b], carry);
    }

    std::uint64_t distance(const QueryShape& q, std::uint64_t n) const {
        return distance_from(s, B, q.last_mask, q.m, n);
    }

    template <class Other, class F>
    void each_word(Other& other, F&& f) {
        for (int b = 0; b < B; ++b) f(s[b], other.s[b]);
    }
};

// The distance of a query of m >= 1 symbols to a target of n symbols;
// pm(c) gives the `blocks` match words of c; s holds `blocks` words.
template <class T, class Lookup>
inline std::uint64_t indel_blocks_run(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                      const T* target, std::uint64_t n, std::uint64_t* s) {
    using Ops = levenshtein_simd::ScalarOps;
    for (std::uint64_t b = 0; b < blocks; ++b) s[b] = ~std::uint64_t(0);
    // Two target symbols per pass over the words: word b of the second one
    // needs only word b of the first and its own carry from word b - 1.
    std::uint64_t j = 0;
    for (; j + 1 < n; j += 2) {
        const std::uint64_t* x0 = pm(target[j]);
        const std::uint64_t* x1 = pm(target[j + 1]);
        std::uint64_t c0 = 0, c1 = 0;
        for (std::uint64_t b = 0; b < blocks; ++b) {
            std::uint64_t w = s[b];
            indel_word<Ops>(w, x0[b], c0);
            indel_word<Ops>(w, x1[b], c1);
            s[b] = w;
        }
    }
    if (j < n) {
        const std::uint64_t* x = pm(target[j]);
        std::uint64_t carry = 0;
        for (std::uint64_t b = 0; b < blocks; ++b) indel_word<Ops>(s[b], x[b], carry);
    }
    return distance_from(s, blocks, levenshtein_simd::query_shape(m).last_mask, m, n);
}

// One word: a query of 1..64 symbols, pm(c) its match word of symbol c.
template <class T, class Lookup>
inline std::uint64_t indel_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                    std::uint64_t n) {
    using Ops = levenshtein_simd::ScalarOps;
    std::uint64_t s = ~std::uint64_t(0);
    for (std::uint64_t j = 0; j < n; ++j) {
        std::uint64_t carry = 0;
        indel_word<Ops>(s, pm(target[j]), carry);
    }
    return distance_from(&s, 1, metrics::low_bits(m), m, n);
}

// A byte target against a byte query of m >= 1 bytes whose table is built;
// s holds table.blocks() words.
inline std::uint64_t indel_with_match_table(const metrics::ByteMatchTable& table,
                                            std::uint64_t m, const std::uint8_t* target,
                                            std::uint64_t n, std::uint64_t* s) {
    if (n == 0) return m;
    if (m <= 64)
        return indel_word_run([&table](std::uint8_t c) { return *table(c); }, m, target, n);
    return indel_blocks_run(table, m, table.blocks(), target, n, s);
}

// A target of any token type against a query of m symbols whose hashed
// table (over ceil(m / 64) words) is built; s is scratch space.
template <class T>
inline std::uint64_t indel_hashed(const SymbolMasks& masks, std::uint64_t m, const T* target,
                                  std::uint64_t n, std::vector<std::uint64_t>& s) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m <= 64) return indel_word_run([&masks](T c) { return masks.word(c); }, m, target, n);
    const std::uint64_t blocks = (m + 63) / 64;
    s.resize(blocks);
    return indel_blocks_run([&masks](T c) { return masks.find(c); }, m, blocks, target, n,
                            s.data());
}

// Byte kernels: a query of 0..64 bytes; any query.
std::uint64_t indel_single_word(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n);
std::uint64_t indel_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                          std::uint64_t n);

// The diagonal cells of the token-width table.
std::int64_t indel_distance_u8(const std::vector<std::uint8_t>& query,
                               const std::vector<std::uint8_t>& target);
std::int64_t indel_distance_u16(const std::vector<std::uint16_t>& query,
                                const std::vector<std::uint16_t>& target);
std::int64_t indel_distance_u32(const std::vector<std::uint32_t>& query,
                                const std::vector<std::uint32_t>& target);
std::int64_t indel_distance_u64(const std::vector<std::uint64_t>& query,
                                const std::vector<std::uint64_t>& target);

// Python-level cores.
std::int64_t indel_score_impl(nb::handle query, nb::handle target);
// 1 - d / (query size + target size), the sizes d was computed over.
double indel_normalized_score_impl(nb::handle query, nb::handle target);
std::vector<std::int64_t> indel_scores_impl(nb::handle query, nb::handle targets);
std::vector<double> indel_normalized_scores_impl(nb::handle query, nb::handle targets);

#if defined(KELVRO_VARNEL)
// Distances of a byte query to n byte targets, two targets per 128-bit
// register for queries of 1..256 bytes, one at a time beyond; the query's
// table is built once per call.  Touches no Python object; re-entrant.
void indel_many_kernel(const std::uint8_t* query, std::uint64_t m,
                       const std::uint8_t* const* targets, const std::uint64_t* lengths,
                       std::uint64_t n, std::int64_t* out);
#endif

}  // namespace kelvro::indel
