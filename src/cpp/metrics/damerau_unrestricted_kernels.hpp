// The unrestricted Damerau-Levenshtein recurrence over two sequences of
// symbols compared only for equality (bytes, code units of two str kinds,
// ids, tokens), without their common prefix and suffix, in rows over one
// side with memory linear in the other and no table sized by the alphabet.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/checkpoint.hpp"
#include "metrics/common_affix.hpp"
#include "metrics/damerau_unrestricted_sse.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::damerau {

// D(i, j) is the distance between the first i symbols of a and the first j
// of b.  Besides the three plain terms, its transposition term is
//     D(k - 1, l - 1) + (i - k - 1) + 1 + (j - l - 1)
// with k the last row before i holding b[j] and l the last column before j
// holding a[i] (none when either is 0).  With p = i - k + 1 and
// q = j - l + 1 (both at least 2), the transposition costs p + q - 3, while
// plain edits lead from D(k - 1, l - 1) to (i, j) for max(p, q); so it can
// only win when p or q is 2, and on a match the diagonal term is never
// beaten.  What is left:
//   case A, b[j] = a[i - 1] (k = i - 1): D(i - 2, l - 1) + (j - l);
//   case B, b[j - 1] = a[i] (l = j - 1): D(k - 1, j - 2) + (i - k).
// Case A needs l, the last match of this row; case B needs, per column j,
// k and D(k - 1, j - 2), renewed whenever a row matches b[j]; neither needs
// a table over the symbols.  Rows are stored one cell to the right: R[c + 1]
// = D(r, c), and R[0] is INF, so that "no such column" reads INF; the row
// before row 0 is INF throughout, so that case A never fires in row 1.
//
// Every value is exact below 2^w (w the bits of Cell): INF = m + n + 1 is
// above every distance, and a term built on INF stays below INF + m + n.
// Differences such as D(k - 1, j - 2) - k are kept modulo 2^w and give the
// exact term once i is added back.
//
// rows holds rows_cells(n) cells; m, n >= 1.  A long pair reaches the
// checkpoint (when given) every piece of rows (RowPieces).
template <class Cell>
inline std::uint64_t rows_cells(std::uint64_t n) {
    return metrics::checked_cells(4, n + 2, sizeof(Cell));
}

// The state of one row of run_rows (row i, query symbol x, `above` the one
// of row i - 1) over the rows two back and one back, and case B's entries.
template <class Cell>
struct RowsStep {
    std::uint64_t x, above;
    Cell ci, inf;
    const Cell* two_back;
    const Cell* previous;
    Cell* current;
    Cell* before;
};

// One row of run_rows.  Where a transposition case fires in few cells (a
// large alphabet) its terms are computed in those cells only, behind a
// branch, and the rest of a cell is one add and one min on the row's chain
// (`Sparse`).  Where they fire often (a small alphabet) and the row is too
// long for the predictor to learn its pattern, that branch goes either way
// at random: every cell then computes both terms with selects.
template <bool Sparse, class Cell, class B>
inline void rows_row(const RowsStep<Cell>& r, const B* b, std::uint64_t n) {
    const Cell ci = r.ci;
    Cell left = ci;               // D(i, j - 1)
    Cell diag = r.previous[1];    // D(i - 1, j - 1)
    Cell diag_before = r.inf;     // D(i - 1, j - 2)
    Cell case_a = r.inf;          // D(i - 2, l - 1) - l
    bool matched_before = false;  // b[j - 1] = x, that is l = j - 1
    r.current[1] = ci;
    for (std::uint64_t j = 1; j <= n; ++j) {
        const std::uint64_t y = static_cast<std::uint64_t>(b[j - 1]);
        const bool match = y == r.x;
        const Cell up = r.previous[j + 1];
        Cell v = up + 1;
        const Cell d = diag + (match ? 0 : 1);
        v = d < v ? d : v;
        const bool a_fires = y == r.above;
        if (__builtin_expect(!Sparse || a_fires || matched_before, !Sparse)) {
            const Cell ta = case_a + static_cast<Cell>(j);
            v = a_fires && ta < v ? ta : v;
            const Cell tb = r.before[j] + ci;
            v = matched_before && tb < v ? tb : v;
        }
        v = left + 1 < v ? left + 1 : v;
        r.current[j + 1] = v;
        // The row renews case B's entry of column j and case A's l.
        if (__builtin_expect(match, 0)) {
            r.before[j] = static_cast<Cell>(diag_before - ci);
            case_a = static_cast<Cell>(r.two_back[j] - static_cast<Cell>(j));
        }
        matched_before = match;
        left = v;
        diag_before = diag;
        diag = up;
    }
}

// Rows of at least this many columns take the dense form of rows_row where
// their cases fire in about one cell in seven or more: from there on it
// costs less than the branch (the measured crossover of random text).
inline constexpr std::uint64_t kDenseRowsFrom = 64;

// Upper bounds of how many columns hold a symbol: counts of the columns'
// symbols in 256 buckets (bytes by value, wider symbols by a hash), so that
// a symbol's count is at least its own.
class ColumnCounts {
public:
    template <class B>
    ColumnCounts(const B* b, std::uint64_t n) {
        for (std::uint64_t j = 0; j < n; ++j) ++counts_[bucket(static_cast<std::uint64_t>(b[j]))];
    }
    std::uint64_t operator()(std::uint64_t symbol) const { return counts_[bucket(symbol)]; }

private:
    static std::uint64_t bucket(std::uint64_t s) {
        return s < 256 ? s : (s * 0x9E3779B97F4A7C15ull) >> 56;
    }
    std::uint32_t counts_[256] = {};
};

// The rows of run_rows; dense(x, above) tells whether a row takes the
// dense form of rows_row.
template <class Cell, class A, class B, class Dense>
inline std::uint64_t rows_over(const A* a, std::uint64_t m, const B* b, std::uint64_t n,
                               Cell* rows, Checkpoint* checkpoint, Dense&& dense) {
    RowPieces pieces(checkpoint, n, m);
    const std::uint64_t w = n + 2;
    const Cell inf = static_cast<Cell>(m + n + 1);
    Cell* two_back = rows;       // D(i - 2, .)
    Cell* previous = rows + w;   // D(i - 1, .)
    Cell* current = rows + 2 * w;
    // before[j] = D(k - 1, j - 2) - k for the last row k that matched b[j]
    // (INF while none has).
    Cell* before = rows + 3 * w;
    previous[0] = inf;
    for (std::uint64_t c = 0; c <= n; ++c) {
        two_back[c + 1] = inf;
        previous[c + 1] = static_cast<Cell>(c);
        before[c] = inf;
    }
    two_back[0] = inf;
    current[0] = inf;  // never written: every row keeps it
    for (std::uint64_t i = 1; i <= m; ++i) {
        const std::uint64_t x = static_cast<std::uint64_t>(a[i - 1]);
        // In row 1 the row two back is INF throughout, whatever `above` is.
        const std::uint64_t above = i >= 2 ? static_cast<std::uint64_t>(a[i - 2]) : x;
        const RowsStep<Cell> r{x,        above,    static_cast<Cell>(i), inf,
                               two_back, previous, current,              before};
        if (dense(x, above))
            rows_row<false>(r, b, n);
        else
            rows_row<true>(r, b, n);
        Cell* reused = two_back;
        two_back = previous;
        previous = current;
        current = reused;
        pieces.row_done();
    }
    return previous[n + 1];
}

// rows_over with each row's form chosen from the counts of the columns'
// symbols: a row's cases fire where b holds its symbol (case B, a column
// later) or the one above (case A).  Out of line, so that the counts take
// no room in the frame of a short pair's rows.
template <class Cell, class A, class B>
[[gnu::noinline]] std::uint64_t counted_rows(const A* a, std::uint64_t m, const B* b,
                                             std::uint64_t n, Cell* rows,
                                             Checkpoint* checkpoint) {
    const ColumnCounts counts(b, n);
    return rows_over(a, m, b, n, rows, checkpoint, [&](std::uint64_t x, std::uint64_t above) {
        return 7 * (counts(x) + counts(above)) > n;
    });
}

template <class Cell, class A, class B>
std::uint64_t run_rows(const A* a, std::uint64_t m, const B* b, std::uint64_t n, Cell* rows,
                       Checkpoint* checkpoint) {
    if (n >= kDenseRowsFrom) return counted_rows(a, m, b, n, rows, checkpoint);
    return rows_over(a, m, b, n, rows, checkpoint, [](std::uint64_t, std::uint64_t) {
        return false;
    });
}

// Columns of the shorter side up to which the rows live on the stack.
inline constexpr std::uint64_t kStackColumns = 256;
// Columns from which the lanes beat one cell at a time (their set-up and
// per-row passes cost about as much as four cells).
inline constexpr std::uint64_t kLaneColumnsFrom = 4;

// Memory of the rows of pairs whose shorter side has more columns, kept by
// a caller that scores many pairs, and the caller's checkpoint (none: null)
// that long pairs reach within their rows.
struct RowScratch {
    Checkpoint* checkpoint = nullptr;
    std::vector<std::uint32_t> cells;
    std::vector<std::uint16_t> cells16;
    std::vector<std::uint64_t> bits;
    std::vector<unsigned char> columns;  // a copy of the columns' symbols
};

#if defined(KELVRO_VARNEL)
// run_lanes with its memory on the stack (n <= kStackColumns) or in heap.
template <class Lanes, class A, class B>
std::uint64_t lanes_on_stack(const A* a, std::uint64_t m, const B* b, std::uint64_t n,
                             Checkpoint* checkpoint) {
    typename Lanes::Cell cells[4 * lane_row_cells<Lanes>(kStackColumns)];
    std::uint64_t bits[2 * lane_bit_words(kStackColumns)];
    B columns[kStackColumns + Lanes::kLanes];
    return run_lanes<Lanes>(a, m, b, n, cells, bits, columns, checkpoint);
}
template <class Lanes, class A, class B>
std::uint64_t lanes_in_heap(const A* a, std::uint64_t m, const B* b, std::uint64_t n,
                            RowScratch& heap) {
    using Cell = typename Lanes::Cell;
    auto& cells = [&heap]() -> std::vector<Cell>& {
        if constexpr (sizeof(Cell) == 2)
            return heap.cells16;
        else
            return heap.cells;
    }();
    cells.resize(metrics::checked_cells(4, lane_row_cells<Lanes>(n), sizeof(Cell)));
    heap.bits.resize(2 * lane_bit_words(n));
    heap.columns.resize(metrics::checked_cells(n + Lanes::kLanes, 1, sizeof(B)) * sizeof(B));
    return run_lanes<Lanes>(a, m, b, n, cells.data(), heap.bits.data(),
                            reinterpret_cast<B*>(heap.columns.data()), heap.checkpoint);
}
#endif

// The rows with the shorter side as the columns (the distance is
// symmetric): in _varnel in lanes (damerau_unrestricted_sse.hpp), 16-bit
// ones while they hold every value; otherwise one cell at a time, in 32-bit
// cells while every term stays below 2^32 (INF + m + n).  The memory is on
// the stack for up to kStackColumns columns.
template <class A, class B>
std::uint64_t columns_shorter(const A* a, std::uint64_t m, const B* b, std::uint64_t n,
                              RowScratch& heap) {
    if (n > m) return columns_shorter(b, n, a, m, heap);
#if defined(KELVRO_VARNEL)
    using sse_rows::Lanes16;
    using sse_rows::Lanes32;
    if (n >= kLaneColumnsFrom && n <= kStackColumns) {
        if (Lanes16::fits(m, n)) return lanes_on_stack<Lanes16>(a, m, b, n, heap.checkpoint);
        if (Lanes32::fits(m, n)) return lanes_on_stack<Lanes32>(a, m, b, n, heap.checkpoint);
    } else if (n > kStackColumns) {
        if (Lanes16::fits(m, n)) return lanes_in_heap<Lanes16>(a, m, b, n, heap);
        if (Lanes32::fits(m, n)) return lanes_in_heap<Lanes32>(a, m, b, n, heap);
    }
#endif
    if (m + n >= (std::uint64_t(1) << 31)) {
        std::vector<std::uint64_t> wide(rows_cells<std::uint64_t>(n));
        return run_rows<std::uint64_t>(a, m, b, n, wide.data(), heap.checkpoint);
    }
    if (n <= kStackColumns) {
        std::uint32_t rows[4 * (kStackColumns + 2)];
        return run_rows<std::uint32_t>(a, m, b, n, rows, heap.checkpoint);
    }
    heap.cells.resize(rows_cells<std::uint32_t>(n));
    return run_rows<std::uint32_t>(a, m, b, n, heap.cells.data(), heap.checkpoint);
}

// The distance of a[0..m) and b[0..n), of any symbol types, without their
// common prefix and suffix, which leave it unchanged.  The recurrence's
// value is the least cost of a split of the pair into left-to-right blocks:
// a match or substitution, a deletion, an insertion, or a transposition
// a[k..i] / b[l..j] with a[k] = b[j] and a[i] = b[l] at cost
// 1 + (i - k - 1) + (j - l - 1) (it takes each block as the last one, and
// through the last k and l, as D grows by at most 1 per symbol, an earlier
// one is never cheaper).  In an optimal split of xA against xB, a first
// block that matches the two x leaves a split of A against B; one that
// deletes the first x leaves a split of A against xB, and the block that
// holds the other x then becomes a deletion (from a match or substitution),
// goes (an insertion), or becomes insertions, a match and deletions at its
// own cost (a transposition), so A against B costs no more in all; an
// insertion likewise; and a first transposition x..x / x..x costs one more
// than matching both x with the rest deleted and inserted.  So D(xA, xB) =
// D(A, B), and as blocks read the same backwards, D(Ax, Bx) = D(A, B).
// `heap` holds the rows of longer pairs.
template <class A, class B>
std::uint64_t trimmed_distance(const A* a, std::uint64_t m, const B* b, std::uint64_t n,
                               RowScratch& heap) {
    metrics::trim_common_affixes(a, m, b, n);
    if (m == 0) return n;
    if (n == 0) return m;
    return columns_shorter(a, m, b, n, heap);
}

// The same with rows of its own.
template <class A, class B>
std::uint64_t trimmed_distance(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    RowScratch heap;
    return trimmed_distance(a, m, b, n, heap);
}

}  // namespace kelvro::damerau
