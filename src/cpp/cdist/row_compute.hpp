// The row computers of the matrix engines, the row groups the engines hand
// out, and cdist's view of one call with its writer of one group of rows.
#pragma once

#include <cstdint>
#include <vector>

#include "cdist/group_tile.hpp"

#if defined(KELVRO_VARNEL)

namespace kelvro {

// Similarities of one query against `count` targets for a similarity id;
// below `cutoff` (when positive) values need only be below the cutoff.
// `longest` is at least the longest of the targets.  The distances on the
// way live in the scratch.
void cdist_similarity_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                          const std::uint8_t* const* targets, const std::uint64_t* lengths,
                          std::uint64_t count, double prefix_weight, double prefix_threshold,
                          double cutoff, std::uint64_t longest, double* out,
                          std::uint64_t prefix_cap, TileScratch& scratch);

// Distances of one query against `count` targets for a distance id.
void cdist_distance_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                        const std::uint8_t* const* targets, const std::uint64_t* lengths,
                        std::uint64_t count, std::int64_t* out);

// Positions first .. first + count - 1 of an engine's row order.
struct RowGroup {
    std::uint64_t first;
    std::uint64_t count;
};

// The row order cut into blocks of consecutive rows that one tile scores
// together, at most max_rows each (lengths: the rows' lengths in order).
std::vector<RowGroup> plan_row_groups(std::int32_t scorer, const std::uint64_t* lengths,
                                      std::uint64_t n, std::uint64_t max_rows = 16);

// Indices 0 .. n - 1 by decreasing length within each block of `block`
// consecutive indices (0: one block); equal lengths keep index order.
std::vector<std::uint64_t> longest_first(const std::vector<std::uint64_t>& lengths,
                                         std::uint64_t block = 0);

// The distinct values of `lengths` (each at most kSimdLengthCap), ascending.
std::vector<std::uint64_t> distinct_lengths(const std::vector<std::uint64_t>& lengths);

// cdist sorts its targets by length within blocks of this many, so that
// the lanes of a chain finish together while each row's writes stay within
// a few cache lines per block.
inline constexpr std::uint64_t kCdistTargetBlock = 256;

// A non-owning view of one cdist call.  Rows are taken in `row_order`
// (longest first) and targets in the target order (longest first within
// blocks); the data and lengths arrays follow those orders.  In symmetric
// mode both are the target order, and the row at position r covers the
// targets at positions after r.
struct CdistRowContext {
    bool symmetric = false;
    std::uint64_t nt = 0;
    bool integer_output = false;
    double* f64 = nullptr;
    std::int64_t* i64 = nullptr;
    // Whether the matrix goes out by non-temporal stores (stream_store.hpp).
    bool stream = false;
    std::int32_t scorer = 0;
    SimilarityParams params;
    const std::uint64_t* row_order = nullptr;
    const std::uint8_t* const* row_data = nullptr;
    const std::uint64_t* row_lengths = nullptr;
    const std::uint8_t* const* target_data = nullptr;
    const std::uint64_t* target_lengths = nullptr;
    // Per target position, its index minus the first index of its block.
    const std::uint64_t* block_columns = nullptr;
};

// Writes every cell of one group of rows (symmetric mode's pairs of blocks
// are symmetric_blocks.hpp's); groups write disjoint cells.
void cdist_compute_rows(const CdistRowContext& ctx, RowGroup group, TileScratch& scratch);

}  // namespace kelvro

#endif
