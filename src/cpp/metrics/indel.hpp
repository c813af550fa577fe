// Indel distance: insertions and deletions only,
// |query| + |target| - 2 x LCS(query, target).  The LCS comes from a
// bit-parallel recurrence over one 64-bit word per lane for queries of up to
// 64 symbols, and from a two-row dynamic programme for longer ones.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/backend.hpp"
#include "metrics/levenshtein_lanes.hpp"
#include "metrics/match_words.hpp"

namespace kelvro::indel {

namespace nb = nanobind;

inline constexpr const char* kMismatchMessage = "indel: mismatched token widths from preprocess";

// The match vector S of the lanes' targets; after a whole target
// popcount(S) = m - LCS.  Ops is a lane policy of levenshtein_lanes.hpp.
template <class Ops>
struct IndelLanes {
    using V = typename Ops::V;
    V s;
    __attribute__((always_inline)) inline void step(V x, V mask) {
        const V u = Ops::band(s, x);
        s = Ops::band(mask, Ops::bor(Ops::add(s, u), Ops::sub(s, u)));
    }
};

// m + n - 2 LCS from the final S word.
inline std::uint64_t distance_from(std::uint64_t s, std::uint64_t m, std::uint64_t n) {
    return n + 2 * static_cast<std::uint64_t>(__builtin_popcountll(s)) - m;
}

// One word: a query of 1..64 symbols, pm(c) its match word of symbol c.
template <class T, class Lookup>
inline std::uint64_t indel_word_run(Lookup&& pm, std::uint64_t m, const T* target,
                                    std::uint64_t n) {
    const std::uint64_t mask = metrics::low_bits(m);
    IndelLanes<levenshtein_simd::ScalarOps> lanes{mask};
    for (std::uint64_t j = 0; j < n; ++j) lanes.step(pm(target[j]), mask);
    return distance_from(lanes.s, m, n);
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
std::vector<std::int64_t> indel_scores_impl(nb::handle query, nb::handle targets);
std::vector<double> indel_normalized_scores_impl(nb::handle query, nb::handle targets);

#if defined(KELVRO_VARNEL)
// Distances of a byte query of 1..64 bytes to n byte targets, two targets
// per 128-bit register (any other query length runs the pair kernel per
// target).  Touches no Python object; re-entrant.
void indel_many_kernel(const std::uint8_t* query, std::uint64_t m,
                       const std::uint8_t* const* targets, const std::uint64_t* lengths,
                       std::uint64_t n, std::int64_t* out);
#endif

}  // namespace kelvro::indel
