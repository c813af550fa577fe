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
// wraps either way, and the chains of cells need no narrow register
// arithmetic.
template <class Cell>
using Work = std::conditional_t<(sizeof(Cell) < 4), std::int32_t, Cell>;

// The table form of token_rows (traceback/substitution_rows.hpp): the score
// read from a pair of them by the comparison, the form the global affine
// recurrence runs fastest with (a select cost its pairs of 13 tokens up to
// 1.1x, a branch its batches of varied targets more: a branch on the
// comparison pays only where the same pair comes again and again, whose
// outcomes the predictor learns).
template <class W, class Tok>
auto table_token_rows(const Tok* query, const Tok* target, W match, W mismatch) {
    return [=](std::size_t i) {
        const Tok q = query[i];
        return [q, target, pick = std::array<W, 2>{mismatch, match}](std::size_t j) {
            return pick[q == target[j]];
        };
    };
}

// One cell of the linear recurrence from the cell above, the diagonal, the
// cell to the left and the pair's score; Local floors it at 0.
template <bool Local, class W>
inline W linear_cell(W above, W diag, W left, W score, W gap) {
    W up = wrap_add(above, gap);
    if constexpr (Local) up = up < 0 ? W(0) : up;
    const W sub = wrap_add(diag, score);
    const W hv = up > sub ? up : sub;
    const W from_left = wrap_add(left, gap);
    return hv > from_left ? hv : from_left;
}

// Rows first .. stop - 1 of the linear recurrence over the row of cells h
// (h[0] the border, which Local keeps at 0 and the global form at gap * i),
// raising `best_io` (Local): a block of run_row_blocks.  Two rows run side
// by side, the second one cell behind the first, whose cell above it the
// first has just computed: the chains of cells to the left of the two rows
// overlap, and one pass over the row of cells serves two rows.
template <bool Local, class W, class RowScores>
[[gnu::always_inline]] inline void linear_block(W* h, std::size_t n, std::size_t first,
                                                std::size_t stop, W gap, RowScores& row_scores,
                                                W& best_io) {
    W best = best_io;
    auto keep = [&](W v) {
        if constexpr (Local) best = v > best ? v : best;
    };
    std::size_t i = first;
    for (; i + 1 < stop; i += 2) {
        const auto score0 = row_scores(i - 1);
        const auto score1 = row_scores(i);
        // Row i at column j, row i + 1 at column j - 1.
        W diag0 = h[0];                                     // H[i-1][j-1]
        W left0 = Local ? W(0) : wrap_add(diag0, gap);      // H[i][j-1]
        W diag1 = left0;                                    // H[i][j-2]
        W left1 = Local ? W(0) : wrap_add(left0, gap);      // H[i+1][j-2]
        h[0] = left1;
        W v0 = linear_cell<Local>(h[1], diag0, left0, static_cast<W>(score0(0)), gap);
        diag0 = h[1];
        left0 = v0;
        keep(v0);
        for (std::size_t j = 2; j <= n; ++j) {
            const W above = h[j];
            const W next0 = linear_cell<Local>(above, diag0, left0, static_cast<W>(score0(j - 1)),
                                               gap);
            const W v1 = linear_cell<Local>(left0, diag1, left1, static_cast<W>(score1(j - 2)),
                                            gap);
            h[j - 1] = v1;
            diag1 = left0;
            left1 = v1;
            diag0 = above;
            left0 = next0;
            keep(next0);
            keep(v1);
        }
        const W last = linear_cell<Local>(left0, diag1, left1, static_cast<W>(score1(n - 1)), gap);
        h[n] = last;
        keep(last);
    }
    if (i < stop) {
        const auto score = row_scores(i - 1);
        W diag = h[0];                                   // H[i-1][0]
        W left = Local ? W(0) : wrap_add(diag, gap);     // H[i][0]
        h[0] = left;
        for (std::size_t j = 1; j <= n; ++j) {
            const W above = h[j];
            const W v = linear_cell<Local>(above, diag, left, static_cast<W>(score(j - 1)), gap);
            h[j] = v;
            diag = above;
            left = v;
            keep(v);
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
        linear_block<true>(row.data(), n, from, to, Work<Cell>(gap), row_scores, best);
        return false;
    });
    return static_cast<std::int64_t>(best);
}

// Global (Needleman-Wunsch) score with a linear gap: H[m][n].
template <class Cell, class RowScores>
std::int64_t global_linear_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                                Checkpoint* checkpoint = nullptr) {
    if (n == 0) return static_cast<std::int64_t>(gap) * static_cast<std::int64_t>(m);
    std::vector<Work<Cell>> row(n + 1, 0);
    Work<Cell>* h = row.data();
    const Work<Cell> g = gap;
    for (std::size_t j = 1; j <= n; ++j) h[j] = wrap_add(h[j - 1], g);
    Work<Cell> no_best = 0;
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        linear_block<false>(h, n, from, to, g, row_scores, no_best);
        return false;
    });
    return static_cast<std::int64_t>(h[n]);
}

template <class Cell, class Tok>
std::int64_t local_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                 std::size_t n, Cell match, Cell mismatch, Cell gap,
                                 Checkpoint* checkpoint = nullptr) {
    return local_linear_rows<Cell>(
        m, n, gap, token_rows<Work<Cell>>(query, target, match, mismatch), checkpoint);
}

template <class Cell, class Tok>
std::int64_t global_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, Cell match, Cell mismatch, Cell gap,
                                  Checkpoint* checkpoint = nullptr) {
    return global_linear_rows<Cell>(
        m, n, gap, token_rows<Work<Cell>>(query, target, match, mismatch), checkpoint);
}

}  // namespace kelvro::backend_generic
