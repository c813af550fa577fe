/*
 * Measures the Indel distance of one pair, choosing the road by symbol width and query length.
 * Byte queries of up to 64 symbols run in one word with a table on the stack; longer ones use a
 * ByteMatchTable and heap scratch. The 16, 32 and 64-bit token forms share wide_distance, which
 * looks symbols up through hashed masks. The checkpoint reaches the multi-word and hashed kernels,
 * not the one-word road.
 */
#include "metrics/indel.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::indel {

namespace {

template <class T>
std::int64_t wide_distance(const std::vector<T>& query, const std::vector<T>& target,
                           Checkpoint* checkpoint) {
    const std::uint64_t m = query.size();
    // Also ends the swapped call below: 3 symbols against none come back as 0 against 3 and give
    // 3.
    if (m == 0) return static_cast<std::int64_t>(target.size());
    // The distance is symmetric: the table of the shorter side.
    if (m > target.size()) return wide_distance(target, query, checkpoint);
    const SymbolMasks masks(query.data(), m);
    std::vector<std::uint64_t> s;
    return static_cast<std::int64_t>(
        indel_hashed(masks, m, target.data(), target.size(), s, checkpoint));
}

}  // namespace

// m must be at most 64, one bit per query position; indel_bytes checks this before calling.
std::uint64_t indel_single_word(const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n) {
    if (m == 0) return n;
    if (n == 0) return m;
    // Left uninitialised, so the fill has to come before the run.
    std::uint64_t table[256];
    metrics::fill_pair_match_table(table, query, m, target, n);
    return indel_word_run([&table](std::uint8_t c) { return table[c]; }, m, target, n);
}

std::uint64_t indel_bytes(const std::uint8_t* query, std::uint64_t m, const std::uint8_t* target,
                          std::uint64_t n, Checkpoint* checkpoint) {
    // Takes the empty query too, so the table below is built for at least 65 bytes.
    if (m <= 64) return indel_single_word(query, m, target, n);
    if (n == 0) return m;
    const metrics::ByteMatchTable table(query, m);
    // Sized from the table's block count, hence built after it.
    std::vector<std::uint64_t> s(static_cast<std::size_t>(indel_scratch_words(table.blocks())));
    return indel_with_match_table(table, m, target, n, s.data(), checkpoint);
}

std::int64_t indel_distance_u8(Checkpoint* checkpoint, const std::vector<std::uint8_t>& query,
                               const std::vector<std::uint8_t>& target) {
    return static_cast<std::int64_t>(
        indel_bytes(query.data(), query.size(), target.data(), target.size(), checkpoint));
}
std::int64_t indel_distance_u16(Checkpoint* checkpoint, const std::vector<std::uint16_t>& query,
                                const std::vector<std::uint16_t>& target) {
    return wide_distance(query, target, checkpoint);
}
std::int64_t indel_distance_u32(Checkpoint* checkpoint, const std::vector<std::uint32_t>& query,
                                const std::vector<std::uint32_t>& target) {
    return wide_distance(query, target, checkpoint);
}
std::int64_t indel_distance_u64(Checkpoint* checkpoint, const std::vector<std::uint64_t>& query,
                                const std::vector<std::uint64_t>& target) {
    return wide_distance(query, target, checkpoint);
}

}  // namespace kelvro::indel
