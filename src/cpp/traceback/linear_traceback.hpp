// Linear-gap alignment with a full matrix of TraceMove bytes and two rolling
// score rows: local (Smith-Waterman) and global (Needleman-Wunsch).  One
// template over the cell type and the token type serves the 8-bit channel
// members of _varnel and the token-width members of _generic.
//
// Ties: the diagonal is taken first, the vertical replaces it only when
// strictly greater, then the horizontal only when strictly greater than the
// value taken.  Local cells whose value is 0 or less are stop cells; the
// local end cell is the first strict maximum in query-major order.
//
// A fill given a checkpoint reaches it between pieces of rows of a long
// matrix (RowPieces, core/checkpoint.hpp): a signal handler that raises
// there stops the fill, and everything it holds is released by unwinding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/checkpoint.hpp"
#include "core/cigar_text.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/substitution_rows.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

namespace linear_trace {

// The filled move matrix of one call, with its end cell and score.
struct LinearFill {
    std::unique_ptr<std::uint8_t[]> moves;
    std::size_t columns = 0;  // n + 1
    std::size_t end_i = 0;
    std::size_t end_j = 0;
    std::int64_t score = 0;
    std::uint8_t move(std::size_t i, std::size_t j) const { return moves[i * columns + j]; }
};

// One row of the fill: cur[1 .. last] from the row above, prev[0 .. last],
// and cur[0], which the caller has set; with Moves, the move of column j to
// row_moves[j].  sub(j) scores the row's query position against target
// position j.  Returns the row's largest value (local fills; 0 otherwise).
template <bool Local, bool Moves, class Cell, class Sub>
inline Cell fill_row(const Cell* prev, Cell* cur, std::uint8_t* row_moves, std::size_t last,
                     Cell gap, const Sub& sub) {
    Cell left = cur[0];
    Cell row_best = 0;
    for (std::size_t j = 1; j <= last; ++j) {
        const Cell diag = cell_add(prev[j - 1], sub(j - 1));
        const Cell up = cell_add(prev[j], gap);
        const Cell from_left = cell_add(left, gap);
        Cell value = up > diag ? up : diag;
        std::uint8_t move = up > diag ? kTraceVertical : kTraceDiagonal;
        move = from_left > value ? std::uint8_t(kTraceHorizontal) : move;
        value = from_left > value ? from_left : value;
        if constexpr (Local) {
            move = value <= 0 ? std::uint8_t(kTraceStop) : move;
            value = value <= 0 ? Cell(0) : value;
            row_best = value > row_best ? value : row_best;
        }
        cur[j] = value;
        left = value;
        if constexpr (Moves) row_moves[j] = move;
    }
    return row_best;
}

// The first column of row `cur` (columns 1 .. n) that holds `value`.
template <class Cell>
inline std::size_t first_column_of(const Cell* cur, std::size_t n, Cell value) {
    std::size_t j = 1;
    while (j < n && cur[j] != value) ++j;
    return j;
}

// The fill over rows of substitution scores: row_scores(i) gives, for query
// position i, a callable sub(j) -> Cell scoring it against target position j.
// The checkpoint (when given) is reached between pieces of rows.
template <bool Local, class Cell, class RowScores>
LinearFill fill_rows(std::size_t m, std::size_t n, Cell gap, RowScores&& row_scores,
                     Checkpoint* checkpoint = nullptr) {
    LinearFill out;
    out.columns = n + 1;
    if (m == SIZE_MAX || n == SIZE_MAX) throw std::bad_alloc();
    const std::size_t cells = checked_product(m + 1, n + 1);
    out.moves = std::make_unique_for_overwrite<std::uint8_t[]>(cells);
    std::uint8_t* const moves = out.moves.get();
    std::unique_ptr<Cell[]> rows = std::make_unique_for_overwrite<Cell[]>(
        checked_product(2, n + 1));
    Cell* prev = rows.get();
    Cell* cur = prev + (n + 1);

    prev[0] = 0;
    moves[0] = kTraceStop;
    for (std::size_t j = 1; j <= n; ++j) {
        prev[j] = Local ? Cell(0) : cell_add(prev[j - 1], gap);
        moves[j] = Local ? kTraceStop : kTraceHorizontal;
    }
    Cell best = 0;
    std::size_t best_i = 0, best_j = 0;
    RowPieces pieces(checkpoint, n, m);
    for (std::size_t i = 1; i <= m; ++i) {
        std::uint8_t* row_moves = moves + i * (n + 1);
        cur[0] = Local ? Cell(0) : cell_add(prev[0], gap);
        row_moves[0] = Local ? kTraceStop : kTraceVertical;
        const Cell row_best =
            fill_row<Local, true>(prev, cur, row_moves, n, gap, row_scores(i - 1));
        if constexpr (Local) {
            // First strict maximum of the row, only when the row beats the best.
            if (row_best > best) {
                best = row_best;
                best_i = i;
                best_j = first_column_of(cur, n, row_best);
            }
        }
        std::swap(prev, cur);
        pieces.row_done();
    }
    out.end_i = Local ? best_i : m;
    out.end_j = Local ? best_j : n;
    out.score = static_cast<std::int64_t>(Local ? best : prev[n]);
    return out;
}

// Pairs of up to this many cells take the score on a branch of the
// comparison, longer ones on a select: the predictor learns the branch of
// a short pair that comes again, while a long pair of unrelated tokens
// misses it at every other cell.
inline constexpr std::size_t kBranchFillCells = 4096;

template <bool Local, class Cell, class Tok>
LinearFill fill(const Tok* query, std::size_t m, const Tok* target, std::size_t n, Cell match,
                Cell mismatch, Cell gap, Checkpoint* checkpoint = nullptr) {
    if (m <= kBranchFillCells / (n + 1))
        return fill_rows<Local, Cell>(m, n, gap,
                                      branch_token_rows(query, target, match, mismatch),
                                      checkpoint);
    return fill_rows<Local, Cell>(m, n, gap, token_rows(query, target, match, mismatch),
                                  checkpoint);
}

// Walk the moves of a fill (anything with end_i, end_j, score and
// move(i, j)) back from the end cell; `emit` receives the letters end first.
// Returns the cell at which the walk stopped.
template <class Fill, class Tok, class Emit>
std::pair<std::size_t, std::size_t> walk(const Fill& f, const Tok* query, const Tok* target,
                                         Emit&& emit) {
    std::size_t i = f.end_i, j = f.end_j;
    for (;;) {
        switch (f.move(i, j)) {
            case kTraceDiagonal:
                emit(query[i - 1] == target[j - 1] ? '=' : 'X');
                --i;
                --j;
                break;
            case kTraceVertical:
                emit('D');
                --i;
                break;
            case kTraceHorizontal:
                emit('I');
                --j;
                break;
            default:
                return {i, j};
        }
    }
}

// Score, spans and operations of the filled alignment.
template <class Fill, class Tok>
TracePath path_of(const Fill& f, const Tok* query, const Tok* target) {
    TracePath path;
    path.operations.reserve(f.end_i + f.end_j);
    const auto [i0, j0] = walk(f, query, target, [&](char op) { path.operations.push_back(op); });
    std::reverse(path.operations.begin(), path.operations.end());
    path.score = f.score;
    path.query_start = i0;
    path.query_end = f.end_i;
    path.target_start = j0;
    path.target_end = f.end_j;
    return path;
}

// CIGAR text of the filled alignment, built from runs.
template <class Fill, class Tok>
std::string cigar_of(const Fill& f, const Tok* query, const Tok* target) {
    CigarRuns runs = make_cigar_runs();
    walk(f, query, target, [&](char op) { push_op(runs, op); });
    return cigar_from_runs(runs);
}

}  // namespace linear_trace

// Score, spans and operations of the optimal linear-gap alignment; the
// checkpoint (when given) is reached within a long fill.
template <bool Local, class Cell, class Tok>
TracePath linear_traceback(const Tok* query, std::size_t m, const Tok* target, std::size_t n,
                           Cell match, Cell mismatch, Cell gap, Checkpoint* checkpoint = nullptr) {
    return linear_trace::path_of(
        linear_trace::fill<Local>(query, m, target, n, match, mismatch, gap, checkpoint), query,
        target);
}

}  // namespace kelvro
