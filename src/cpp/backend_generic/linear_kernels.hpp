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

// The kernels below run over rows of substitution scores
// (traceback/substitution_rows.hpp): row_scores(i) gives, for query position
// i, a callable sub(j) -> Cell scoring it against target position j.  The
// checkpoint (when given) is reached every piece of rows of a long pair.

// Best local (Smith-Waterman) score with a linear gap; cells never drop
// below 0, and a gap may start at the matrix edge.  One row of cells: before
// cell j is written it still holds the previous query row's value, and the
// previous row's cell j - 1 is kept aside as the diagonal.
template <class Cell, class RowScores>
std::int64_t local_linear_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                               Checkpoint* checkpoint = nullptr) {
    if (m == 0 || n == 0) return 0;
    std::vector<Cell> row(n + 1, Cell(0));
    Cell* h = row.data();
    Cell best = 0;
    RowPieces pieces(checkpoint, n, m);
    for (std::size_t i = 1; i <= m; ++i) {
        pieces.row_done();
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
    return static_cast<std::int64_t>(best);
}

// Global (Needleman-Wunsch) score with a linear gap: H[m][n].
template <class Cell, class RowScores>
std::int64_t global_linear_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                                Checkpoint* checkpoint = nullptr) {
    std::vector<Cell> row(n + 1, Cell(0));
    Cell* h = row.data();
    for (std::size_t j = 1; j <= n; ++j) h[j] = wrap_add(h[j - 1], gap);
    RowPieces pieces(checkpoint, n, m);
    for (std::size_t i = 1; i <= m; ++i) {
        pieces.row_done();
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
    return static_cast<std::int64_t>(h[n]);
}

template <class Cell, class Tok>
std::int64_t local_linear_kernel(const Tok* query, std::size_t m, const Tok* target,
                                 std::size_t n, Cell match, Cell mismatch, Cell gap,
                                 Checkpoint* checkpoint = nullptr) {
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
