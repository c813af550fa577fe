// The bit-parallel steps of the edit distances written once over a lane
// policy: a policy's V holds one 64-bit word per lane (a plain word, or two
// words of a 128-bit register), so the same step advances one target or two.
// A query of m symbols is a bit vector of m bits spread over
// B = ceil(m / 64) words; each step below handles one word of it and passes
// its carries to the next word, so one step serves a one-word query, a
// fixed number of words (unrolled) and any number of words (a loop).
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/backend.hpp"

#include <x86intrin.h>

namespace kelvro::levenshtein_simd {

struct ScalarOps {
    using V = std::uint64_t;
    using Count = unsigned;
    static V splat(std::uint64_t v) { return v; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V band(V a, V b) { return a & b; }
    static V bor(V a, V b) { return a | b; }
    static V bxor(V a, V b) { return a ^ b; }
    static V bnot(V a) { return ~a; }
    static V andnot(V a, V b) { return ~a & b; }
    static V shl1(V a) { return a << 1; }
    static V shr63(V a) { return a >> 63; }
    static Count count(unsigned s) { return s; }
    static V shr(V a, Count s) { return a >> s; }
    // a + b + carry (carry 0 or 1); carry becomes the carry out.  Written
    // out, as GCC passed the intrinsic's sum through memory and then
    // reloaded the operands around it.
    static V addc(V a, V b, V& carry) {
        unsigned char c = static_cast<unsigned char>(carry);
        asm("addb $0xff, %[c]\n\tadcq %[b], %[a]\n\tsetc %[c]"
            : [a] "+r"(a), [c] "+q"(c)
            : [b] "r"(b)
            : "cc");
        carry = c;
        return a;
    }
    // The B words of the lane's symbol: words[b].
    template <int B>
    static void load(const std::uint64_t* words, V (&out)[B]) {
        for (int b = 0; b < B; ++b) out[b] = words[b];
    }
};

#if defined(KELVRO_VARNEL)
// Two 64-bit lanes of one 128-bit register.
struct SseOps {
    using V = __m128i;
    using Count = __m128i;
    static V splat(std::uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }
    static V add(V a, V b) { return _mm_add_epi64(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi64(a, b); }
    static V band(V a, V b) { return _mm_and_si128(a, b); }
    static V bor(V a, V b) { return _mm_or_si128(a, b); }
    static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
    static V bnot(V a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V shl1(V a) { return _mm_slli_epi64(a, 1); }
    static V shr63(V a) { return _mm_srli_epi64(a, 63); }
    static Count count(unsigned s) { return _mm_cvtsi32_si128(static_cast<int>(s)); }
    static V shr(V a, Count s) { return _mm_srl_epi64(a, s); }
    // a + b + carry per lane; the carry out of the top bit is the majority
    // of the operands' top bits and the carry into it.
    static V addc(V a, V b, V& carry) {
        const V s = add(add(a, b), carry);
        carry = shr63(bor(band(a, b), andnot(s, bor(a, b))));
        return s;
    }
    // The B words of lane 0's symbol (w0) and lane 1's (w1), word b of both
    // in out[b].
    template <int B>
    static void load(const std::uint64_t* w0, const std::uint64_t* w1, V (&out)[B]) {
        int b = 0;
        for (; b + 1 < B; b += 2) {
            const V lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w0 + b));
            const V hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1 + b));
            out[b] = _mm_unpacklo_epi64(lo, hi);
            out[b + 1] = _mm_unpackhi_epi64(lo, hi);
        }
        if (b < B)
            out[b] = _mm_set_epi64x(static_cast<long long>(w1[b]), static_cast<long long>(w0[b]));
    }
};

// Lane 0 or 1 of a register as a plain word.
inline std::uint64_t lane_word(__m128i v, int lane) {
    return static_cast<std::uint64_t>(lane ? _mm_extract_epi64(v, 1) : _mm_cvtsi128_si64(v));
}
#endif

// What the states need of a query of m >= 1 symbols.
struct QueryShape {
    std::uint64_t m;
    std::uint64_t blocks;     // ceil(m / 64)
    std::uint64_t last_mask;  // the bits of the last word that hold query positions
    unsigned last_shift;      // the bit of query position m - 1 in the last word
};

inline QueryShape query_shape(std::uint64_t m) {
    const unsigned rem = static_cast<unsigned>(m % 64);
    return {m, (m + 63) / 64, rem == 0 ? ~std::uint64_t(0) : (std::uint64_t(1) << rem) - 1,
            static_cast<unsigned>((m - 1) % 64)};
}

// score + (bit `shift` of hp) - (bit `shift` of hn).
template <class Ops>
inline typename Ops::V score_step(typename Ops::V score, typename Ops::V hp, typename Ops::V hn,
                                  typename Ops::Count shift) {
    const typename Ops::V one = Ops::splat(1);
    return Ops::sub(Ops::add(score, Ops::band(Ops::shr(hp, shift), one)),
                    Ops::band(Ops::shr(hn, shift), one));
}

// ---------------------------------------------------------------------------
// Levenshtein (Myers / Hyyro).  VP / VN: bit i set where the cell of query
// row i + 1 is one more / one less than the cell above it.  Carries into the
// first word: no addition carry, a horizontal +1 (the top row is 0, 1, 2,
// ...), no horizontal -1.

template <class Ops>
struct LevCarry {
    typename Ops::V add, hp, hn;
    static LevCarry first() { return {Ops::splat(0), Ops::splat(1), Ops::splat(0)}; }
};

// The rest of a word's step once its D0 is known (shared with OSA): the
// horizontal deltas hp / hn (the score reads the last word's), the new VP
// and VN, and the horizontal carries into the next word.
template <class Ops, class Carry>
__attribute__((always_inline)) inline void vertical_update(typename Ops::V& vp,
                                                           typename Ops::V& vn,
                                                           typename Ops::V d0, Carry& c,
                                                           typename Ops::V& hp,
                                                           typename Ops::V& hn) {
    using V = typename Ops::V;
    hp = Ops::bor(vn, Ops::bnot(Ops::bor(d0, vp)));
    hn = Ops::band(vp, d0);
    const V hps = Ops::bor(Ops::shl1(hp), c.hp);
    const V hns = Ops::bor(Ops::shl1(hn), c.hn);
    c.hp = Ops::shr63(hp);
    c.hn = Ops::shr63(hn);
    vp = Ops::bor(hns, Ops::bnot(Ops::bor(d0, hps)));
    vn = Ops::band(d0, hps);
}

// One word of the column of target symbol with match word pm.
template <class Ops>
__attribute__((always_inline)) inline void lev_word(typename Ops::V& vp, typename Ops::V& vn,
                                                    typename Ops::V pm, LevCarry<Ops>& c,
                                                    typename Ops::V& hp, typename Ops::V& hn) {
    using V = typename Ops::V;
    const V x = Ops::bor(pm, vn);
    const V sum = Ops::addc(Ops::band(vp, x), vp, c.add);
    const V d0 = Ops::bor(x, Ops::bxor(vp, sum));
    vertical_update<Ops>(vp, vn, d0, c, hp, hn);
}

// VP, VN (B words per lane) and the score (the distance between the whole
// query and the target prefix read so far) of one query.
template <class Ops, int B>
struct BlockState {
    using V = typename Ops::V;
    V vp[B];
    V vn[B];
    V score;

    // Before the first target symbol every row is one more than the row
    // above it (VP all ones over the query's bits), and the score is m.
    void reset(const QueryShape& q) {
        for (int b = 0; b < B; ++b) {
            vp[b] = Ops::splat(~std::uint64_t(0));
            vn[b] = Ops::splat(0);
        }
        vp[B - 1] = Ops::splat(q.last_mask);
        score = Ops::splat(q.m);
    }

    // One target symbol per lane; pm[b] holds each lane's match word of
    // word b.
    __attribute__((always_inline)) inline void step(const V (&pm)[B],
                                                    typename Ops::Count last_shift) {
        LevCarry<Ops> c = LevCarry<Ops>::first();
        V hp, hn;
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) lev_word<Ops>(vp[b], vn[b], pm[b], c, hp, hn);
        score = score_step<Ops>(score, hp, hn, last_shift);
    }

    std::uint64_t distance(const QueryShape&, std::uint64_t) const { return score; }

    // f(this word, the same word of `other`) for every word of the state.
    template <class Other, class F>
    void each_word(Other& other, F&& f) {
        for (int b = 0; b < B; ++b) {
            f(vp[b], other.vp[b]);
            f(vn[b], other.vn[b]);
        }
        f(score, other.score);
    }
};

// The targets of a one-to-many kernel, two at a time for the two lanes of a
// register: the two lanes run until the longer target ends, so within each
// window of a few neighbouring targets the lanes are paired by length.
// Calls pair(i, j) for each pair and single(i) for a window's odd target.
// Which targets share a register does not change any result.
template <class Pair, class Single>
inline void pair_by_length(const std::uint64_t* lengths, std::uint64_t n, Pair&& pair,
                           Single&& single) {
    constexpr std::uint64_t kWindow = 8;
    std::uint64_t order[kWindow];
    for (std::uint64_t start = 0; start < n; start += kWindow) {
        const std::uint64_t w = std::min(kWindow, n - start);
        for (std::uint64_t a = 0; a < w; ++a) {
            std::uint64_t b = a;
            for (; b > 0 && lengths[order[b - 1]] > lengths[start + a]; --b)
                order[b] = order[b - 1];
            order[b] = start + a;
        }
        std::uint64_t a = 0;
        for (; a + 1 < w; a += 2) pair(order[a], order[a + 1]);
        if (a < w) single(order[a]);
    }
}

}  // namespace kelvro::levenshtein_simd
