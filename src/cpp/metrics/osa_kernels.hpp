// Optimal string alignment (restricted Damerau-Levenshtein) distance:
// adjacent transpositions cost 1 and every symbol takes part in at most one
// edit.  Hyyro's bit-parallel step over one 64-bit word per 64 query
// positions: the Levenshtein step plus a transposition term TR, whose shift
// carries a bit from each word into the next.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/checkpoint.hpp"
#include "metrics/levenshtein_lanes.hpp"
#include "metrics/match_words.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::osa {

inline constexpr const char* kMismatchMessage =
    "damerau_levenshtein: mismatched token widths from preprocess";

using levenshtein_simd::QueryShape;

// Carries into the next word: the addition carry, the top bit of
// (NOT D0prev) AND X (shifted into TR), and the horizontal +1 / -1 bits.
// Into the first word: 0, 0, 1 (the top row is 0, 1, 2, ...), 0.
template <class Ops>
struct OsaCarry {
    typename Ops::V add, tr, hp, hn;
    static OsaCarry first() {
        return {Ops::splat(0), Ops::splat(0), Ops::splat(1), Ops::splat(0)};
    }
};

// One word of the column of a target symbol whose match word is x; pmprev
// is the word's match word of the previous symbol, d0prev its D0 then (all
// ones before the first symbol, which makes the first TR zero); hp / hn
// receive the word's horizontal deltas.
template <class Ops>
__attribute__((always_inline)) inline void osa_word(typename Ops::V& vp, typename Ops::V& vn,
                                                    typename Ops::V& d0prev,
                                                    typename Ops::V pmprev, typename Ops::V x,
                                                    OsaCarry<Ops>& c, typename Ops::V& hp,
                                                    typename Ops::V& hn) {
    using V = typename Ops::V;
    // TR = (((NOT D0prev) AND X) << 1) AND PMprev
    const V t = Ops::andnot(d0prev, x);
    const V tr = Ops::band(Ops::bor(Ops::shl1(t), c.tr), pmprev);
    c.tr = Ops::shr63(t);
    // D0 = (((X AND VP) + VP) XOR VP) OR X OR VN OR TR
    const V sum = Ops::addc(Ops::band(x, vp), vp, c.add);
    const V d0 = Ops::bor(Ops::bor(Ops::bxor(sum, vp), Ops::bor(x, vn)), tr);
    levenshtein_simd::vertical_update<Ops>(vp, vn, d0, c, hp, hn);
    d0prev = d0;
}

// The state of one query of B words against the lanes' targets (a State of
// lane_runner.hpp): the Levenshtein words and score, and per word D0 and
// the match word of the previous target symbol.
template <class Ops, int B>
struct OsaState : levenshtein_simd::BlockState<Ops, B> {
    using Base = levenshtein_simd::BlockState<Ops, B>;
    using V = typename Ops::V;
    V d0prev[B], pmprev[B];

    void reset(const QueryShape& q) {
        Base::reset(q);
        for (int b = 0; b < B; ++b) {
            d0prev[b] = Ops::splat(~std::uint64_t(0));
            pmprev[b] = Ops::splat(0);
        }
    }

    __attribute__((always_inline)) inline void step(const V (&x)[B],
                                                    typename Ops::Count last_shift) {
        OsaCarry<Ops> c = OsaCarry<Ops>::first();
        V hp, hn;
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) {
            osa_word<Ops>(this->vp[b], this->vn[b], d0prev[b], pmprev[b], x[b], c, hp, hn);
            pmprev[b] = x[b];
        }
        this->score = levenshtein_simd::score_step<Ops>(this->score, hp, hn, last_shift);
    }

    template <class Other, class F>
    void each_word(Other& other, F&& f) {
        Base::each_word(other, f);
        for (int b = 0; b < B; ++b) {
            f(d0prev[b], other.d0prev[b]);
            f(pmprev[b], other.pmprev[b]);
        }
    }
};

// Two consecutive words of a column in 64-bit scalars: osa_word for word
// 0 and then word 1, with both additions issued back to back so that the
// carry between them stays in the flags (a single word spends three more
// operations moving it out and back).  w holds VP, VN and D0prev of both
// words, side by side; pmprev and x their match words of the previous and
// the current target symbol.
__attribute__((always_inline)) inline void osa_word_pair(std::uint64_t* w,
                                                         const std::uint64_t* pmprev,
                                                         const std::uint64_t* x,
                                                         OsaCarry<levenshtein_simd::ScalarOps>& c,
                                                         std::uint64_t& hp, std::uint64_t& hn) {
    using Ops = levenshtein_simd::ScalarOps;
    const std::uint64_t x0 = x[0], x1 = x[1];
    std::uint64_t vp0 = w[0], vn0 = w[1], vp1 = w[3], vn1 = w[4];
    // TR = (((NOT D0prev) AND X) << 1) AND PMprev, its shift carried.
    const std::uint64_t t0 = ~w[2] & x0, t1 = ~w[5] & x1;
    const std::uint64_t tr0 = ((t0 << 1) | c.tr) & pmprev[0];
    const std::uint64_t tr1 = ((t1 << 1) | (t0 >> 63)) & pmprev[1];
    c.tr = t1 >> 63;
    // (X AND VP) + VP of both words as one 128-bit addition.
    std::uint64_t s0 = x0 & vp0, s1 = x1 & vp1;
    unsigned char carry = static_cast<unsigned char>(c.add);
    asm("addb $0xff, %[c]\n\tadcq %[b0], %[a0]\n\tadcq %[b1], %[a1]\n\tsetc %[c]"
        : [a0] "+r"(s0), [a1] "+r"(s1), [c] "+q"(carry)
        : [b0] "r"(vp0), [b1] "r"(vp1)
        : "cc");
    c.add = carry;
    const std::uint64_t d00 = ((s0 ^ vp0) | x0 | vn0) | tr0;
    const std::uint64_t d01 = ((s1 ^ vp1) | x1 | vn1) | tr1;
    levenshtein_simd::vertical_update<Ops>(vp0, vn0, d00, c, hp, hn);
    levenshtein_simd::vertical_update<Ops>(vp1, vn1, d01, c, hp, hn);
    w[0] = vp0;
    w[1] = vn0;
    w[2] = d00;
    w[3] = vp1;
    w[4] = vn1;
    w[5] = d01;
}

// The distance of a query of m >= 1 symbols to a target of n symbols;
// pm(c) gives the `blocks` match words of c; state holds 3 * blocks words
// (VP, VN and D0prev of each word, side by side).
template <class T, class Lookup>
inline std::uint64_t osa_blocks_run(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                    const T* target, std::uint64_t n, std::uint64_t* state) {
    using Ops = levenshtein_simd::ScalarOps;
    const QueryShape q = levenshtein_simd::query_shape(m);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        state[3 * b] = ~std::uint64_t(0);
        state[3 * b + 1] = 0;
        state[3 * b + 2] = ~std::uint64_t(0);
    }
    state[3 * (blocks - 1)] = q.last_mask;
    std::uint64_t score = m;
    const std::uint64_t* prev = n ? pm(target[0]) : nullptr;
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t* x = pm(target[j]);
        OsaCarry<Ops> c = OsaCarry<Ops>::first();
        std::uint64_t hp = 0, hn = 0;
        std::uint64_t* w = state;
        std::uint64_t b = 0;
        for (; b + 2 <= blocks; b += 2, w += 6) osa_word_pair(w, prev + b, x + b, c, hp, hn);
        if (b < blocks) osa_word<Ops>(w[0], w[1], w[2], prev[b], x[b], c, hp, hn);
        score = levenshtein_simd::score_step<Ops>(score, hp, hn, q.last_shift);
        prev = x;
    }
    return score;
}

// osa_blocks_run with the checkpoint (when given) reached within a pair of
// kCheckedPairCells cells or more (a shorter one runs as it is).
template <class T, class Lookup>
inline std::uint64_t osa_blocks_checked(Lookup&& pm, std::uint64_t m, std::uint64_t blocks,
                                        const T* target, std::uint64_t n, std::uint64_t* state,
                                        Checkpoint* checkpoint) {
    if (!checked_pair(checkpoint, 64 * blocks, n))
        return osa_blocks_run(pm, m, blocks, target, n, state);
    RowPieces pieces(checkpoint, 64 * blocks, n);
    return osa_blocks_run(PiecedLookup<std::remove_reference_t<Lookup>>{pm, pieces}, m, blocks,
                          target, n, state);
}

// popcount(a) - popcount(b), in registers: the bits of each byte counted
// in both words, each byte's difference biased by 8 so that it stays in
// [0, 16], and the eight summed by one multiplication.  Neither module has
// a population count instruction (__builtin_popcountll is a call), and two
// such calls at the end of a pair of a few symbols cost as much as its
// steps.
inline std::int64_t count_difference(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t k1 = 0x5555555555555555, k2 = 0x3333333333333333,
                            k4 = 0x0F0F0F0F0F0F0F0F, ones = 0x0101010101010101;
    a -= (a >> 1) & k1;
    b -= (b >> 1) & k1;
    a = (a & k2) + ((a >> 2) & k2);
    b = (b & k2) + ((b >> 2) & k2);
    a = (a + (a >> 4)) & k4;
    b = (b + (b >> 4)) & k4;
    return static_cast<std::int64_t>(((a + 8 * ones - b) * ones) >> 56) - 64;
}

// The bits set in each byte value: a query of up to 8 symbols counts its
// VP and VN bits with two loads side by side, where count_difference's
// chain is a dozen operations deep after the pair's last step.
inline constexpr struct ByteBitCounts {
    std::uint8_t bits[256];
    constexpr ByteBitCounts() : bits() {
        for (int v = 1; v < 256; ++v) bits[v] = static_cast<std::uint8_t>((v & 1) + bits[v >> 1]);
    }
} kByteBitCounts{};

// One word: a query of 1..64 symbols, pm(c) its match word of symbol c.
// osa_word for a single word, with nothing carried into or out of it, and
// no score kept per symbol: after the last column VP and VN hold its
// vertical deltas below the top row's n, so the distance is n plus the
// query's VP bits minus its VN bits.  HP is used only through
// NOT HPs = (NOT HP) << 1, whose terms are formed so that the chain from
// D0 to the next VP is a shift, two ORs and two ANDs deep (the written
// form is seven deep); the empty asm statements keep the compiler from
// folding the terms that do not depend on D0 back into that chain.  One
// step for every symbol, held by the query or not: a branch on X = 0
// would follow the text, and mispredict on about every other symbol of an
// unrelated pair.
template <class T, class Lookup>
inline std::uint64_t osa_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                  std::uint64_t n) {
    const std::uint64_t mask = metrics::low_bits(m);
    std::uint64_t vp = mask, vn = 0, d0prev = 0, pmprev = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t x = pm(target[j]);
        // TR = (((NOT D0prev) AND X) << 1) AND PMprev;
        // D0 = (((X AND VP) + VP) XOR VP) OR X OR VN OR TR.
        std::uint64_t rest = x | vn | (((~d0prev & x) << 1) & pmprev);
        asm("" : "+r"(rest));
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | rest;
        // HN = VP AND D0; NOT HP = (NOT VN) AND (D0 OR VP), and with
        // HPs = (HP << 1) OR 1:
        //   NOT HPs = ((D0 << 1) OR (VP << 1)) AND ((NOT VN) << 1),
        //   VP' = HNs OR NOT (D0 OR HPs) = (HN << 1) OR (NOT D0 AND NOT HPs),
        //   VN' = HPs AND D0.
        const std::uint64_t hn = vp & d0;
        std::uint64_t vp2 = vp << 1, nvn2 = ~vn << 1;
        asm("" : "+r"(vp2), "+r"(nvn2));
        const std::uint64_t d0vp2 = (d0 << 1) | vp2;
        vp = (hn << 1) | ((~d0 & nvn2) & d0vp2);
        vn = d0 & ~(d0vp2 & nvn2);
        d0prev = d0;
        pmprev = x;
    }
    vp &= mask;
    vn &= mask;
    if (m <= 8) return n + kByteBitCounts.bits[vp] - kByteBitCounts.bits[vn];
    return n + static_cast<std::uint64_t>(count_difference(vp, vn));
}

// A byte target against a byte query of m >= 1 bytes whose table is built;
// state holds 3 * table.blocks() words.  A query of more than one word
// reaches the checkpoint (when given) within a long pair.
inline std::uint64_t osa_with_match_table(const metrics::ByteMatchTable& table,
                                          std::uint64_t m, const std::uint8_t* target,
                                          std::uint64_t n, std::uint64_t* state,
                                          Checkpoint* checkpoint = nullptr) {
    if (n == 0) return m;
    if (m <= 64) return osa_word_run([&table](std::uint8_t c) { return *table(c); }, m, target, n);
    return osa_blocks_checked(table, m, table.blocks(), target, n, state, checkpoint);
}

// A byte target against a 1..64-byte query whose match table is built
// (fill_pair_match_table: the words of the pair's own bytes).
inline std::uint64_t osa_with_table(const std::uint64_t* table, std::uint64_t m,
                                    const std::uint8_t* target, std::uint64_t n) {
    if (n == 0) return m;
    return osa_word_run([table](std::uint8_t c) { return table[c]; }, m, target, n);
}

// A target of any token type against a query of m symbols whose table
// (SymbolMasks, or any with find(c) and word(c) over ceil(m / 64) words) is
// built; state is scratch space.  A query of more than one word reaches the
// checkpoint (when given) within a long pair.
template <class Masks, class T>
inline std::uint64_t osa_hashed(const Masks& masks, std::uint64_t m, const T* target,
                                std::uint64_t n, std::vector<std::uint64_t>& state,
                                Checkpoint* checkpoint = nullptr) {
    if (m == 0) return n;
    if (n == 0) return m;
    if (m <= 64) return osa_word_run([&masks](T c) { return masks.word(c); }, m, target, n);
    const std::uint64_t blocks = (m + 63) / 64;
    state.resize(3 * blocks);
    return osa_blocks_checked([&masks](T c) { return masks.find(c); }, m, blocks, target, n,
                              state.data(), checkpoint);
}

// Byte kernels: query of 0..64 bytes; any query (reaching the checkpoint,
// when given, within a long pair).
std::uint64_t osa_single_word(const std::uint8_t* query, std::uint64_t m,
                              const std::uint8_t* target, std::uint64_t n);
std::uint64_t osa_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                        std::uint64_t n, Checkpoint* checkpoint = nullptr);

// The diagonal cells of the token-width table, reaching the checkpoint
// (when given) within a long pair.
std::uint64_t osa_distance_u8(Checkpoint* checkpoint,
                              const std::vector<std::uint8_t>& query,
                              const std::vector<std::uint8_t>& target);
std::uint64_t osa_distance_u16(Checkpoint* checkpoint,
                               const std::vector<std::uint16_t>& query,
                               const std::vector<std::uint16_t>& target);
std::uint64_t osa_distance_u32(Checkpoint* checkpoint,
                               const std::vector<std::uint32_t>& query,
                               const std::vector<std::uint32_t>& target);
std::uint64_t osa_distance_u64(Checkpoint* checkpoint,
                               const std::vector<std::uint64_t>& query,
                               const std::vector<std::uint64_t>& target);

}  // namespace kelvro::osa
