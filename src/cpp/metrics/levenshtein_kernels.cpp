#include "metrics/levenshtein_kernels.hpp"

#include "metrics/pair_metric.hpp"

namespace kelvro::levenshtein {

std::uint64_t levenshtein_single_word(const std::uint8_t* query, std::uint64_t m,
                                      const std::uint8_t* target, std::uint64_t n,
                                      std::int64_t cutoff) {
    if (m == 0) return n;
    if (n == 0) return m;
    std::uint64_t table[256];
    metrics::fill_pair_match_table(table, query, m, target, n);
    return single_word_with_table(table, m, target, n, cutoff);
}

std::uint64_t levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n,
                                std::int64_t cutoff, Checkpoint* checkpoint) {
    if (m <= 64) return levenshtein_single_word(query, m, target, n, cutoff);
    if (n == 0) return m;
    cutoff = effective_cutoff(cutoff, m, n);
    const std::uint64_t blocks = block_count(m);
    // Each word of the table is built when a band first reaches it.
    BandTable table(query, m, blocks);
#if defined(KELVRO_VARNEL)
    // A whole query of 2..5 words runs out of line: inlined here beside the
    // banded passes and their checkpointed forms, a column's carry between
    // its words was kept on the stack (pairs of 65-128 bytes 1.15x slower).
    if (cutoff < 0 && blocks <= bound_passes::kFullWords &&
        !checked_pair(checkpoint, 64 * blocks, n)) {
        for (std::uint64_t b = 0; b < blocks; ++b) table.enter(b);
        return whole_blocks_run(table, m, blocks, target, n);
    }
#endif
    std::vector<std::uint64_t> state(metrics::checked_cells(2, blocks));
    return blocks_distance<PairColumns>(table, [&table](std::uint64_t b) { table.enter(b); }, m,
                                        blocks, target, n, cutoff, state.data(), checkpoint);
}

template <class T>
static std::uint64_t wide_distance(const T* query, std::uint64_t m, const T* target,
                                   std::uint64_t n, std::int64_t cutoff,
                                   Checkpoint* checkpoint) {
    if (m == 0) return n;
    if (n == 0) return m;
    // The distance is symmetric (cut-off included): the table of the
    // shorter side.
    if (m > n) return wide_distance(target, n, query, m, cutoff, checkpoint);
    const SymbolMasks masks(query, m);
    std::vector<std::uint64_t> state;
    return hashed_distance<PairColumns>(masks, m, target, n, cutoff, state, checkpoint);
}

std::uint64_t levenshtein_distance_u16(const std::uint16_t* query, std::uint64_t m,
                                       const std::uint16_t* target, std::uint64_t n,
                                       std::int64_t cutoff, Checkpoint* checkpoint) {
    return wide_distance(query, m, target, n, cutoff, checkpoint);
}

std::uint64_t levenshtein_distance_u32(const std::uint32_t* query, std::uint64_t m,
                                       const std::uint32_t* target, std::uint64_t n,
                                       std::int64_t cutoff, Checkpoint* checkpoint) {
    return wide_distance(query, m, target, n, cutoff, checkpoint);
}

std::uint64_t levenshtein_distance_u64(const std::uint64_t* query, std::uint64_t m,
                                       const std::uint64_t* target, std::uint64_t n,
                                       std::int64_t cutoff, Checkpoint* checkpoint) {
    return wide_distance(query, m, target, n, cutoff, checkpoint);
}

}  // namespace kelvro::levenshtein
