#include <algorithm>

#include "metrics/indel.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::indel {

namespace {

// Two rows of m + 1 counters over the target; m >= 1.
template <class T>
std::uint64_t indel_two_rows(const T* a, std::uint64_t m, const T* b, std::uint64_t n) {
    if (n == 0) return m;
    const std::uint64_t width = m + 1;
    std::vector<std::uint64_t> rows(metrics::checked_cells(2, width));
    std::uint64_t* prev = rows.data();
    std::uint64_t* cur = prev + width;
    for (std::uint64_t j = 0; j <= m; ++j) prev[j] = j;
    for (std::uint64_t i = 1; i <= n; ++i) {
        const T bi = b[i - 1];
        cur[0] = i;
        for (std::uint64_t j = 1; j <= m; ++j)
            cur[j] = bi == a[j - 1] ? prev[j - 1] : std::min(prev[j], cur[j - 1]) + 1;
        std::swap(prev, cur);
    }
    return prev[m];
}

template <class T>
std::int64_t wide_distance(const std::vector<T>& query, const std::vector<T>& target) {
    const std::uint64_t m = query.size(), n = target.size();
    if (m == 0) return static_cast<std::int64_t>(n);
    if (n == 0) return static_cast<std::int64_t>(m);
    if (m > 64) return static_cast<std::int64_t>(indel_two_rows(query.data(), m, target.data(), n));
    SymbolMasks masks(query.data(), m, 1);
    return static_cast<std::int64_t>(
        indel_word_run([&masks](T c) { return masks.word(c); }, m, target.data(), n));
}

}  // namespace

std::uint64_t indel_single_word(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    std::uint64_t table[256];
    metrics::fill_byte_match_table(table, query, m);
    return indel_word_run([&table](std::uint8_t c) { return table[c]; }, m, target, n);
}

std::uint64_t indel_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                          std::uint64_t n) {
    if (m <= 64) return indel_single_word(query, m, target, n);
    return indel_two_rows(query, m, target, n);
}

std::int64_t indel_distance_u8(const std::vector<std::uint8_t>& query,
                               const std::vector<std::uint8_t>& target) {
    return static_cast<std::int64_t>(
        indel_bytes(query.data(), query.size(), target.data(), target.size()));
}
std::int64_t indel_distance_u16(const std::vector<std::uint16_t>& query,
                                const std::vector<std::uint16_t>& target) {
    return wide_distance(query, target);
}
std::int64_t indel_distance_u32(const std::vector<std::uint32_t>& query,
                                const std::vector<std::uint32_t>& target) {
    return wide_distance(query, target);
}
std::int64_t indel_distance_u64(const std::vector<std::uint64_t>& query,
                                const std::vector<std::uint64_t>& target) {
    return wide_distance(query, target);
}

}  // namespace kelvro::indel
