#include "metrics/levenshtein_kernels.hpp"

#include <limits>
#include <new>

#include "metrics/symbol_masks.hpp"

namespace kelvro::levenshtein {

std::size_t symbol_major_words(std::uint64_t blocks) {
    std::uint64_t words;
    if (__builtin_mul_overflow(blocks, std::uint64_t(256), &words) ||
        words > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t))
        throw std::bad_alloc();
    return static_cast<std::size_t>(words);
}

std::uint64_t levenshtein_single_word(const std::uint8_t* query, std::uint64_t m,
                                      const std::uint8_t* target, std::uint64_t n,
                                      std::int64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    std::uint64_t table[256];
    metrics::fill_byte_match_table(table, query, m);
    return single_word_with_table(table, m, target, n, cutoff);
}

std::uint64_t levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n,
                                std::int64_t cutoff) {
    if (m <= 64) return levenshtein_single_word(query, m, target, n, cutoff);
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    const std::uint64_t blocks = block_count(m);
    std::vector<std::uint64_t> table(symbol_major_words(blocks), 0);
    std::vector<std::uint64_t> state(2 * blocks);
    fill_symbol_major_table(table.data(), blocks, query, m);
    const std::uint64_t* pm = table.data();
    return multi_block_run([&](std::uint8_t c) { return pm + c * blocks; }, m, blocks, target,
                           n, cutoff, state.data(), state.data() + blocks);
}

template <class T>
static std::uint64_t wide_distance(const T* query, std::uint64_t m, const T* target,
                                   std::uint64_t n, std::int64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    const std::uint64_t blocks = block_count(m);
    SymbolMasks masks(query, m, blocks);
    std::vector<std::uint64_t> state(2 * blocks);
    return multi_block_run([&](T c) { return masks.find(c); }, m, blocks, target, n, cutoff,
                           state.data(), state.data() + blocks);
}

std::uint64_t levenshtein_distance_u16(const std::uint16_t* query, std::uint64_t m,
                                       const std::uint16_t* target, std::uint64_t n,
                                       std::int64_t cutoff) {
    return wide_distance(query, m, target, n, cutoff);
}

std::uint64_t levenshtein_distance_u32(const std::uint32_t* query, std::uint64_t m,
                                       const std::uint32_t* target, std::uint64_t n,
                                       std::int64_t cutoff) {
    return wide_distance(query, m, target, n, cutoff);
}

std::uint64_t levenshtein_distance_u64(const std::uint64_t* query, std::uint64_t m,
                                       const std::uint64_t* target, std::uint64_t n,
                                       std::int64_t cutoff) {
    return wide_distance(query, m, target, n, cutoff);
}

}  // namespace kelvro::levenshtein
