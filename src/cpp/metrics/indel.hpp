// Indel distance: insertions and deletions only,
// |query| + |target| - 2 x LCS(query, target), the LCS from a bit-parallel
// recurrence over one 64-bit word per 64 query positions.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>


#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/backend.hpp"
#include "core/checkpoint.hpp"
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
    using V = typename Ops::V;
    const V u = Ops::band(s, x);
    if constexpr (std::is_same_v<Ops, levenshtein_simd::ScalarOps>) {
        s = Ops::bor(Ops::addc(s, u, carry), Ops::andnot(x, s));
    } else {
        // Lanes without a carry flag: as U is a subset of S, the carry out
        // of the top bit is set where U's top bit is, or where S's is and
        // the sum's is not.
        const V sum = Ops::add(Ops::add(s, u), carry);
        carry = Ops::shr63(Ops::bor(u, Ops::andnot(sum, s)));
        s = Ops::bor(sum, Ops::bxor(s, u));
    }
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

// The scalar step over several words.  U = S AND X and S AND NOT X
// (= S XOR U) come first, then S + U across the words as one add-with-carry
// chain, then the OR: the chain is written out in assembly because the
// compiler, given _addcarry_u64, keeps the sums in memory once the words
// compete for registers, and no flag-setting operation may sit between two
// of its links.

// s += u over N words (2..5) taken as one number, low word first.
template <int N>
__attribute__((always_inline)) inline void add_words(std::uint64_t (&s)[N],
                                                     const std::uint64_t (&u)[N]) {
    static_assert(N >= 2 && N <= 5);
    if constexpr (N == 2)
        asm("addq %2, %0\n\tadcq %3, %1" : "+r"(s[0]), "+r"(s[1]) : "rm"(u[0]), "rm"(u[1]) : "cc");
    else if constexpr (N == 3)
        asm("addq %3, %0\n\tadcq %4, %1\n\tadcq %5, %2"
            : "+r"(s[0]), "+r"(s[1]), "+r"(s[2])
            : "rm"(u[0]), "rm"(u[1]), "rm"(u[2])
            : "cc");
    else if constexpr (N == 4)
        asm("addq %4, %0\n\tadcq %5, %1\n\tadcq %6, %2\n\tadcq %7, %3"
            : "+r"(s[0]), "+r"(s[1]), "+r"(s[2]), "+r"(s[3])
            : "rm"(u[0]), "rm"(u[1]), "rm"(u[2]), "rm"(u[3])
            : "cc");
    else
        asm("addq %5, %0\n\tadcq %6, %1\n\tadcq %7, %2\n\tadcq %8, %3\n\tadcq %9, %4"
            : "+r"(s[0]), "+r"(s[1]), "+r"(s[2]), "+r"(s[3]), "+r"(s[4])
            : "rm"(u[0]), "rm"(u[1]), "rm"(u[2]), "rm"(u[3]), "rm"(u[4])
            : "cc");
}

// s += u + carry over N words (1 or 4), where the carry in and out is 0
// or all ones.
template <int N>
__attribute__((always_inline)) inline void add_words_carried(std::uint64_t (&s)[N],
                                                             const std::uint64_t (&u)[N],
                                                             std::uint64_t& carry) {
    static_assert(N == 1 || N == 4);
    if constexpr (N == 1)
        asm("addq $-1, %1\n\tadcq %2, %0\n\tsbbq %1, %1"
            : "+r"(s[0]), "+r"(carry)
            : "rm"(u[0])
            : "cc");
    else
        asm("addq $-1, %4\n\tadcq %5, %0\n\tadcq %6, %1\n\tadcq %7, %2\n\tadcq %8, %3\n\t"
            "sbbq %4, %4"
            : "+r"(s[0]), "+r"(s[1]), "+r"(s[2]), "+r"(s[3]), "+r"(carry)
            : "rm"(u[0]), "rm"(u[1]), "rm"(u[2]), "rm"(u[3])
            : "cc");
}

// One target symbol over N words w (in registers) whose match words are x.
template <int N>
__attribute__((always_inline)) inline void words_step(std::uint64_t (&w)[N],
                                                      const std::uint64_t* x) {
    std::uint64_t u[N], rest[N];
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) {
        u[b] = w[b] & x[b];
        rest[b] = w[b] ^ u[b];
    }
    add_words<N>(w, u);
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) {
        w[b] |= rest[b];
        // Keeps each word in a general register: left alone, the compiler
        // packs neighbouring words into vector registers and moves them back
        // for the carry chain at every symbol.
        asm("" : "+r"(w[b]));
    }
}

// The same for N words of a longer query, the carry passed on in `carry`.
template <int N>
__attribute__((always_inline)) inline void words_step_carried(std::uint64_t (&w)[N],
                                                              const std::uint64_t* x,
                                                              std::uint64_t& carry) {
    std::uint64_t u[N], rest[N];
#pragma GCC unroll 4
    for (int b = 0; b < N; ++b) {
        u[b] = w[b] & x[b];
        rest[b] = w[b] ^ u[b];
    }
    add_words_carried<N>(w, u, carry);
#pragma GCC unroll 4
    for (int b = 0; b < N; ++b) w[b] |= rest[b];
}

// Words [b, b + N) of s under two target symbols with match words x0 and
// x1, loaded and stored once.
template <int N>
__attribute__((always_inline)) inline void two_symbols_step(std::uint64_t* s,
                                                            const std::uint64_t* x0,
                                                            const std::uint64_t* x1,
                                                            std::uint64_t& c0,
                                                            std::uint64_t& c1) {
    std::uint64_t w[N];
#pragma GCC unroll 4
    for (int b = 0; b < N; ++b) w[b] = s[b];
    words_step_carried<N>(w, x0, c0);
    words_step_carried<N>(w, x1, c1);
#pragma GCC unroll 4
    for (int b = 0; b < N; ++b) s[b] = w[b];
}

// One target symbol over `blocks` words of s in memory, four at a time.
inline void words_step_in_memory(std::uint64_t* s, const std::uint64_t* x,
                                 std::uint64_t blocks) {
    std::uint64_t carry = 0, b = 0;
    for (; b + 4 <= blocks; b += 4) {
        std::uint64_t w[4] = {s[b], s[b + 1], s[b + 2], s[b + 3]};
        words_step_carried<4>(w, x + b, carry);
        for (int i = 0; i < 4; ++i) s[b + i] = w[i];
    }
    for (; b < blocks; ++b) {
        std::uint64_t w[1] = {s[b]};
        words_step_carried<1>(w, x + b, carry);
        s[b] = w[0];
    }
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
        if constexpr (std::is_same_v<Ops, levenshtein_simd::ScalarOps> && B >= 2) {
            // A lane's remainder on its own: the scalar carry chain.
            if constexpr (B <= 5)
                words_step<B>(s, x);
            else
                words_step_in_memory(s, x, B);
        } else {
            V carry = Ops::splat(0);
#pragma GCC unroll 8
            for (int b = 0; b < B; ++b) indel_word<Ops>(s[b], x[b], carry);
        }
    }

    std::uint64_t distance(const QueryShape& q, std::uint64_t n) const {
        return distance_from(s, B, q.last_mask, q.m, n);
    }

    template <class Other, class F>
    void each_word(Other& other, F&& f) {
        for (int b = 0; b < B; ++b) f(s[b], other.s[b]);
    }
};

// The distance of a query of m >= 1 symbols over `blocks` words to a target
// of n symbols; pm(c) gives the `blocks` match words of c; s holds `blocks`
// words.  Two target symbols per pass over the words, four words at a time:
// word b of the second symbol needs only word b of the first and the carry
// of its own word b - 1.  indel_blocks_columns runs the columns of
// target[0..n) on the words s (all ones before the first column), so that
// a caller can run a long target piece by piece; indel_blocks_run the whole
// target.  Kept out of line, with its own copy of the lookup: inlined into a
// caller's loop over targets, it got fewer registers and spilled its carries
// (the one-to-many call of 20,000 symbols ran 1.05-1.09x slower).
template <class T, class Lookup>
__attribute__((noinline)) void indel_blocks_columns(Lookup pm, std::uint64_t blocks,
                                                    const T* target, std::uint64_t n,
                                                    std::uint64_t* s) {
    const std::uint64_t fours = blocks - blocks % 4;
    std::uint64_t j = 0;
    for (; j + 1 < n; j += 2) {
        const std::uint64_t* x0 = pm(target[j]);
        const std::uint64_t* x1 = pm(target[j + 1]);
        std::uint64_t c0 = 0, c1 = 0, b = 0;
        for (; b < fours; b += 4) two_symbols_step<4>(s + b, x0 + b, x1 + b, c0, c1);
        for (; b < blocks; ++b) two_symbols_step<1>(s + b, x0 + b, x1 + b, c0, c1);
    }
    if (j < n) words_step_in_memory(s, pm(target[j]), blocks);
}

template <class T, class Lookup>
inline std::uint64_t indel_blocks_run(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                      const T* target, std::uint64_t n, std::uint64_t* s) {
    for (std::uint64_t b = 0; b < blocks; ++b) s[b] = ~std::uint64_t(0);
    indel_blocks_columns(pm, blocks, target, n, s);
    return distance_from(s, blocks, levenshtein_simd::query_shape(m).last_mask, m, n);
}

// The same for a query of exactly N words (2..5), the state held in
// registers and every word unrolled.  Kept out of line: inlined into a
// caller, it gets fewer registers and spills more of its words.
template <int N, class T, class Lookup>
__attribute__((noinline)) std::uint64_t indel_fixed_run(Lookup&& pm, std::uint64_t m,
                                                        const T* target, std::uint64_t n) {
    std::uint64_t s[N];
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) s[b] = ~std::uint64_t(0);
    for (std::uint64_t j = 0; j < n; ++j) words_step<N>(s, pm(target[j]));
    // Counted here rather than through distance_from, whose pointer would
    // make the compiler store the words at every symbol.
    std::uint64_t unmatched = 0;
#pragma GCC unroll 8
    for (int b = 0; b + 1 < N; ++b)
        unmatched += static_cast<std::uint64_t>(__builtin_popcountll(s[b]));
    unmatched += static_cast<std::uint64_t>(
        __builtin_popcountll(s[N - 1] & levenshtein_simd::query_shape(m).last_mask));
    return n + 2 * unmatched - m;
}

// Queries of 2 to 5 words take indel_fixed_run; from 6 words on, where the
// state no longer fits the registers, the pass of two symbols over four
// words at a time of indel_blocks_run is the faster one.  with_word_count
// calls f(std::integral_constant<int, N>) for a query of N = 2..5 words,
// f(std::integral_constant<int, 0>) for more.
inline constexpr std::uint64_t kFixedWords = 5;

template <class F>
inline decltype(auto) with_word_count(std::uint64_t blocks, F&& f) {
    switch (blocks) {
        case 2: return f(std::integral_constant<int, 2>{});
        case 3: return f(std::integral_constant<int, 3>{});
        case 4: return f(std::integral_constant<int, 4>{});
        case 5: return f(std::integral_constant<int, 5>{});
        default: return f(std::integral_constant<int, 0>{});
    }
}

// A query of m symbols over `blocks` >= 2 words (s: scratch space of
// indel_scratch_words(blocks) words).
template <class T, class Lookup>
inline std::uint64_t indel_multi_word(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                      const T* target, std::uint64_t n, std::uint64_t* s) {
    return with_word_count(blocks, [&](auto words) {
        if constexpr (words == 0)
            return indel_blocks_run(pm, m, blocks, target, n, s);
        else
            return indel_fixed_run<words>(pm, m, target, n);
    });
}

// indel_multi_word with the checkpoint (when given) reached within a pair of
// kCheckedPairCells cells or more (a shorter one runs as it is).
template <class T, class Lookup>
inline std::uint64_t indel_multi_word_checked(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                              const T* target, std::uint64_t n,
                                              std::uint64_t* s, Checkpoint* checkpoint) {
    if (!checked_pair(checkpoint, 64 * blocks, n))
        return indel_multi_word(pm, m, blocks, target, n, s);
    if (blocks > kFixedWords) {
        // Pieces of about RowPieces::kPieceCells cells, each one the loop
        // of an unchecked pair, the checkpoint reached between them.
        const std::uint64_t piece = RowPieces::kPieceCells / (64 * blocks + 1) + 1;
        for (std::uint64_t b = 0; b < blocks; ++b) s[b] = ~std::uint64_t(0);
        for (std::uint64_t j = 0; j < n; j += piece) {
            if (j != 0) checkpoint->reached(Checkpoint::kLongPiece);
            indel_blocks_columns(pm, blocks, target + j, n - j < piece ? n - j : piece, s);
        }
        return distance_from(s, blocks, levenshtein_simd::query_shape(m).last_mask, m, n);
    }
    RowPieces pieces(checkpoint, 64 * blocks, n);
    return indel_multi_word(PiecedLookup<std::remove_reference_t<Lookup>>{pm, pieces}, m, blocks,
                            target, n, s);
}

// The same over a symbol-major byte table (word c * blocks + b).
inline std::uint64_t indel_multi_word_table(const std::uint64_t* table, std::uint64_t m,
                                            std::uint64_t blocks, const std::uint8_t* target,
                                            std::uint64_t n, std::uint64_t* s,
                                            Checkpoint* checkpoint = nullptr) {
    if (checked_pair(checkpoint, 64 * blocks, n))
        return indel_multi_word_checked(
            [table, blocks](std::uint8_t c) { return table + c * blocks; }, m, blocks, target, n,
            s, checkpoint);
    return with_word_count(blocks, [&](auto words) {
        if constexpr (words == 0)
            return indel_blocks_run([table, blocks](std::uint8_t c) { return table + c * blocks; },
                                    m, blocks, target, n, s);
        else
            return indel_fixed_run<words>(
                [table](std::uint8_t c) { return table + c * decltype(words)::value; }, m,
                target, n);
    });
}

// Words of scratch space indel_multi_word needs for `blocks` words.
inline std::uint64_t indel_scratch_words(std::uint64_t blocks) {
    return blocks > kFixedWords ? blocks : 0;
}

// One word: a query of 1..64 symbols, pm(c) its match word of symbol c.
// indel_word with no carry into the word or out of it: a plain addition,
// where the carried form spends two more operations per symbol on a carry
// that is always 0.
template <class T, class Lookup>
inline std::uint64_t indel_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                    std::uint64_t n) {
    std::uint64_t s = ~std::uint64_t(0);
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t x = pm(target[j]);
        s = (s + (s & x)) | (s & ~x);
    }
    return distance_from(&s, 1, metrics::low_bits(m), m, n);
}

// A byte target against a byte query of m >= 1 bytes whose table is built;
// s holds indel_scratch_words(table.blocks()) words.  A query of more than
// one word reaches the checkpoint (when given) within a long pair.
inline std::uint64_t indel_with_match_table(const metrics::ByteMatchTable& table,
                                            std::uint64_t m, const std::uint8_t* target,
                                            std::uint64_t n, std::uint64_t* s,
                                            Checkpoint* checkpoint = nullptr) {
    if (n == 0) return m;
    if (m <= 64)
        return indel_word_run([&table](std::uint8_t c) { return *table(c); }, m, target, n);
    return indel_multi_word_table(table.words(), m, table.blocks(), target, n, s, checkpoint);
}

// A target of any token type against a query of m symbols whose table
// (SymbolMasks, or any with find(c) and word(c) over ceil(m / 64) words) is
// built; s is scratch space.  A query of more than one word reaches the
// checkpoint (when given) within a long pair.
template <class Masks, class T>
inline std::uint64_t indel_hashed(const Masks& masks, std::uint64_t m, const T* target,
                                  std::uint64_t n, std::vector<std::uint64_t>& s,
                                  Checkpoint* checkpoint = nullptr) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m <= 64) return indel_word_run([&masks](T c) { return masks.word(c); }, m, target, n);
    const std::uint64_t blocks = (m + 63) / 64;
    s.resize(indel_scratch_words(blocks));
    return indel_multi_word_checked([&masks](T c) { return masks.find(c); }, m, blocks, target,
                                    n, s.data(), checkpoint);
}

// Byte kernels: a query of 0..64 bytes; any query (reaching the checkpoint,
// when given, within a long pair).
std::uint64_t indel_single_word(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n);
std::uint64_t indel_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                          std::uint64_t n, Checkpoint* checkpoint = nullptr);

// The diagonal cells of the token-width table, reaching the checkpoint
// (when given) within a long pair.
std::int64_t indel_distance_u8(Checkpoint* checkpoint, const std::vector<std::uint8_t>& query,
                               const std::vector<std::uint8_t>& target);
std::int64_t indel_distance_u16(Checkpoint* checkpoint, const std::vector<std::uint16_t>& query,
                                const std::vector<std::uint16_t>& target);
std::int64_t indel_distance_u32(Checkpoint* checkpoint, const std::vector<std::uint32_t>& query,
                                const std::vector<std::uint32_t>& target);
std::int64_t indel_distance_u64(Checkpoint* checkpoint, const std::vector<std::uint64_t>& query,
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
