#include "metrics/jaro_kernels.hpp"

#include <cstring>

namespace kelvro::jaro {

namespace {

// Bits lo .. hi - 1 of one word (0 <= lo <= hi <= 64).
inline std::uint64_t bit_range(std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t upper = hi >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << hi) - 1;
    const std::uint64_t lower = lo >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << lo) - 1;
    return upper & ~lower;
}

}  // namespace

void fill_jaro_table(std::uint64_t* table, const std::uint8_t* a, std::uint64_t na) {
    std::memset(table, 0, 256 * sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < na; ++i) table[a[i]] |= std::uint64_t(1) << i;
}

double jaro_single_word(const std::uint8_t* a, std::uint64_t na, const std::uint8_t* b,
                        std::uint64_t nb) {
    if (na == 0) return nb == 0 ? 1.0 : 0.0;
    if (nb == 0) return 0.0;
    std::uint64_t table[256];
    fill_jaro_table(table, a, na);
    return jaro_single_word_table(table, a, na, b, nb);
}

double jaro_single_word_table(const std::uint64_t* table, const std::uint8_t* a,
                              std::uint64_t na, const std::uint8_t* b, std::uint64_t nb) {
    if (na == 0) return nb == 0 ? 1.0 : 0.0;
    if (nb == 0) return 0.0;
    const std::uint64_t w = window_radius(na, nb);
    std::uint64_t s = 0, t = 0;
    for (std::uint64_t j = 0; j < nb; ++j) {
        const std::uint64_t lo = j > w ? j - w : 0;
        const std::uint64_t hi = j + w + 1 < na ? j + w + 1 : na;
        if (lo >= hi) continue;
        const std::uint64_t x = table[b[j]] & bit_range(lo, hi) & ~s;
        // Branch-free: whether a partner exists is unpredictable.
        const std::uint64_t lowest = x & (~x + 1);
        s |= lowest;
        t |= static_cast<std::uint64_t>(lowest != 0) << j;
    }
    if (s == 0) return 0.0;
    const std::uint64_t m = static_cast<std::uint64_t>(__builtin_popcountll(s));
    std::uint64_t c = 0;
    for (std::uint64_t qs = s, ts = t; qs != 0; qs &= qs - 1, ts &= ts - 1)
        c += bytes_differ(a[__builtin_ctzll(qs)], b[__builtin_ctzll(ts)]);
    return jaro_finish(m, c / 2, na, nb);
}

double jaro_bytes(const std::uint8_t* a, std::uint64_t na, const std::uint8_t* b,
                  std::uint64_t nb) {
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
