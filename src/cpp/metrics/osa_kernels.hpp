// Optimal string alignment (restricted Damerau-Levenshtein) distance:
// adjacent transpositions cost 1 and every symbol takes part in at most one
// edit.  A bit-parallel step over one 64-bit word per lane for queries of up
// to 64 symbols, and a three-row recurrence for longer ones.
#pragma once

#include <cstdint>
#include <vector>

#include "metrics/levenshtein_lanes.hpp"
#include "metrics/match_words.hpp"

namespace kelvro::osa {

inline constexpr const char* kMismatchMessage =
    "damerau_levenshtein: mismatched token widths from preprocess";

// The bit-parallel state of one query against the lanes' targets; Ops is a
// lane policy of levenshtein_lanes.hpp (one word, or two per register).
template <class Ops>
struct OsaLanes {
    using V = typename Ops::V;
    V vp, vn, d0prev, pmprev, score;

    void reset(std::uint64_t m) {
        // A query of 1..64 symbols starts with VP its low m bits.
        vp = Ops::splat(metrics::low_bits(m));
        vn = Ops::splat(0);
        d0prev = Ops::splat(0);
        pmprev = Ops::splat(0);
        score = Ops::splat(m);
    }

    // One target symbol per lane; x holds each lane's match word.
    __attribute__((always_inline)) inline void step(V x, typename Ops::Count last_shift) {
        const V one = Ops::splat(1);
        const V tr = Ops::band(Ops::shl1(Ops::band(Ops::bnot(d0prev), x)), pmprev);
        const V d0 = Ops::bor(
            Ops::bor(Ops::bxor(Ops::add(Ops::band(x, vp), vp), vp), Ops::bor(x, vn)), tr);
        const V hp = Ops::bor(vn, Ops::bnot(Ops::bor(d0, vp)));
        const V hn = Ops::band(vp, d0);
        score = Ops::sub(Ops::add(score, Ops::band(Ops::shr(hp, last_shift), one)),
                         Ops::band(Ops::shr(hn, last_shift), one));
        const V hps = Ops::bor(Ops::shl1(hp), one);
        const V hns = Ops::shl1(hn);
        vp = Ops::bor(hns, Ops::bnot(Ops::bor(d0, hps)));
        vn = Ops::band(hps, d0);
        d0prev = d0;
        pmprev = x;
    }
};

// One word: a query of 1..64 symbols, pm(c) its match word of symbol c.
template <class T, class Lookup>
inline std::uint64_t osa_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                  std::uint64_t n) {
    using Ops = levenshtein_simd::ScalarOps;
    OsaLanes<Ops> s;
    s.reset(m);
    const unsigned shift = static_cast<unsigned>(m - 1);
    for (std::uint64_t j = 0; j < n; ++j) s.step(pm(target[j]), shift);
    return s.score;
}

// A byte target against a 1..64-byte query whose match table
// (fill_byte_match_table) is built.
inline std::uint64_t osa_with_table(const std::uint64_t* table, std::uint64_t m,
                                    const std::uint8_t* target, std::uint64_t n) {
    if (n == 0) return m;
    return osa_word_run([table](std::uint8_t c) { return table[c]; }, m, target, n);
}

// Byte kernels: query of 0..64 bytes; any query.
std::uint64_t osa_single_word(const std::uint8_t* query, std::uint64_t m,
                              const std::uint8_t* target, std::uint64_t n);
std::uint64_t osa_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                        std::uint64_t n);

// The diagonal cells of the token-width table.
std::uint64_t osa_distance_u8(const std::vector<std::uint8_t>& query,
                              const std::vector<std::uint8_t>& target);
std::uint64_t osa_distance_u16(const std::vector<std::uint16_t>& query,
                               const std::vector<std::uint16_t>& target);
std::uint64_t osa_distance_u32(const std::vector<std::uint32_t>& query,
                               const std::vector<std::uint32_t>& target);
std::uint64_t osa_distance_u64(const std::vector<std::uint64_t>& query,
                               const std::vector<std::uint64_t>& target);

}  // namespace kelvro::osa
