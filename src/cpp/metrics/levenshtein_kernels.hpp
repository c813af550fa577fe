// Bit-parallel Levenshtein distance (one 64-bit word per 64 query positions,
// with carries between words for longer queries; a band of words for a
// cut-off) and the byte and wide-token kernels built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "core/checkpoint.hpp"
#include "metrics/levenshtein_banded.hpp"
#include "metrics/levenshtein_lanes.hpp"
#include "metrics/levenshtein_small_band.hpp"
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
// kCutoff: whether the cut-off `limit` is tested after each symbol (the loop
// without it is a separate copy, so that a call without one pays nothing).
template <bool kCutoff, class T, class Lookup>
inline std::uint64_t single_word_loop(Lookup&& pm, std::uint64_t m, const T* target,
                                      std::uint64_t n, std::uint64_t limit) {
    std::uint64_t vp = last_word_mask(m);
    std::uint64_t vn = 0;
    std::uint64_t score = m;
    const std::uint64_t mask = std::uint64_t(1) << (m - 1);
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
        if constexpr (kCutoff) {
            if ((n - 1 - j) + limit < score) return limit + 1;
        }
    }
    return score;
}

template <class T, class Lookup>
inline std::uint64_t single_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                     std::uint64_t n, std::int64_t cutoff) {
    if (cutoff >= 0)
        return single_word_loop<true>(pm, m, target, n, static_cast<std::uint64_t>(cutoff));
    return single_word_loop<false>(pm, m, target, n, 0);
}

// ---------------------------------------------------------------------------
// B = 2..5 words, every one in every column, the state in registers.
template <int B, class T, class Lookup>
inline std::uint64_t fixed_blocks_run(Lookup&& pm, std::uint64_t m, const T* target,
                                      std::uint64_t n) {
    using Ops = levenshtein_simd::ScalarOps;
    const levenshtein_simd::QueryShape q = levenshtein_simd::query_shape(m);
    levenshtein_simd::BlockState<Ops, B> s;
    s.reset(q);
    for (std::uint64_t j = 0; j < n; ++j) {
        std::uint64_t x[B];
        Ops::load<B>(pm(target[j]), x);
        s.step(x, q.last_shift);
    }
    return s.score;
}

#if defined(KELVRO_VARNEL)
// fixed_blocks_run of 2 or 3 words in a function of its own, so that
// _varnel's whole_blocks_run always inlines just the 4- and 5-word loops.
// Which of them the compiler inlined used to follow whatever else the unit
// held, and the 5-word loop's schedule with it: inlined beside all four, or
// alone in a function, it ran pairs of 300 ints 1.07x slower.
template <int B, class T, class Lookup>
__attribute__((noinline)) std::uint64_t fixed_blocks_call(Lookup& pm, std::uint64_t m,
                                                         const T* target, std::uint64_t n) {
    return fixed_blocks_run<B>(pm, m, target, n);
}
#endif

// The whole query of 2..5 words run over the target, out of line.
template <class T, class Lookup>
__attribute__((noinline)) std::uint64_t whole_blocks_run(Lookup& pm, std::uint64_t m,
                                                        std::uint64_t blocks, const T* target,
                                                        std::uint64_t n) {
#if defined(KELVRO_VARNEL)
    if (blocks == 2) return fixed_blocks_call<2>(pm, m, target, n);
    if (blocks == 3) return fixed_blocks_call<3>(pm, m, target, n);
#else
    if (blocks == 2) return fixed_blocks_run<2>(pm, m, target, n);
    if (blocks == 3) return fixed_blocks_run<3>(pm, m, target, n);
#endif
    if (blocks == 4) return fixed_blocks_run<4>(pm, m, target, n);
    return fixed_blocks_run<5>(pm, m, target, n);
}

// Bounds below which the banded kernel is tried first, doubling from the
// smallest: a close pair ends in a narrow band, and an unrelated pair makes
// each such pass stop early.  The passes stop doubling while their band is
// still a small part of the query, so that a pair that fails them all pays
// little for them.
namespace bound_passes {
inline constexpr std::uint64_t kFirst = 64;
// Without a cut-off, queries of up to this many words are cheaper to run
// whole than to keep a band for.
inline constexpr std::uint64_t kFullWords = 5;
inline std::uint64_t band_words(std::uint64_t k) { return k / 64 + 2; }
inline bool worth_trying(std::uint64_t k, std::uint64_t bound, std::uint64_t blocks) {
    return 8 * k <= bound && 4 * band_words(k) <= blocks;
}
// The words a band of bound k computes in a column at most (rows i* - k ..
// i* + k), up to the query's.
inline std::uint64_t band_span(std::uint64_t k, std::uint64_t blocks) {
    const std::uint64_t words = k / 32 + 2;
    return words < blocks ? words : blocks;
}
// The passes of a pair of m and n symbols over `blocks` words with an
// effective cut-off (-1 none): band(k) gives min(distance, k + 1) under
// bound k.
template <class Band>
inline std::uint64_t run(std::uint64_t m, std::uint64_t n, std::uint64_t blocks,
                         std::int64_t cutoff, Band&& band) {
    const std::uint64_t diff = m > n ? m - n : n - m;
    const std::uint64_t bound = cutoff < 0 ? (m > n ? m : n) : static_cast<std::uint64_t>(cutoff);
    for (std::uint64_t k = diff > kFirst ? diff : kFirst; worth_trying(k, bound, blocks); k *= 2) {
        const std::uint64_t d = band(k);
        if (d <= k) return d;
    }
    return band(bound);
}
}  // namespace bound_passes

// How banded_run runs its columns over a query of `blocks` words, with the
// scratch words it needs.
struct BandColumns {
#if defined(KELVRO_VARNEL)
    static std::uint64_t step_words(std::uint64_t blocks) {
        std::uint64_t words;
        if (__builtin_mul_overflow(blocks + TwoColumns::kLag, std::uint64_t(2), &words))
            throw std::bad_alloc();
        return words;
    }
    explicit BandColumns(std::uint64_t blocks) : steps(step_words(blocks)), columns{steps.data()} {}
    std::vector<std::uint64_t> steps;
    TwoColumns columns;
#else
    explicit BandColumns(std::uint64_t) {}
    OneColumn columns;
#endif
    // The columns as Columns runs them: ManyColumns, or PairColumns.
    template <class Columns>
    decltype(auto) as() const {
        if constexpr (std::is_same_v<Columns, ManyColumns>)
            return (columns);
        else
            return Columns{columns};
    }
};

// The distance of a query of m >= 1 symbols over `blocks` words to a target
// of n >= 1 symbols, with an effective cut-off (-1 none): banded passes
// under growing bounds, then one under the cut-off or, without one, under
// max(m, n), which no distance exceeds.  pm(c) gives the `blocks` match
// words of c, enter(b) runs when word b is first needed (in order of b);
// state holds 2 * blocks words.  Columns: ManyColumns, or PairColumns in
// the pair functions.
template <class Columns = ManyColumns, class T, class Lookup, class Enter>
inline std::uint64_t blocks_distance(Lookup&& pm, Enter&& enter, std::uint64_t m,
                                     std::uint64_t blocks, const T* target, std::uint64_t n,
                                     std::int64_t cutoff, std::uint64_t* state) {
    if (cutoff < 0 && blocks <= bound_passes::kFullWords) {
        for (std::uint64_t b = 0; b < blocks; ++b) enter(b);
        if (blocks == 2) return fixed_blocks_run<2>(pm, m, target, n);
        if (blocks == 3) return fixed_blocks_run<3>(pm, m, target, n);
        if (blocks == 4) return fixed_blocks_run<4>(pm, m, target, n);
        return fixed_blocks_run<5>(pm, m, target, n);
    }
    const BandColumns band(blocks);
    const auto& columns = band.as<Columns>();
    return bound_passes::run(m, n, blocks, cutoff, [&](std::uint64_t k) {
        return banded_run(pm, enter, columns, m, blocks, target, n, k, state, state + blocks);
    });
}

// blocks_distance with the checkpoint (when given) reached within a pair of
// kCheckedPairCells cells or more (a shorter one runs as it is).
template <class Columns = ManyColumns, class T, class Lookup, class Enter>
inline std::uint64_t blocks_distance(Lookup&& pm, Enter&& enter, std::uint64_t m,
                                     std::uint64_t blocks, const T* target, std::uint64_t n,
                                     std::int64_t cutoff, std::uint64_t* state,
                                     Checkpoint* checkpoint) {
    if (!checked_pair(checkpoint, 64 * blocks, n))
        return blocks_distance<Columns>(pm, enter, m, blocks, target, n, cutoff, state);
    using Pieced = PiecedLookup<std::remove_reference_t<Lookup>>;
    if (cutoff < 0 && blocks <= bound_passes::kFullWords) {
        RowPieces pieces(checkpoint, 64 * blocks, n);
        return blocks_distance<Columns>(Pieced{pm, pieces}, enter, m, blocks, target, n, cutoff,
                                        state);
    }
    // A band's pieces count the cells of its own words, not of the whole
    // query's: a narrow band over a long query reaches the checkpoint as
    // seldom as its work asks.
    const BandColumns band(blocks);
    const auto& columns = band.as<Columns>();
    return bound_passes::run(m, n, blocks, cutoff, [&](std::uint64_t k) {
        RowPieces pieces(checkpoint, 64 * bound_passes::band_span(k, blocks), n);
        return banded_run(Pieced{pm, pieces}, enter, columns, m, blocks, target, n, k, state,
                          state + blocks);
    });
}

// The same over a table whose words are all built.
template <class T, class Lookup>
inline std::uint64_t blocks_distance(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                     const T* target, std::uint64_t n, std::int64_t cutoff,
                                     std::uint64_t* state) {
    return blocks_distance(pm, [](std::uint64_t) {}, m, blocks, target, n, cutoff, state);
}

// A byte target against a 1..64-byte query whose one-word table is built.
inline std::uint64_t single_word_with_table(const std::uint64_t* table, std::uint64_t m,
                                            const std::uint8_t* target, std::uint64_t n,
                                            std::int64_t cutoff) {
    if (n == 0) return m;
    return single_word_run([table](std::uint8_t c) { return table[c]; }, m, target, n,
                           effective_cutoff(cutoff, m, n));
}

#if defined(KELVRO_GENERIC)
// distance_with_table's query of more than one word, which _generic keeps
// out of line, so that a target of a one-word query (the usual one-to-many
// call) pays no call into a function of many registers.  A whole query of
// 2..5 words runs in whole_blocks_run: inlined beside the banded passes,
// that loop took a slower schedule (levenshtein_scores of 100-byte queries
// 1.09x).
__attribute__((noinline)) inline std::uint64_t words_with_table(
    const metrics::ByteMatchTable& table, std::uint64_t m, const std::uint8_t* target,
    std::uint64_t n, std::int64_t cutoff, std::uint64_t* state, Checkpoint* checkpoint) {
    if (cutoff < 0 && table.blocks() <= bound_passes::kFullWords &&
        !checked_pair(checkpoint, 64 * table.blocks(), n))
        return whole_blocks_run(table, m, table.blocks(), target, n);
    return blocks_distance(table, [](std::uint64_t) {}, m, table.blocks(), target, n, cutoff,
                           state, checkpoint);
}
#endif

// A byte target against a byte query of m >= 1 bytes whose table is built
// (any length); state holds 2 * table.blocks() words.  A query of more than
// one word reaches the checkpoint (when given) within the pair.
inline std::uint64_t distance_with_table(const metrics::ByteMatchTable& table, std::uint64_t m,
                                         const std::uint8_t* target, std::uint64_t n,
                                         std::int64_t cutoff, std::uint64_t* state,
                                         Checkpoint* checkpoint = nullptr) {
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    if (m <= 64)
        return single_word_run([&table](std::uint8_t c) { return *table(c); }, m, target, n,
                               cutoff);
#if defined(KELVRO_GENERIC)
    return words_with_table(table, m, target, n, cutoff, state, checkpoint);
#else
    return blocks_distance(table, [](std::uint64_t) {}, m, table.blocks(), target, n, cutoff,
                           state, checkpoint);
#endif
}

// A target of any token type against a query of m symbols whose table
// (SymbolMasks, or any with find(c) and word(c) over ceil(m / 64) words) is
// built; state is scratch space.  A query of more than one word reaches
// the checkpoint (when given) within the pair.
template <class Columns = ManyColumns, class Masks, class T>
inline std::uint64_t hashed_distance(const Masks& masks, std::uint64_t m, const T* target,
                                     std::uint64_t n, std::int64_t cutoff,
                                     std::vector<std::uint64_t>& state,
                                     Checkpoint* checkpoint = nullptr) {
    if (m == 0) return n;
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    if (m <= 64)
        return single_word_run([&masks](T c) { return masks.word(c); }, m, target, n, cutoff);
    const std::uint64_t blocks = block_count(m);
    state.resize(2 * blocks);
    return blocks_distance<Columns>([&masks](T c) { return masks.find(c); },
                                    [](std::uint64_t) {}, m, blocks, target, n, cutoff,
                                    state.data(), checkpoint);
}

// Byte kernels (the byte road); both return the distance, or cutoff + 1.
std::uint64_t levenshtein_single_word(const std::uint8_t* query, std::uint64_t m,
                                      const std::uint8_t* target, std::uint64_t n,
                                      std::int64_t cutoff);
std::uint64_t levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n,
                                std::int64_t cutoff, Checkpoint* checkpoint = nullptr);

// Wide-token kernels over a hashed table; a long pair reaches the checkpoint
// (when given) within the pair.
std::uint64_t levenshtein_distance_u16(const std::uint16_t* query, std::uint64_t m,
                                       const std::uint16_t* target, std::uint64_t n,
                                       std::int64_t cutoff, Checkpoint* checkpoint = nullptr);
std::uint64_t levenshtein_distance_u32(const std::uint32_t* query, std::uint64_t m,
                                       const std::uint32_t* target, std::uint64_t n,
                                       std::int64_t cutoff, Checkpoint* checkpoint = nullptr);
std::uint64_t levenshtein_distance_u64(const std::uint64_t* query, std::uint64_t m,
                                       const std::uint64_t* target, std::uint64_t n,
                                       std::int64_t cutoff, Checkpoint* checkpoint = nullptr);

// The kernels of the pair function over q[0..m) and t[0..n) (m, n >= 1;
// code units or ids of any widths, compared by value) under a cut-off k:
// the byte kernel, or the hashed kernel over a table of q built for the
// pair.  A long pair reaches the checkpoint (when given) within the pair.
template <class A, class B>
std::uint64_t units_distance(const A* q, std::uint64_t m, const B* t, std::uint64_t n,
                             std::uint64_t k, Checkpoint* checkpoint) {
    const auto cutoff = static_cast<std::int64_t>(k);
    if constexpr (sizeof(A) == 1 && sizeof(B) == 1) {
        return levenshtein_bytes(reinterpret_cast<const std::uint8_t*>(q), m,
                                 reinterpret_cast<const std::uint8_t*>(t), n, cutoff, checkpoint);
    } else {
        const SymbolMasks masks(q, m);
        std::vector<std::uint64_t> state;
        return hashed_distance(masks, m, t, n, cutoff, state, checkpoint);
    }
}

// With a cut-off k >= 0, the distance of q[0..m) and t[0..n) (code units or
// ids of any widths, compared by value) where the pair function settles it
// without a table of the whole query: the bounds of bounded_distance, or,
// when the two share their first or last symbol, the kernels over what is
// left once the common prefix and suffix are gone (a side left empty: the
// other's rest).  False, with nothing computed, for a pair that only a
// table of the whole query serves.  With the query's table (QueryRows), the
// small band reads it (bounded_distance).
template <class A, class B, class Table = NoTable>
bool settled_distance(const A* q, std::uint64_t m, const B* t, std::uint64_t n,
                      std::uint64_t k, std::uint64_t& d, Checkpoint* checkpoint,
                      const Table& table = Table{}) {
    if (bounded_distance(q, m, t, n, k, d, table)) return true;
    if (!metrics::trim_long_common_affixes(q, m, t, n)) return false;
    // A side left empty: at most k, as the bounds took lengths further apart.
    d = m == 0 || n == 0 ? m + n : units_distance(q, m, t, n, k, checkpoint);
    return true;
}

}  // namespace kelvro::levenshtein
