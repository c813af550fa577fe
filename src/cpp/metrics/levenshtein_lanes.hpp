// The bit-parallel Levenshtein step written once over a lane policy: a
// policy's V holds one 64-bit word per lane (a plain word, or two words of a
// 128-bit register), so the same step advances one target or two.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)
#include <smmintrin.h>
#endif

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
    static V shl1(V a) { return a << 1; }
    static V shr63(V a) { return a >> 63; }
    static Count count(unsigned s) { return s; }
    static V shr(V a, Count s) { return a >> s; }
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
    static V shl1(V a) { return _mm_slli_epi64(a, 1); }
    static V shr63(V a) { return _mm_srli_epi64(a, 63); }
    static Count count(unsigned s) { return _mm_cvtsi32_si128(static_cast<int>(s)); }
    static V shr(V a, Count s) { return _mm_srl_epi64(a, s); }
};

// Lane 0 or 1 of a register as a plain word.
inline std::uint64_t lane_word(__m128i v, int lane) {
    return static_cast<std::uint64_t>(lane ? _mm_extract_epi64(v, 1) : _mm_cvtsi128_si64(v));
}
#endif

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

// Carry out of the unsigned addition sum = a + b, as 0 or 1 per lane.
template <class Ops>
inline typename Ops::V carry_out(typename Ops::V a, typename Ops::V b, typename Ops::V sum) {
    return Ops::shr63(Ops::bor(Ops::band(a, b), Ops::band(Ops::bor(a, b), Ops::bnot(sum))));
}

// VP, VN (B words per lane) and the score of one query against the lanes'
// targets.
template <class Ops, int B>
struct BlockState {
    using V = typename Ops::V;
    V vp[B];
    V vn[B];
    V score;

    void reset(std::uint64_t last_mask, std::uint64_t m) {
        for (int b = 0; b < B; ++b) {
            vp[b] = Ops::splat(~std::uint64_t(0));
            vn[b] = Ops::splat(0);
        }
        vp[B - 1] = Ops::splat(last_mask);
        score = Ops::splat(m);
    }

    // One target symbol per lane; pm[b] holds each lane's match word of block b.
    // The carries between blocks: addition carry 0, horizontal +1 carry 1,
    // horizontal -1 carry 0 into block 0.
    __attribute__((always_inline)) inline void step(const V (&pm)[B],
                                                    typename Ops::Count last_shift) {
        const V one = Ops::splat(1);
        V carry = Ops::splat(0), hp_in = one, hn_in = Ops::splat(0);
        V hp = hp_in, hn = hn_in;
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) {
            const V v_p = vp[b], v_n = vn[b];
            const V x = Ops::bor(pm[b], v_n);
            const V a = Ops::band(v_p, x);
            const V t = Ops::add(v_p, a);
            V sum = t;
            if (b > 0) {
                sum = Ops::add(t, carry);
                carry = Ops::bor(carry_out<Ops>(v_p, a, t), carry_out<Ops>(t, carry, sum));
            } else if (B > 1) {
                carry = carry_out<Ops>(v_p, a, t);
            }
            const V d0 = Ops::bor(x, Ops::bxor(v_p, sum));
            hp = Ops::bor(v_n, Ops::bnot(Ops::bor(d0, v_p)));
            hn = Ops::band(v_p, d0);
            const V hps = Ops::bor(Ops::shl1(hp), hp_in);
            const V hns = Ops::bor(Ops::shl1(hn), hn_in);
            hp_in = Ops::shr63(hp);
            hn_in = Ops::shr63(hn);
            vp[b] = Ops::bor(hns, Ops::bnot(Ops::bor(d0, hps)));
            vn[b] = Ops::band(d0, hps);
        }
        score = Ops::sub(Ops::add(score, Ops::band(Ops::shr(hp, last_shift), one)),
                         Ops::band(Ops::shr(hn, last_shift), one));
    }
};

}  // namespace kelvro::levenshtein_simd
