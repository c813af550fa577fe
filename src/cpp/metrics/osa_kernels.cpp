/*
 * Computes OSA distances for one pair at a time, picking the match table by symbol width and query
 * length. Bytes go through osa_bytes, which hands queries of up to 64 bytes to a table on the
 * stack and longer ones to a ByteMatchTable; wider tokens go through wide_distance and a hashed
 * table. Tables and state are built per call, so calls share nothing but the caller's checkpoint,
 * which matters only once the query side exceeds 64 symbols.
 */
#include "metrics/osa_kernels.hpp"

#include "metrics/pair_metric.hpp"

namespace kelvro::osa {

namespace {

// Tokens wider than a byte: a hashed table of ceil(m / 64) words per symbol.
template <class T>
std::uint64_t wide_distance(const std::vector<T>& query, const std::vector<T>& target,
                            Checkpoint* checkpoint) {
    const std::uint64_t m = query.size();
    // Tested before the swap below, so an empty target is handled too: it becomes the query of the
    // swapped call and returns here. The swap happens at most once, as equal sizes stay put.
    if (m == 0) return target.size();
    // The distance is symmetric: the table of the shorter side.
    if (m > target.size()) return wide_distance(target, query, checkpoint);
    const SymbolMasks masks(query.data(), m);
    std::vector<std::uint64_t> state;
    return osa_hashed(masks, m, target.data(), target.size(), state, checkpoint);
}

}  // namespace

std::uint64_t osa_single_word(const std::uint8_t* query, std::uint64_t m,
                              const std::uint8_t* target, std::uint64_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    // Left uninitialised: filling takes both sides because the run reads the entry of each target
    // byte, including bytes the query does not hold.
    std::uint64_t table[256];
    metrics::fill_pair_match_table(table, query, m, target, n);
    return osa_with_table(table, m, target, n);
}

std::uint64_t osa_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                        std::uint64_t n, Checkpoint* checkpoint) {
    if (m <= 64) return osa_single_word(query, m, target, n);
    if (n == 0) return m;
    const metrics::ByteMatchTable table(query, m);
    // VP, VN and D0prev for each block: a 100-byte query has 2 blocks and takes 6 words.
    std::vector<std::uint64_t> state(metrics::checked_cells(3, table.blocks()));
    return osa_with_match_table(table, m, target, n, state.data(), checkpoint);
}

std::uint64_t osa_distance_u8(Checkpoint* checkpoint,
                              const std::vector<std::uint8_t>& query,
                              const std::vector<std::uint8_t>& target) {
    return osa_bytes(query.data(), query.size(), target.data(), target.size(), checkpoint);
}
std::uint64_t osa_distance_u16(Checkpoint* checkpoint,
                               const std::vector<std::uint16_t>& query,
                               const std::vector<std::uint16_t>& target) {
    return wide_distance(query, target, checkpoint);
}
std::uint64_t osa_distance_u32(Checkpoint* checkpoint,
                               const std::vector<std::uint32_t>& query,
                               const std::vector<std::uint32_t>& target) {
    return wide_distance(query, target, checkpoint);
}
std::uint64_t osa_distance_u64(Checkpoint* checkpoint,
                               const std::vector<std::uint64_t>& query,
                               const std::vector<std::uint64_t>& target) {
    return wide_distance(query, target, checkpoint);
}

}  // namespace kelvro::osa
