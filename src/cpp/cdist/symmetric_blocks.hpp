// Symmetric cdist over the upper triangle, one pair of blocks at a time.
//
// The position order (longest first within blocks of kCdistTargetBlock
// indices) moves no index out of its block.  So the pairs of positions
// a < b with a in block I and b in block J > I fill the whole index block
// (I, J) of the matrix, and the pairs within block I fill its off-diagonal
// cells once each.  A unit of work is a pair of blocks I <= J: the row
// groups of block I are scored against the targets of block J into a
// block-sized scratch (rows by position, columns by index).  In a unit
// (I, J > I) a group's matrix rows are complete once it is scored and go
// out at once, while they are still in the first-level cache, and the
// mirror cells go out column by column once the unit is scored.  A unit
// (I, I) goes out once scored, row by row in index order, each row taking
// the pairs scored by the rows before it from one column of the scratch
// (consecutive rows, consecutive columns).  Every run goes out sequentially
// in index order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cdist/row_compute.hpp"

#if defined(KELVRO_VARNEL)

namespace kelvro {

class SymmetricBlocks {
public:
    // lengths: the rows' lengths in position order; order: the index at
    // each position.
    SymmetricBlocks(std::int32_t scorer, const std::vector<std::uint64_t>& lengths,
                    const std::vector<std::uint64_t>& order);

    std::uint64_t blocks() const { return block_groups_.empty() ? 0 : block_groups_.size() - 1; }
    // Units in order: (0, 0), (0, 1), ..., (0, last), (1, 1), ...; block I's
    // rows are done once its units (I, I) .. (I, last) all are.
    std::uint64_t units() const { return blocks() * (blocks() + 1) / 2; }
    std::pair<std::uint64_t, std::uint64_t> unit(std::uint64_t u) const;
    // Positions first .. end - 1 of block I.
    std::uint64_t block_first(std::uint64_t block) const { return block * kCdistTargetBlock; }
    std::uint64_t block_end(std::uint64_t block) const {
        return std::min(n_, (block + 1) * kCdistTargetBlock);
    }

    // The cells of unit (I, J) and their mirrors (in a unit (I, I), the
    // diagonal cells too), by way of the worker's scratch; its checkpoint
    // may stop the unit half done by throwing.
    void compute(const CdistRowContext& ctx, std::uint64_t I, std::uint64_t J,
                 TileScratch& scratch) const {
        for (std::uint64_t g = block_groups_[I]; g < block_groups_[I + 1]; ++g)
            score_group(ctx, I, J, groups_[g], scratch);
        finish_unit(ctx, I, J, scratch);
    }

private:
    // Row group `group` of block I against block J into the scratch, and
    // when J > I its matrix rows out.
    void score_group(const CdistRowContext& ctx, std::uint64_t I, std::uint64_t J,
                     RowGroup group, TileScratch& scratch) const;
    // The mirror cells of unit (I, J > I) out, or every row of unit (I, I).
    void finish_unit(const CdistRowContext& ctx, std::uint64_t I, std::uint64_t J,
                     TileScratch& scratch) const;

    std::uint64_t n_ = 0;
    std::vector<RowGroup> groups_;            // none across a block's edge
    std::vector<std::uint64_t> block_groups_;  // first group of each block, then the end
    std::vector<std::uint32_t> local_position_;  // per index: its position within its block
    std::vector<std::uint64_t> unit_first_;      // per block I: the number of its unit (I, I)
};

}  // namespace kelvro

#endif
