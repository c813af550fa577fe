// Scalar linear-gap score kernels of the generic backend: one template over
// the token type and the signed cell type, one rolling row of cells.
#pragma once

#include <array>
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

// The kernels below run over rows of substitution scores
// (traceback/substitution_rows.hpp): row_scores(i) gives, for query position
// i, a callable sub(j) -> Cell scoring it against target position j.  The
// checkpoint (when given) is reached between blocks of rows of a long pair.
// Cells of 8 and 16 bits are kept and added as 32-bit integers (Work): the
// width chosen from the score bound keeps every value in range, so nothing
// wraps either way, and narrow register arithmetic costs about a quarter
// more time a cell.
template <class Cell>
using Work = std::conditional_t<(sizeof(Cell) < 4), std::int32_t, Cell>;

// token_rows (traceback/substitution_rows.hpp) in cells of W, the score
// taken on a branch of the comparison: a select there made the cell a
// quarter slower (measured on pairs of 40 DNA and protein tokens), where
// the predicted branch leaves the cell's own values alone on its chain.
template <class W, class Tok>
auto branch_token_rows(const Tok* query, const Tok* target, W match, W mismatch) {
    return [=](std::size_t i) {
        const Tok q = query[i];
        return [q, target, match, mismatch](std::size_t j) -> W {
            if (q == target[j]) {
                asm("");  // a branch, not a select
                return match;
            }
            return mismatch;
        };
    };
}

// The same with the score read from a pair of them by the comparison: the
// form the global affine recurrence runs fastest with (the branch made its
// batches of 32 protein tokens 1.1x slower, the select its pairs of 13).
template <class W, class Tok>
auto table_token_rows(const Tok* query, const Tok* target, W match, W mismatch) {
    return [=](std::size_t i) {
        const Tok q = query[i];
        return [q, target, pick = std::array<W, 2>{mismatch, match}](std::size_t j) {
            return pick[q == target[j]];
        };
    };
}

// Rows first .. stop - 1 of local_linear_rows over the row of cells h,
// raising `best_io`: a block of run_row_blocks.
template <class Cell, class RowScores>
[[gnu::always_inline]] inline void local_linear_block(Work<Cell>* h, std::size_t n,
                                                      std::size_t first, std::size_t stop,
                                                      Work<Cell> gap, RowScores& row_scores,
                                                      Work<Cell>& best_io) {
    using W = Work<Cell>;
    W best = best_io;
    for (std::size_t i = first; i < stop; ++i) {
        const auto score = row_scores(i - 1);
        W diag = 0;  // H[i-1][0]
        W left = 0;  // H[i][0]
        for (std::size_t j = 0; j < n; ++j) {
            const W above = h[j + 1];
            W up = wrap_add(above, gap);
            if (up < 0) up = 0;
            const W sub = wrap_add(diag, static_cast<W>(score(j)));
            const W hv = up > sub ? up : sub;
            const W from_left = wrap_add(left, gap);
            const W v = hv > from_left ? hv : from_left;
            h[j + 1] = v;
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
template <class Cell, class RowScores>
std::int64_t local_linear_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                               Checkpoint* checkpoint = nullptr) {
    if (m == 0 || n == 0) return 0;
    std::vector<Work<Cell>> row(n + 1, 0);
    Work<Cell> best = 0;
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        local_linear_block<Cell>(row.data(), n, from, to, gap, row_scores, best);
        return false;
    });
    return static_cast<std::int64_t>(best);
}

// Rows first .. stop - 1 of global_linear_rows over the row of cells h: a
// block of run_row_blocks.
template <class Cell, class RowScores>
[[gnu::always_inline]] inline void global_linear_block(Work<Cell>* h, std::size_t n,
                                                       std::size_t first, std::size_t stop,
                                                       Work<Cell> gap, RowScores& row_scores) {
    using W = Work<Cell>;
    for (std::size_t i = first; i < stop; ++i) {
        const auto score = row_scores(i - 1);
        W diag = h[0];  // H[i-1][0]
        W left = wrap_add(diag, gap);  // H[i][0] = gap * i
        h[0] = left;
        for (std::size_t j = 1; j <= n; ++j) {
            const W above = h[j];
            const W up = wrap_add(above, gap);
            const W sub = wrap_add(diag, static_cast<W>(score(j - 1)));
            const W hv = up > sub ? up : sub;
            const W from_left = wrap_add(left, gap);
            const W v = hv > from_left ? hv : from_left;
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
    std::vector<Work<Cell>> row(n + 1, 0);
    Work<Cell>* h = row.data();
    const Work<Cell> g = gap;
    for (std::size_t j = 1; j <= n; ++j) h[j] = wrap_add(h[j - 1], g);
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        global_linear_block<Cell>(h, n, from, to, g, row_scores);
        return false;
    });
    return static_cast<std::int64_t>(h[n]);
}

template <class Cell, class Tok>
std::int64_t local_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                 std::size_t n, Cell match, Cell mismatch, Cell gap,
                                 Checkpoint* checkpoint = nullptr) {
    return local_linear_rows<Cell>(
        m, n, gap, branch_token_rows<Work<Cell>>(query, target, match, mismatch), checkpoint);
}

template <class Cell, class Tok>
std::int64_t global_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, Cell match, Cell mismatch, Cell gap,
                                  Checkpoint* checkpoint = nullptr) {
    return global_linear_rows<Cell>(
        m, n, gap, branch_token_rows<Work<Cell>>(query, target, match, mismatch), checkpoint);
}

}  // namespace kelvro::backend_generic
