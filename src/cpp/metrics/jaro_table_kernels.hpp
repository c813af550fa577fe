// Bit-parallel Jaro over a match table of the query, for a target of any
// symbol type: the one-query roads build the table once per call and score
// every target with it.  The target is scanned in position order and each
// target symbol takes the lowest free equal query position inside its
// window, which matches the same positions as the flag-array form
// (jaro_kernels.hpp) and so gives the same bits.
//
// A table answers words(c), the query's position words of symbol c (bit i
// of word i / 64 set where the query holds c at position i; all zero for a
// symbol it does not hold), and word(c), the first of them.
#pragma once

#include <cstdint>
#include <vector>

#include "metrics/jaro_kernels.hpp"
#include "metrics/match_words.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::jaro {

// A byte query of 1..64 bytes: 256 words indexed by byte.
struct DenseWords {
    const std::uint64_t* table;
    std::uint64_t word(std::uint8_t c) const { return table[c]; }
};

// A byte query of any length: its symbol-major table.
struct ByteWords {
    const metrics::ByteMatchTable& table;
    std::uint64_t word(std::uint8_t c) const { return *table(c); }
    const std::uint64_t* words(std::uint8_t c) const { return table(c); }
};

// The hashed table of a token query (code points or item ids).
struct HashedWords {
    const SymbolMasks& masks;
    template <class T>
    std::uint64_t word(T c) const { return masks.word(c); }
    template <class T>
    const std::uint64_t* words(T c) const { return masks.find(c); }
};

// Query of 1..64 symbols, target of 1 or more.  Target positions past
// na + w have an empty window and are not read.
template <class Table, class A, class B>
double jaro_one_word(const Table& table, const A* a, std::uint64_t na, const B* b,
                     std::uint64_t nb) {
    const std::uint64_t w = window_radius(na, nb);
    const std::uint64_t end = nb < na + w ? nb : na + w;
    // Matched target positions in increasing order; one spare slot takes
    // the branch-free write of a position that found no partner.
    std::uint64_t matched[65];
    std::uint64_t k = 0;
    // The query positions still free (all bits at first; those at na or
    // above never match).
    std::uint64_t free = ~std::uint64_t(0);
    // Query positions j - w .. j + w; the table holds no bits at na or
    // above, so the upper edge needs no cut.  It slides by one per step,
    // keeping position 0 while j < w.
    std::uint64_t window = w >= 63 ? ~std::uint64_t(0) : (std::uint64_t(2) << w) - 1;
    for (std::uint64_t j = 0; j < end; ++j) {
        // The free positions come in last, so that the chain from one
        // step's match to the next is an AND, a negation, an AND and an
        // XOR: the empty asm statement keeps the compiler from putting
        // the window and the table's word onto it.
        std::uint64_t x = table.word(b[j]) & window;
        asm("" : "+r"(x));
        x &= free;
        // Branch-free: whether a partner exists is unpredictable.
        const std::uint64_t lowest = x & (~x + 1);
        free ^= lowest;
        matched[k] = j;
        k += lowest != 0;
        window = (window << 1) | static_cast<std::uint64_t>(j < w);
    }
    const std::uint64_t s = ~free;  // the matched query positions
    if (s == 0) return 0.0;
    std::uint64_t c = 0, r = 0;
    for (std::uint64_t qs = s; qs != 0; qs &= qs - 1, ++r)
        c += a[__builtin_ctzll(qs)] != b[matched[r]];
    return jaro_finish(k, c / 2, na, nb);
}

// Query of more than 64 symbols over `blocks` words per symbol, target of 1
// or more; `scratch` is reused from call to call.  The window's words are
// searched in order, so the first word with a free equal position holds the
// lowest one.
template <class Table, class A, class B>
double jaro_blocks(const Table& table, std::uint64_t blocks, const A* a, std::uint64_t na,
                   const B* b, std::uint64_t nb, std::vector<std::uint64_t>& scratch) {
    const std::uint64_t w = window_radius(na, nb);
    const std::uint64_t end = nb < na + w ? nb : na + w;
    scratch.assign(blocks + (na < nb ? na : nb), 0);
    std::uint64_t* s = scratch.data();       // matched query positions
    std::uint64_t* matched = s + blocks;     // matched target positions
    std::uint64_t k = 0;
    for (std::uint64_t j = 0; j < end; ++j) {
        const std::uint64_t lo = j > w ? j - w : 0;
        const std::uint64_t hi = j + w + 1 < na ? j + w + 1 : na;
        const std::uint64_t* row = table.words(b[j]);
        const std::uint64_t first = lo / 64, last = (hi - 1) / 64;
        for (std::uint64_t blk = first; blk <= last; ++blk) {
            const std::uint64_t from = blk == first ? lo % 64 : 0;
            const std::uint64_t to = blk == last ? hi - 64 * blk : 64;
            const std::uint64_t x = row[blk] & bit_range(from, to) & ~s[blk];
            if (x != 0) {
                s[blk] |= x & (~x + 1);
                matched[k++] = j;
                break;
            }
        }
    }
    if (k == 0) return 0.0;
    std::uint64_t c = 0, r = 0;
    for (std::uint64_t blk = 0; blk < blocks; ++blk)
        for (std::uint64_t qs = s[blk]; qs != 0; qs &= qs - 1, ++r)
            c += a[64 * blk + __builtin_ctzll(qs)] != b[matched[r]];
    return jaro_finish(k, c / 2, na, nb);
}

// Jaro of the query a (whose table this is) against b, any lengths.
template <class Table, class A, class B>
double jaro_with_table(const Table& table, std::uint64_t blocks, const A* a, std::uint64_t na,
                       const B* b, std::uint64_t nb, std::vector<std::uint64_t>& scratch) {
    if (na == 0) return nb == 0 ? 1.0 : 0.0;
    if (nb == 0) return 0.0;
    if (na <= 64) return jaro_one_word(table, a, na, b, nb);
    return jaro_blocks(table, blocks, a, na, b, nb, scratch);
}

}  // namespace kelvro::jaro
