// Linear-gap tracebacks under a substitution matrix.  The fill keeps two
// rolling 64-bit score rows and a full matrix of TraceMove bytes; the walk is
// the shared linear walk.
//
// Ties: the diagonal first, the vertical only when strictly greater, then the
// horizontal only when strictly greater than the value taken.  Local cells of
// 0 or less are stop cells; the local end cell is the first strict maximum in
// query-major order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "farrar/aligned_buffer.hpp"
#include "traceback/linear_traceback.hpp"
#include "traceback/matrix_traceback.hpp"

namespace kelvro {

namespace {

template <bool Local>
linear_trace::LinearFill matrix_linear_fill(const std::uint8_t* query, std::size_t m,
                                            const std::uint8_t* target, std::size_t n,
                                            std::int64_t gap, const std::int8_t* matrix,
                                            std::uint64_t stride) {
    using Cell = std::int64_t;
    linear_trace::LinearFill out;
    out.columns = n + 1;
    if (m == SIZE_MAX || n == SIZE_MAX) throw std::bad_alloc();
    out.moves = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m + 1, n + 1));
    std::uint8_t* moves = out.moves.get();
    std::unique_ptr<Cell[]> rows =
        std::make_unique_for_overwrite<Cell[]>(checked_product(2, n + 1));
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
    for (std::size_t i = 1; i <= m; ++i) {
        std::uint8_t* row_moves = moves + i * (n + 1);
        const std::int8_t* scores = matrix + static_cast<std::size_t>(query[i - 1]) * stride;
        cur[0] = Local ? Cell(0) : cell_add(prev[0], gap);
        row_moves[0] = Local ? kTraceStop : kTraceVertical;
        Cell left = cur[0];
        for (std::size_t j = 1; j <= n; ++j) {
            const Cell diag = cell_add(prev[j - 1], Cell(scores[target[j - 1]]));
            const Cell up = cell_add(prev[j], gap);
            const Cell from_left = cell_add(left, gap);
            // Branch-free choice: the comparisons are data-dependent.
            Cell value = up > diag ? up : diag;
            std::uint8_t move = up > diag ? kTraceVertical : kTraceDiagonal;
            move = from_left > value ? std::uint8_t(kTraceHorizontal) : move;
            value = from_left > value ? from_left : value;
            if constexpr (Local) {
                move = value <= 0 ? std::uint8_t(kTraceStop) : move;
                value = value <= 0 ? Cell(0) : value;
                if (value > best) {
                    best = value;
                    best_i = i;
                    best_j = j;
                }
            }
            cur[j] = value;
            left = value;
            row_moves[j] = move;
        }
        std::swap(prev, cur);
    }
    if constexpr (Local) {
        out.end_i = best_i;
        out.end_j = best_j;
        out.score = best;
    } else {
        out.end_i = m;
        out.end_j = n;
        out.score = prev[n];
    }
    return out;
}

template <bool Local>
MatrixTraceResult matrix_linear_traceback(const std::uint8_t* query, std::size_t qlen,
                                          const std::uint8_t* target, std::size_t tlen,
                                          std::int64_t gap, const std::int8_t* matrix,
                                          std::uint64_t stride) {
    MatrixTraceResult path;
    if (Local && (qlen == 0 || tlen == 0)) return path;
    const linear_trace::LinearFill f =
        matrix_linear_fill<Local>(query, qlen, target, tlen, gap, matrix, stride);
    path.operations.reserve(f.end_i + f.end_j);
    const auto [i0, j0] = linear_trace::walk(
        f, query, target, [&](char op) { path.operations.push_back(op); });
    std::reverse(path.operations.begin(), path.operations.end());
    path.score = f.score;
    path.query_start = i0;
    path.query_end = f.end_i;
    path.target_start = j0;
    path.target_end = f.end_j;
    return path;
}

}  // namespace

MatrixTraceResult matrix_local_traceback(const std::uint8_t* query, std::size_t qlen,
                                         const std::uint8_t* target, std::size_t tlen,
                                         std::int64_t gap, const std::int8_t* matrix,
                                         std::uint64_t stride) {
    return matrix_linear_traceback<true>(query, qlen, target, tlen, gap, matrix, stride);
}

MatrixTraceResult matrix_global_traceback(const std::uint8_t* query, std::size_t qlen,
                                          const std::uint8_t* target, std::size_t tlen,
                                          std::int64_t gap, const std::int8_t* matrix,
                                          std::uint64_t stride) {
    return matrix_linear_traceback<false>(query, qlen, target, tlen, gap, matrix, stride);
}

}  // namespace kelvro
