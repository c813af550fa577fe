// The bit-parallel Levenshtein step written once over a lane policy: a
// policy's V holds one 64-bit word per lane (a plain word, or two words of a
// 128-bit register), so the same step advances one target or two.
#pragma once

#include <cstdint>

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
