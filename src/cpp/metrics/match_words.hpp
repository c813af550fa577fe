// The one-word match table of a short byte query, shared by the bit-parallel
// Levenshtein, OSA and Indel kernels: bit i of the word of byte c is set
// where query[i] == c.
#pragma once

#include <cstdint>
#include <cstring>

namespace kelvro::metrics {

// The low m bits set (all 64 for m = 64); m in 1..64.
inline std::uint64_t low_bits(std::uint64_t m) {
    return m >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << m) - 1;
}

// The 256 words of a byte query of 1..64 bytes.
inline void fill_byte_match_table(std::uint64_t* table, const std::uint8_t* query,
                                  std::uint64_t m) {
    std::memset(table, 0, 256 * sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < m; ++i) table[query[i]] |= std::uint64_t(1) << i;
}

}  // namespace kelvro::metrics
