// Affine-gap tracebacks under a substitution matrix.  Three full 64-bit
// matrices: H (best score ending at the cell), F (ending in a vertical gap,
// 'D') and E (ending in a horizontal gap, 'I').  The walk decides from the
// values: diagonal first, then a 'D' run, then an 'I' run; inside a run,
// equality with the extension keeps the walk in the gap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "farrar/aligned_buffer.hpp"
#include "traceback/matrix_traceback.hpp"

namespace kelvro {

namespace {

using Cell = std::int64_t;

// Minus infinity is the lowest int64 and is never added to.  The entry points
// refuse a pair whose score bound does not fit in 64 bits, so every finite
// value is the exact score of a partial alignment and none is mistaken for
// minus infinity.
constexpr Cell kMinusInfinity = std::numeric_limits<Cell>::min();
constexpr bool is_minus_infinity(Cell x) { return x == kMinusInfinity; }

// x + step, or minus infinity when x is minus infinity.
inline Cell step_from(Cell x, Cell step) {
    return is_minus_infinity(x) ? kMinusInfinity : x + step;
}

struct AffineMatrices {
    std::unique_ptr<Cell[]> storage;
    Cell* h = nullptr;
    Cell* f = nullptr;
    Cell* e = nullptr;
    std::size_t columns = 0;
    std::size_t at(std::size_t i, std::size_t j) const { return i * columns + j; }
};

AffineMatrices allocate(std::size_t m, std::size_t n) {
    if (m == SIZE_MAX || n == SIZE_MAX) throw std::bad_alloc();
    const std::size_t cells = checked_product(m + 1, n + 1);
    checked_product(checked_product(cells, 3), sizeof(Cell));
    AffineMatrices a;
    a.storage = std::make_unique_for_overwrite<Cell[]>(cells * 3);
    a.h = a.storage.get();
    a.f = a.h + cells;
    a.e = a.f + cells;
    a.columns = n + 1;
    return a;
}

template <bool Local>
MatrixTraceResult affine_traceback(const std::uint8_t* query, std::size_t m,
                                   const std::uint8_t* target, std::size_t n, Cell gap_open,
                                   const std::int8_t* matrix, std::uint64_t stride,
                                   Cell gap_extend) {
    MatrixTraceResult path;
    if (Local && (m == 0 || n == 0)) return path;
    AffineMatrices a = allocate(m, n);
    Cell* const H = a.h;
    Cell* const F = a.f;
    Cell* const E = a.e;
    const std::size_t w = a.columns;

    // Boundaries.  Local: H is 0 there.  Global: a gap run along row 0 / down
    // column 0.  The other gap state of a boundary cell is minus infinity.
    H[0] = 0;
    F[0] = E[0] = kMinusInfinity;
    for (std::size_t j = 1; j <= n; ++j) {
        H[j] = Local ? Cell(0) : (j == 1 ? gap_open : H[j - 1] + gap_extend);
        E[j] = Local ? kMinusInfinity : H[j];
        F[j] = kMinusInfinity;
    }
    for (std::size_t i = 1; i <= m; ++i) {
        const std::size_t c = i * w;
        H[c] = Local ? Cell(0) : (i == 1 ? gap_open : H[c - w] + gap_extend);
        F[c] = Local ? kMinusInfinity : H[c];
        E[c] = kMinusInfinity;
    }

    Cell best = 0;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const std::int8_t* scores = matrix + static_cast<std::size_t>(query[i - 1]) * stride;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t c = i * w + j;
            const Cell f = std::max(step_from(F[c - w], gap_extend), step_from(H[c - w], gap_open));
            const Cell e = std::max(step_from(E[c - 1], gap_extend), step_from(H[c - 1], gap_open));
            const Cell diag = step_from(H[c - w - 1], Cell(scores[target[j - 1]]));
            Cell h = std::max(std::max(f, e), diag);
            if constexpr (Local) {
                h = std::max(h, Cell(0));
                if (h > best) {
                    best = h;
                    best_i = i;
                    best_j = j;
                }
            }
            F[c] = f;
            E[c] = e;
            H[c] = h;
        }
    }
    if constexpr (!Local) {
        best_i = m;
        best_j = n;
        best = H[m * w + n];
    }

    std::size_t i = best_i, j = best_j;
    path.operations.reserve(i + j);
    while (i != 0 || j != 0) {
        const Cell h = H[i * w + j];
        if (Local && h <= 0) break;
        if (i >= 1 && j >= 1 && !is_minus_infinity(H[(i - 1) * w + j - 1]) &&
            h == H[(i - 1) * w + j - 1] +
                     Cell(matrix[static_cast<std::size_t>(query[i - 1]) * stride +
                                 target[j - 1]])) {
            path.operations.push_back(query[i - 1] == target[j - 1] ? '=' : 'X');
            --i;
            --j;
        } else if (i >= 1 && h == F[i * w + j]) {
            std::size_t r = i;
            for (;;) {
                path.operations.push_back('D');
                if (r >= 2 && F[r * w + j] == step_from(F[(r - 1) * w + j], gap_extend)) {
                    --r;
                    continue;
                }
                break;
            }
            i = r - 1;
        } else if (j >= 1 && h == E[i * w + j]) {
            std::size_t c = j;
            for (;;) {
                path.operations.push_back('I');
                if (c >= 2 && E[i * w + c] == step_from(E[i * w + c - 1], gap_extend)) {
                    --c;
                    continue;
                }
                break;
            }
            j = c - 1;
        } else {
            break;  // not reached for matrices filled as above
        }
    }
    std::reverse(path.operations.begin(), path.operations.end());
    path.score = best;
    path.query_start = Local ? i : 0;
    path.query_end = best_i;
    path.target_start = Local ? j : 0;
    path.target_end = best_j;
    return path;
}

}  // namespace

MatrixTraceResult matrix_local_affine_traceback(const std::uint8_t* query, std::size_t qlen,
                                                const std::uint8_t* target, std::size_t tlen,
                                                std::int64_t gap_open, const std::int8_t* matrix,
                                                std::uint64_t stride, std::int64_t gap_extend) {
    return affine_traceback<true>(query, qlen, target, tlen, gap_open, matrix, stride,
                                  gap_extend);
}

MatrixTraceResult matrix_global_affine_traceback(const std::uint8_t* query, std::size_t qlen,
                                                 const std::uint8_t* target, std::size_t tlen,
                                                 std::int64_t gap_open,
                                                 const std::int8_t* matrix, std::uint64_t stride,
                                                 std::int64_t gap_extend) {
    return affine_traceback<false>(query, qlen, target, tlen, gap_open, matrix, stride,
                                   gap_extend);
}

}  // namespace kelvro
