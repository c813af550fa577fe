#include "metrics/osa_kernels.hpp"

#include <algorithm>

#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::osa {

namespace {

// Three rows of m + 1 cells (two steps back, previous, current) advancing
// over the target; m >= 1, n >= 1.
template <class T>
std::uint64_t osa_three_rows(const T* a, std::uint64_t m, const T* b, std::uint64_t n) {
    const std::uint64_t width = m + 1;
    std::vector<std::uint64_t> rows(metrics::checked_cells(3, width));
    std::uint64_t* two_back = rows.data();
    std::uint64_t* previous = two_back + width;
    std::uint64_t* current = previous + width;
    for (std::uint64_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::uint64_t i = 1; i <= n; ++i) {
        const T bi = b[i - 1];
        current[0] = i;
        for (std::uint64_t j = 1; j <= m; ++j) {
            const T aj = a[j - 1];
            std::uint64_t v = std::min(previous[j] + 1, current[j - 1] + 1);
            v = std::min(v, previous[j - 1] + (aj == bi ? 0 : 1));
            if (j >= 2 && i >= 2 && aj == b[i - 2] && bi == a[j - 2])
                v = std::min(v, two_back[j - 2] + 1);
            current[j] = v;
        }
        std::uint64_t* reused = two_back;
        two_back = previous;
        previous = current;
        current = reused;
    }
    return previous[m];
}

// Tokens wider than a byte: hashed one-word table up to 64 symbols.
template <class T>
std::uint64_t wide_distance(const std::vector<T>& query, const std::vector<T>& target) {
    const std::uint64_t m = query.size(), n = target.size();
    if (m == 0) return n;
    if (n == 0) return m;
    if (m > 64) return osa_three_rows(query.data(), m, target.data(), n);
    SymbolMasks masks(query.data(), m, 1);
    return osa_word_run([&masks](T c) { return masks.word(c); }, m, target.data(), n);
}

}  // namespace

std::uint64_t osa_single_word(const std::uint8_t* query, std::uint64_t m,
                              const std::uint8_t* target, std::uint64_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    std::uint64_t table[256];
    metrics::fill_byte_match_table(table, query, m);
    return osa_with_table(table, m, target, n);
}

std::uint64_t osa_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                        std::uint64_t n) {
    if (m <= 64) return osa_single_word(query, m, target, n);
    if (n == 0) return m;
    return osa_three_rows(query, m, target, n);
}

std::uint64_t osa_distance_u8(const std::vector<std::uint8_t>& query,
                              const std::vector<std::uint8_t>& target) {
    return osa_bytes(query.data(), query.size(), target.data(), target.size());
}
std::uint64_t osa_distance_u16(const std::vector<std::uint16_t>& query,
                               const std::vector<std::uint16_t>& target) {
    return wide_distance(query, target);
}
std::uint64_t osa_distance_u32(const std::vector<std::uint32_t>& query,
                               const std::vector<std::uint32_t>& target) {
    return wide_distance(query, target);
}
std::uint64_t osa_distance_u64(const std::vector<std::uint64_t>& query,
                               const std::vector<std::uint64_t>& target) {
    return wide_distance(query, target);
}

}  // namespace kelvro::osa
