// Scalar linear-gap score kernels of the generic backend: one template over
// the token type and the signed cell type, one rolling row of cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/checkpoint.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::backend_generic {

// Two's complement addition at the cell width (wraps, never undefined).
template <class Cell>
inline Cell wrap_add(Cell a, Cell b) {
    using U = std::make_unsigned_t<Cell>;
    return static_cast<Cell>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

// The row of cells of a pass: on the stack for a short target (a
// stream of short pairs allocates nothing), else on the heap.
template <class Cell, std::size_t kStack = 64>
class ShortRow {
public:
    explicit ShortRow(std::size_t cells) {
        if (cells > kStack) heap_.resize(cells);
    }
    Cell* data() { return heap_.empty() ? stack_ : heap_.data(); }

private:
    Cell stack_[kStack];
    std::vector<Cell> heap_;
};

// The kernels below run over rows of substitution scores
// (traceback/substitution_rows.hpp): row_scores(i) gives, for query position
// i, a callable sub(j) -> Cell scoring it against target position j.  The
// checkpoint (when given) is reached between blocks of rows of a long pair.

// Rows first .. stop - 1 of local_linear_rows over the row of cells h,
// raising `best_io`: a block of run_row_blocks.
template <class Cell, class RowScores>
[[gnu::always_inline]] inline void local_linear_block(Cell* h, std::size_t n, std::size_t first,
                                                      std::size_t stop, Cell gap,
                                                      RowScores& row_scores, Cell& best_io) {
    Cell best = best_io;
    for (std::size_t i = first; i < stop; ++i) {
        const auto score = row_scores(i - 1);
        Cell diag = 0;  // H[i-1][0]
        Cell left = 0;  // H[i][0]
        for (std::size_t j = 1; j <= n; ++j) {
            const Cell above = h[j];
            Cell up = wrap_add(above, gap);
            if (up < 0) up = 0;
            const Cell sub = wrap_add(diag, score(j - 1));
            const Cell hv = up > sub ? up : sub;
            const Cell from_left = wrap_add(left, gap);
            const Cell v = hv > from_left ? hv : from_left;
            h[j] = v;
            diag = above;
            left = v;
            if (v > best) best = v;
        }
    }
    best_io = best;
}

// Best local (Smith-Waterman) score with a linear gap; cells never drop
// below 0, and a gap may start at the matrix edge.  One row of cells: before
// cell j is written it still holds the previous query row's value, and the
// previous row's cell j - 1 is kept aside as the diagonal.
// InPlace: a short pass runs in place, out of the blocks' function, over a
// row on the stack and a copy of the row scores (measured on pairs of 40 to
// 64 tokens: the blocks' function spilled the match score of its inner
// loop); batches keep the blocks' function, which their pairs ran faster in.
template <class Cell, bool InPlace = false, class RowScores>
std::int64_t local_linear_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                               Checkpoint* checkpoint = nullptr) {
    if (m == 0 || n == 0) return 0;
    Cell best = 0;
    if constexpr (InPlace) {
        if (!checkpoint || !RowPieces::long_loop(n, m)) {
            ShortRow<Cell, 256> row(n + 1);
            Cell* h = row.data();
            for (std::size_t j = 0; j <= n; ++j) h[j] = 0;
            std::remove_cvref_t<RowScores> scores = row_scores;
            local_linear_block<Cell>(h, n, 1, m + 1, gap, scores, best);
            return static_cast<std::int64_t>(best);
        }
    }
    std::vector<Cell> row(n + 1, Cell(0));
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        local_linear_block<Cell>(row.data(), n, from, to, gap, row_scores, best);
        return false;
    });
    return static_cast<std::int64_t>(best);
}

// Rows first .. stop - 1 of global_linear_rows over the row of cells h: a
// block of run_row_blocks.
template <class Cell, class RowScores>
[[gnu::always_inline]] inline void global_linear_block(Cell* h, std::size_t n, std::size_t first,
                                                       std::size_t stop, Cell gap,
                                                       RowScores& row_scores) {
    for (std::size_t i = first; i < stop; ++i) {
        const auto score = row_scores(i - 1);
        Cell diag = h[0];  // H[i-1][0]
        Cell left = wrap_add(diag, gap);  // H[i][0] = gap * i
        h[0] = left;
        for (std::size_t j = 1; j <= n; ++j) {
            const Cell above = h[j];
            const Cell up = wrap_add(above, gap);
            const Cell sub = wrap_add(diag, score(j - 1));
            const Cell hv = up > sub ? up : sub;
            const Cell from_left = wrap_add(left, gap);
            const Cell v = hv > from_left ? hv : from_left;
            h[j] = v;
            diag = above;
            left = v;
        }
    }
}

// Global (Needleman-Wunsch) score with a linear gap: H[m][n].
template <class Cell, class RowScores>
std::int64_t global_linear_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                                Checkpoint* checkpoint = nullptr) {
    ShortRow<Cell> row(n + 1);
    Cell* h = row.data();
    h[0] = 0;
    for (std::size_t j = 1; j <= n; ++j) h[j] = wrap_add(h[j - 1], gap);
    // A short pass in place, out of the blocks' function (measured: a
    // quarter of the time of a batch of 8-token global pairs went there).
    if (!checkpoint || !RowPieces::long_loop(n, m)) {
        std::remove_cvref_t<RowScores> scores = row_scores;  // not reloaded every row
        global_linear_block<Cell>(h, n, 1, m + 1, gap, scores);
        return static_cast<std::int64_t>(h[n]);
    }
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        global_linear_block<Cell>(h, n, from, to, gap, row_scores);
        return false;
    });
    return static_cast<std::int64_t>(h[n]);
}

// The cells from which a pair of a batch is scored on a branch too: random
// DNA pairs of 200 x 200 tokens and more run 1.09x quicker on it, of 100 x
// 100 alike, of 50 x 50 1.28x slower.
inline constexpr std::size_t kBranchPairCells = 128 * 128;

// Branch: the score of a cell on a branch (branch_token_rows) and a short
// pass in place, for a pair scored on its own; else on a select, for the
// pairs of a batch, except a long one (kBranchPairCells).
template <class Cell, bool Branch = false, class Tok>
std::int64_t local_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                 std::size_t n, Cell match, Cell mismatch, Cell gap,
                                 Checkpoint* checkpoint = nullptr) {
    if (Branch || (n != 0 && m >= kBranchPairCells / n))
        return local_linear_rows<Cell, true>(
            m, n, gap, branch_token_rows(query, target, match, mismatch), checkpoint);
    return local_linear_rows<Cell>(m, n, gap, token_rows(query, target, match, mismatch),
                                   checkpoint);
}

template <class Cell, class Tok>
std::int64_t global_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, Cell match, Cell mismatch, Cell gap,
                                  Checkpoint* checkpoint = nullptr) {
    return global_linear_rows<Cell>(m, n, gap, token_rows(query, target, match, mismatch),
                                    checkpoint);
}

}  // namespace kelvro::backend_generic
