// When a CIGAR pass keeps checkpoint rows instead of its whole matrix, and
// how far apart it keeps them: shared by the affine and the local linear
// engines, so that one cap holds for every pass of them.
#pragma once

#include <cmath>
#include <cstdint>

namespace kelvro::checkpoints {

// Above this many move or flag bytes (one per cell) a pass keeps checkpoint
// rows and recomputes blocks of rows from them; its text is the same.
inline constexpr std::uint64_t kFullPassCells = std::uint64_t{1} << 26;

// Whether the (rows + 1) x (cols + 1) cells of a matrix exceed kFullPassCells.
inline bool beyond_full_pass(std::uint64_t rows, std::uint64_t cols) {
    std::uint64_t r, c, cells;
    if (__builtin_add_overflow(rows, 1, &r) || __builtin_add_overflow(cols, 1, &c) ||
        __builtin_mul_overflow(r, c, &cells))
        return true;
    return cells > kFullPassCells;
}

// The rows between two checkpoints that balance the checkpoints, rows / K
// rows of `kept_bytes` per column, against the one byte per cell of a block
// of K rows: the sum is smallest at K = sqrt(rows x kept_bytes), rounded up.
inline std::uint64_t balanced_interval(std::uint64_t rows, std::uint64_t kept_bytes) {
    return static_cast<std::uint64_t>(
        std::ceil(std::sqrt(static_cast<double>(rows) * static_cast<double>(kept_bytes))));
}

}  // namespace kelvro::checkpoints
