// Bit-parallel Levenshtein distance (one 64-bit word per 64 query positions,
// with carries between words for longer queries; a band of words for a
// cut-off) and the byte and wide-token kernels built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "metrics/levenshtein_banded.hpp"
#include "metrics/levenshtein_lanes.hpp"
#include "metrics/match_words.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::levenshtein {

// A cut-off of -1 means none.  Every negative cut-off is read as none, and a
// cut-off that no distance of the pair can exceed is dropped, so the kernels
// never add to a value near the top of the 64-bit range.
inline std::int64_t effective_cutoff(std::int64_t cutoff, std::uint64_t m, std::uint64_t n) {
    if (cutoff < 0) return -1;
    const std::uint64_t longest = m > n ? m : n;
    return static_cast<std::uint64_t>(cutoff) >= longest ? -1 : cutoff;
}

// Initial VP of the last (or only) word for a query of length m >= 1.
inline std::uint64_t last_word_mask(std::uint64_t m) {
    const unsigned rem = static_cast<unsigned>(m % 64);
    return rem == 0 ? ~std::uint64_t(0) : (std::uint64_t(1) << rem) - 1;
}

inline std::uint64_t block_count(std::uint64_t m) { return (m + 63) / 64; }

// ---------------------------------------------------------------------------
// One word: the query has 1..64 symbols; pm(c) gives the match mask of c.
template <class T, class Lookup>
inline std::uint64_t single_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                     std::uint64_t n, std::int64_t cutoff) {
    std::uint64_t vp = last_word_mask(m);
    std::uint64_t vn = 0;
    std::uint64_t score = m;
    const std::uint64_t mask = std::uint64_t(1) << (m - 1);
    const std::uint64_t limit = static_cast<std::uint64_t>(cutoff);
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t x = pm(target[j]) | vn;
        const std::uint64_t d0 = (((vp & x) + vp) ^ vp) | x;
        const std::uint64_t hp = vn | ~(d0 | vp);
        const std::uint64_t hn = vp & d0;
        score += (hp & mask) != 0;
        score -= (hn & mask) != 0;
        const std::uint64_t hps = (hp << 1) | 1;
        const std::uint64_t hns = hn << 1;
        vp = hns | ~(d0 | hps);
        vn = d0 & hps;
        if (cutoff >= 0 && (n - 1 - j) + limit < score) return limit + 1;
    }
    return score;
}

// ---------------------------------------------------------------------------
// Several words: pm(c) gives a pointer to the `blocks` match words of c.
// state holds VP and VN of each word side by side (2 * blocks words) and is
// initialised here.
template <class T, class Lookup>
inline std::uint64_t multi_block_run(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                     const T* target, std::uint64_t n, std::int64_t cutoff,
                                     std::uint64_t* state) {
    using Ops = levenshtein_simd::ScalarOps;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        state[2 * b] = ~std::uint64_t(0);
        state[2 * b + 1] = 0;
    }
    state[2 * (blocks - 1)] = last_word_mask(m);
    std::uint64_t score = m;
    const unsigned shift = static_cast<unsigned>((m - 1) % 64);
    const std::uint64_t limit = static_cast<std::uint64_t>(cutoff);
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t* words = pm(target[j]);
        levenshtein_simd::LevCarry<Ops> c = levenshtein_simd::LevCarry<Ops>::first();
        std::uint64_t hp = 0, hn = 0;
        std::uint64_t* w = state;
        for (std::uint64_t b = 0; b < blocks; ++b, w += 2)
            levenshtein_simd::lev_word<Ops>(w[0], w[1], words[b], c, hp, hn);
        score = levenshtein_simd::score_step<Ops>(score, hp, hn, shift);
        if (cutoff >= 0 && (n - 1 - j) + limit < score) return limit + 1;
    }
    return score;
}

// The distance of a query of m >= 1 symbols over `blocks` words to a target
// of n >= 1 symbols, with an effective cut-off (-1 none): the banded kernel
// when the cut-off's band is narrower than the query, else every word.
// state holds 2 * blocks words.
template <class T, class Lookup>
inline std::uint64_t blocks_distance(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                     const T* target, std::uint64_t n, std::int64_t cutoff,
                                     std::uint64_t* state) {
    if (cutoff >= 0 && band_words(static_cast<std::uint64_t>(cutoff)) < blocks)
        return banded_run([&pm](T c) { return MatchRow{pm(c), 1}; }, [](std::uint64_t) {}, m,
                          blocks, target, n, static_cast<std::uint64_t>(cutoff), state,
                          state + blocks);
    return multi_block_run(pm, m, blocks, target, n, cutoff, state);
}

// A byte target against a 1..64-byte query whose one-word table is built.
inline std::uint64_t single_word_with_table(const std::uint64_t* table, std::uint64_t m,
                                            const std::uint8_t* target, std::uint64_t n,
                                            std::int64_t cutoff) {
    if (n == 0) return m;
    return single_word_run([table](std::uint8_t c) { return table[c]; }, m, target, n,
                           effective_cutoff(cutoff, m, n));
}

// A byte target against a byte query of m >= 1 bytes whose table is built
// (any length); state holds 2 * table.blocks() words.
inline std::uint64_t distance_with_table(const metrics::ByteMatchTable& table, std::uint64_t m,
                                         const std::uint8_t* target, std::uint64_t n,
                                         std::int64_t cutoff, std::uint64_t* state) {
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    if (m <= 64)
        return single_word_run([&table](std::uint8_t c) { return *table(c); }, m, target, n,
                               cutoff);
    return blocks_distance(table, m, table.blocks(), target, n, cutoff, state);
}

// A target of any token type against a query of m symbols whose hashed
// table (over ceil(m / 64) words) is built; state is scratch space.
template <class T>
inline std::uint64_t hashed_distance(const SymbolMasks& masks, std::uint64_t m, const T* target,
                                     std::uint64_t n, std::int64_t cutoff,
                                     std::vector<std::uint64_t>& state) {
    if (m == 0) return n;
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    if (m <= 64)
        return single_word_run([&masks](T c) { return masks.word(c); }, m, target, n, cutoff);
    const std::uint64_t blocks = block_count(m);
    state.resize(2 * blocks);
    return blocks_distance([&masks](T c) { return masks.find(c); }, m, blocks, target, n,
                           cutoff, state.data());
}

// Byte kernels (the byte road); both return the distance, or cutoff + 1.
std::uint64_t levenshtein_single_word(const std::uint8_t* query, std::uint64_t m,
                                      const std::uint8_t* target, std::uint64_t n,
                                      std::int64_t cutoff);
std::uint64_t levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n,
                                std::int64_t cutoff);

// Wide-token kernels over a hashed table.
std::uint64_t levenshtein_distance_u16(const std::uint16_t* query, std::uint64_t m,
                                       const std::uint16_t* target, std::uint64_t n,
                                       std::int64_t cutoff);
std::uint64_t levenshtein_distance_u32(const std::uint32_t* query, std::uint64_t m,
                                       const std::uint32_t* target, std::uint64_t n,
                                       std::int64_t cutoff);
std::uint64_t levenshtein_distance_u64(const std::uint64_t* query, std::uint64_t m,
                                       const std::uint64_t* target, std::uint64_t n,
                                       std::int64_t cutoff);

}  // namespace kelvro::levenshtein
