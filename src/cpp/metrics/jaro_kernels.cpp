/*
 * Gives the compiled entry points of the Jaro kernels, thin layers over the templates
 * jaro_one_word, jaro_flags and common_prefix. The single-word functions answer empty inputs, then
 * match through a 256-word table that is either built here or passed in by the caller. The other
 * Jaro forms go to jaro_flags whatever the lengths, and the prefix forms clip both sides to the
 * cap.
 */
#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_table_kernels.hpp"

#include <cstring>

namespace kelvro::jaro {

// Bit i of table[c] is set when a[i] == c, so na must not exceed 64. For "aba" the entry of 'a' is
// 5 (bits 0 and 2) and that of 'b' is 2.
void fill_jaro_table(std::uint64_t* table, const std::uint8_t* a, std::uint64_t na) {
    // The loop only ORs bits in, so entries left from an earlier query would add false matches.
    std::memset(table, 0, 256 * sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < na; ++i) table[a[i]] |= std::uint64_t(1) << i;
}

double jaro_single_word(const std::uint8_t* a, std::uint64_t na, const std::uint8_t* b,
                        std::uint64_t nb) {
    // Two empty sides count as identical; one empty side matches nothing.
    if (na == 0) return nb == 0 ? 1.0 : 0.0;
    if (nb == 0) return 0.0;
    std::uint64_t table[256];
    fill_jaro_table(table, a, na);
    return jaro_single_word_table(table, a, na, b, nb);
}

// The table must have been filled from this same a and na.
double jaro_single_word_table(const std::uint64_t* table, const std::uint8_t* a,
                              std::uint64_t na, const std::uint8_t* b, std::uint64_t nb) {
    // Checked again because callers with a prebuilt table do not pass through jaro_single_word.
    if (na == 0) return nb == 0 ? 1.0 : 0.0;
    if (nb == 0) return 0.0;
    return jaro_one_word(DenseWords{table}, a, na, b, nb);
}

double jaro_bytes(const std::uint8_t* a, std::uint64_t na, const std::uint8_t* b,
                  std::uint64_t nb) {
    // For "ab" against "ba" the window radius is 0, so neither symbol finds a partner and the
    // result is 0.0.
    return jaro_flags(a, na, b, nb);
}

double jaro_similarity_u8(const std::vector<std::uint8_t>& q, const std::vector<std::uint8_t>& t) {
    return jaro_flags(q.data(), q.size(), t.data(), t.size());
}
double jaro_similarity_u16(const std::vector<std::uint16_t>& q,
                           const std::vector<std::uint16_t>& t) {
    return jaro_flags(q.data(), q.size(), t.data(), t.size());
}
double jaro_similarity_u32(const std::vector<std::uint32_t>& q,
                           const std::vector<std::uint32_t>& t) {
    return jaro_flags(q.data(), q.size(), t.data(), t.size());
}
double jaro_similarity_u64(const std::vector<std::uint64_t>& q,
                           const std::vector<std::uint64_t>& t) {
    return jaro_flags(q.data(), q.size(), t.data(), t.size());
}

std::uint64_t common_prefix_length_u8(std::uint64_t cap, const std::vector<std::uint8_t>& q,
                                      const std::vector<std::uint8_t>& t) {
    // The cap comes first in this signature but last in the template. Lengths 9 and 3 with cap 4
    // compare as 4 and 3, so the result is at most 3.
    return common_prefix(q.data(), q.size(), t.data(), t.size(), cap);
}
std::uint64_t common_prefix_length_u16(std::uint64_t cap, const std::vector<std::uint16_t>& q,
                                       const std::vector<std::uint16_t>& t) {
    return common_prefix(q.data(), q.size(), t.data(), t.size(), cap);
}
std::uint64_t common_prefix_length_u32(std::uint64_t cap, const std::vector<std::uint32_t>& q,
                                       const std::vector<std::uint32_t>& t) {
    return common_prefix(q.data(), q.size(), t.data(), t.size(), cap);
}
std::uint64_t common_prefix_length_u64(std::uint64_t cap, const std::vector<std::uint64_t>& q,
                                       const std::vector<std::uint64_t>& t) {
    return common_prefix(q.data(), q.size(), t.data(), t.size(), cap);
}

}  // namespace kelvro::jaro
