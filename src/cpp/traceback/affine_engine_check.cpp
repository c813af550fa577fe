// Test-only: the scalar affine kernels as they were before the one affine
// recurrence replaced them, beside the kernels that replace them, exposed as
// the dict `_affine_engine_check` so that a test can compare the two on
// random inputs.  Removed once the comparison has run.
#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

#include "cigar/affine_cell.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/affine_flag_walk.hpp"
#include "traceback/matrix_traceback.hpp"
#include "traceback/scalar_affine_local.hpp"
#include "traceback/scalar_affine_traceback.hpp"
#include "traceback/trace_codes.hpp"

#if defined(KELVRO_GENERIC)
#include "backend_generic/affine_kernels.hpp"
#include "backend_generic/matrix_kernels.hpp"
#endif

namespace kelvro {

namespace nb = nanobind;

namespace old_affine {

// Marks a gap state that no path has reached yet. It is the lowest 64-bit value, so adding a
// negative score to it would overflow; code that extends a gap has to test for it first.
constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min();

// ---- backend_generic/affine_kernels.cpp ------------------------------------

inline std::int64_t extend_from(std::int64_t source, std::int64_t step) {
    // The marker passes through unchanged, so an unreached gap stays unreached and loses against a
    // newly opened one.
    return source == kMinusInfinity ? kMinusInfinity : source + step;
}

inline std::int64_t max2(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

// Computes an affine-gap score with one row of memory. h holds the best score per column, e the
// best score ending in a vertical gap, and f the best ending in a horizontal gap. Scores are
// added, so penalties are passed as negative numbers. open pays for the whole first gap position:
// with open -5 and extend -1, a gap of three costs -7.
template <bool Local, class Tok>
std::int64_t affine_kernel(const Tok* query, std::size_t m, const Tok* target, std::size_t n,
                           std::int64_t match, std::int64_t mismatch, std::int64_t open,
                           std::int64_t extend) {
    if (Local && (m == 0 || n == 0)) return 0;
    std::vector<std::int64_t> h_row(n + 1, 0);
    std::vector<std::int64_t> e_row(n + 1, kMinusInfinity);
    std::int64_t* h = h_row.data();
    std::int64_t* e = e_row.data();
    if (!Local) {
        // The global top border is one growing gap: with open -5 and extend -1 the row starts 0,
        // -5, -6, -7. The local form keeps the zeros from the initialisation.
        for (std::size_t j = 1; j <= n; ++j) h[j] = j == 1 ? open : h[j - 1] + extend;
    }
    std::int64_t best = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const Tok q = query[i - 1];
        // Saved before h[0] moves on to the new row, because column 1 needs the previous row's
        // value as its diagonal.
        std::int64_t diag = h[0];
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];
        std::int64_t f = kMinusInfinity;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t above = h[j];
            std::int64_t d = diag + (q == target[j - 1] ? match : mismatch);
            // Clamping the diagonal alone is enough for the local form, since the cell takes the
            // maximum of d and the gap scores and so cannot fall below zero.
            if (Local && d < 0) d = 0;
            // h[j] and e[j] still belong to the previous row here, which makes this the vertical
            // gap. Both must be read before they are overwritten below.
            const std::int64_t ev = max2(above + open, extend_from(e[j], extend));
            // left and f belong to the current row, which makes this the horizontal gap. f
            // restarts at the marker in every row, so column 1 can only open a gap.
            f = max2(extend_from(f, extend), left + open);
            const std::int64_t v = max2(max2(d, ev), f);
            e[j] = ev;
            h[j] = v;
            // Keeps the previous row's score of this column, which is the diagonal of the next
            // one; h[j] itself has already been replaced.
            diag = above;
            left = v;
            if (Local && v > best) best = v;
        }
    }
    // The global score is the last column after the last row. With an empty query the loop does
    // not run and this is the top border value, or 0 if both sides are empty.
    return Local ? best : h[n];
}

// ---- backend_generic/matrix_kernels.hpp ------------------------------------

template <bool Local>
std::int64_t matrix_affine_kernel(const std::uint8_t* query, std::size_t m,
                                  const std::uint8_t* target, std::size_t n,
                                  const std::int8_t* matrix, std::size_t stride,
                                  std::int64_t open, std::int64_t extend) {
    constexpr std::int64_t kInf = kMinusInfinity;
    if (Local && (m == 0 || n == 0)) return 0;
    // With one side empty the alignment is a single gap of length k, so its cost is written out
    // directly. For k = 3, open -5 and extend -1 this is -5 + 2 * -1 = -7, the value the border
    // recurrence gives too.
    if (!Local && (m == 0 || n == 0)) {
        const std::size_t k = m + n;
        return k == 0 ? 0 : open + static_cast<std::int64_t>(k - 1) * extend;
    }
    auto grow = [](std::int64_t source, std::int64_t step) {
        return source == kInf ? kInf : source + step;
    };
    std::vector<std::int64_t> h_row(n + 1, 0), e_row(n + 1, kInf);
    std::int64_t* h = h_row.data();
    std::int64_t* e = e_row.data();
    if (!Local)
        for (std::size_t j = 1; j <= n; ++j) h[j] = j == 1 ? open : h[j - 1] + extend;
    std::int64_t best = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        // The query byte picks the matrix row and the target byte the column within it. Target
        // bytes have to be below stride, or the lookup would run into another row.
        const std::int8_t* scores = matrix + std::size_t(query[i - 1]) * stride;
        std::int64_t diag = h[0];
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];
        std::int64_t f = kInf;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t above = h[j];
            std::int64_t d = diag + scores[target[j - 1]];
            if (Local && d < 0) d = 0;
            const std::int64_t up = above + open, ev = grow(e[j], extend);
            // Opening and extending are compared before e[j] is stored, because ev was computed
            // from the previous row's e[j].
            e[j] = up > ev ? up : ev;
            const std::int64_t fl = left + open, fv = grow(f, extend);
            f = fl > fv ? fl : fv;
            std::int64_t v = d > e[j] ? d : e[j];
            v = v > f ? v : f;
            h[j] = v;
            diag = above;
            left = v;
            if (Local && v > best) best = v;
        }
    }
    return Local ? best : h[n];
}

// ---- traceback/scalar_affine_local.cpp -------------------------------------

template <class Cell>
inline Cell wrap_add(Cell a, Cell b) {
    using U = std::make_unsigned_t<Cell>;
    // Adding as unsigned makes overflow wrap instead of being undefined for signed types. The
    // outer cast to U matters for narrow cells, whose sum is promoted to int: for 8 bits, 100 + 50
    // is 150 and comes back as -106.
    return static_cast<Cell>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

// Local score in cells of a chosen width, using two rows for the scores and two for the vertical
// gaps. Here f is the vertical gap and e the horizontal one, the reverse of the letters in
// affine_kernel. Sums wrap without notice, so the score is meaningful only while the values fit in
// Cell.
template <class Cell>
std::int64_t sw_affine_scalar_score(const std::uint8_t* query, std::size_t qlen,
                                    const std::uint8_t* target, std::size_t tlen, Cell match,
                                    Cell mismatch, Cell open, Cell extend) {
    if (qlen == 0 || tlen == 0) return 0;
    constexpr Cell minus_inf = std::numeric_limits<Cell>::min();
    std::vector<Cell> h_prev(tlen + 1, Cell(0)), h_cur(tlen + 1, Cell(0));
    std::vector<Cell> f_prev(tlen + 1, minus_inf), f_cur(tlen + 1, minus_inf);
    Cell best = 0;
    for (std::size_t i = 1; i <= qlen; ++i) {
        const std::uint8_t q = query[i - 1];
        h_cur[0] = 0;
        f_cur[0] = minus_inf;
        Cell e = minus_inf;
        Cell left = 0;
        for (std::size_t j = 1; j <= tlen; ++j) {
            Cell f = wrap_add(h_prev[j], open);
            // The marker must not be extended: in 8 bits, -128 + -1 wraps to 127 and would win the
            // maximum.
            if (f_prev[j] != minus_inf) f = std::max(f, wrap_add(f_prev[j], extend));
            Cell diag = wrap_add(h_prev[j - 1], q == target[j - 1] ? match : mismatch);
            if (diag < 0) diag = 0;
            Cell e_open = wrap_add(left, open);
            // e is at the marker only in the first column of a row, where a horizontal gap can
            // only be opened from the zero border.
            e = e == minus_inf ? e_open : std::max(wrap_add(e, extend), e_open);
            const Cell h = std::max({diag, f, e});
            f_cur[j] = f;
            h_cur[j] = h;
            left = h;
            if (h > best) best = h;
        }
        // Swapping turns the finished row into the previous one without copying. The stale values
        // left in the other buffers do no harm, because each column is written before the next
        // swap.
        std::swap(h_prev, h_cur);
        std::swap(f_prev, f_cur);
    }
    return static_cast<std::int64_t>(best);
}

// ---- traceback/scalar_affine_traceback.cpp ---------------------------------

template <bool Local, class Tok>
TracePath scalar_affine_traceback(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t open, std::int64_t extend) {
    // Local calls with an empty side, or with no positive score, return this path as it was
    // constructed.
    TracePath path;
    if (Local && (m == 0 || n == 0)) return path;
    // One flag byte per cell records the choices made, so full score matrices need not be kept.
    // The bytes start uninitialised, and the walk relies on affine_cell having written each one it
    // reads.
    auto flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m, n));
    std::vector<std::int64_t> h(n + 1, 0), v(n + 1, kMinusInfinity);
    if (!Local)
        for (std::size_t j = 1; j <= n; ++j) h[j] = j == 1 ? open : h[j - 1] + extend;
    const affine_cigar::CellScores<std::int64_t> scores{match, mismatch, open, extend};
    std::int64_t best = 0;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const Tok q = query[i - 1];
        // Borders have no flags, so cell (i, j), counted from 1, sits at (i - 1) * n + (j - 1).
        // With n = 4, cell (2, 3) is byte 6.
        std::uint8_t* row = flags.get() + (i - 1) * n;
        std::int64_t diag = h[0];
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];
        std::int64_t horizontal = kMinusInfinity;
        // Updates diag, left, horizontal and the two row arrays through captured references, so it
        // has to run once per column in ascending order. Guard is a template argument and costs no
        // test at run time.
        auto cell = [&]<bool Guard>(std::size_t j) {
            const std::int64_t above = h[j];
            std::int64_t vertical;
            const std::int64_t value = affine_cigar::affine_cell<std::int64_t, Local, Guard>(
                diag, above, v[j], left, horizontal, q == target[j - 1] ? match : mismatch,
                scores, vertical, row[j - 1]);
            v[j] = vertical;
            h[j] = value;
            diag = above;
            left = value;
            // The strict comparison keeps the first cell that reaches the best score, in row order
            // and then column order. Using >= would move the end of the alignment on ties.
            if (Local && value > best) {
                best = value;
                best_i = i;
                best_j = j;
            }
        };
        // Guard is true where a gap score can still be at the marker on entry: horizontal in the
        // first column, and v[j] throughout the first row. In the remaining cells both values come
        // from cells already computed.
        if (n != 0) cell.template operator()<true>(1);
        if (i == 1) {
            for (std::size_t j = 2; j <= n; ++j) cell.template operator()<true>(j);
        } else {
            for (std::size_t j = 2; j <= n; ++j) cell.template operator()<false>(j);
        }
    }
    if (Local && best == 0) return path;
    // A local walk starts at the best cell, a global one at the bottom right corner. Both ends are
    // counted from 1, which also makes them exclusive ends counted from 0.
    const std::size_t end_i = Local ? best_i : m, end_j = Local ? best_j : n;
    AffineFlagWalk walk = walk_affine_flags(query, target, end_i, end_j, Local,
                                            [&](std::size_t i, std::size_t j) {
                                                return flags[(i - 1) * n + (j - 1)];
                                            });
    // After the last row h[n] is the corner score, which is the global result.
    path.score = Local ? best : h[n];
    path.query_start = walk.start_i;
    path.query_end = end_i;
    path.target_start = walk.start_j;
    path.target_end = end_j;
    path.operations = std::move(walk.operations);
    return path;
}

// ---- traceback/matrix_traceback_affine.cpp ---------------------------------

using Cell = std::int64_t;

// Leaves the marker alone so that adding a negative step cannot overflow.
inline Cell step_from(Cell x, Cell step) { return x == kMinusInfinity ? kMinusInfinity : x + step; }

// Keeps three full score matrices and finds the path by checking which predecessor explains each
// score. H is the best score of a cell, F the best ending in a vertical gap (D), and E the best
// ending in a horizontal gap (I). Memory is three 64-bit cells for each of the (m + 1) * (n + 1)
// positions, borders included.
template <bool Local>
TracePath matrix_affine_traceback(const std::uint8_t* query, std::size_t m,
                                  const std::uint8_t* target, std::size_t n, Cell gap_open,
                                  const std::int8_t* matrix, std::uint64_t stride,
                                  Cell gap_extend) {
    TracePath path;
    if (Local && (m == 0 || n == 0)) return path;
    const std::size_t w = n + 1;
    const std::size_t cells = checked_product(m + 1, n + 1);
    // A single allocation holds the three matrices one after another, and the pointers below mark
    // where each begins.
    std::vector<Cell> storage(checked_product(cells, 3));
    Cell* const H = storage.data();
    Cell* const F = H + cells;
    Cell* const E = F + cells;
    H[0] = 0;
    F[0] = E[0] = kMinusInfinity;
    for (std::size_t j = 1; j <= n; ++j) {
        H[j] = Local ? Cell(0) : (j == 1 ? gap_open : H[j - 1] + gap_extend);
        // In the global form the top border is itself a horizontal gap, so E equals H there. That
        // lets the walk follow the border back to column 0 through its E branch.
        E[j] = Local ? kMinusInfinity : H[j];
        F[j] = kMinusInfinity;
    }
    for (std::size_t i = 1; i <= m; ++i) {
        const std::size_t c = i * w;
        H[c] = Local ? Cell(0) : (i == 1 ? gap_open : H[c - w] + gap_extend);
        // The left border is a vertical gap in the same way, so F equals H there and the walk can
        // follow it up to row 0.
        F[c] = Local ? kMinusInfinity : H[c];
        E[c] = kMinusInfinity;
    }
    Cell best = 0;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const std::int8_t* scores = matrix + static_cast<std::size_t>(query[i - 1]) * stride;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t c = i * w + j;
            // With w cells to a row, c - w is the cell above, c - 1 the one to the left and c - w
            // - 1 the diagonal. All three are finished before this cell in row order.
            const Cell f = std::max(step_from(F[c - w], gap_extend), step_from(H[c - w], gap_open));
            const Cell e = std::max(step_from(E[c - 1], gap_extend), step_from(H[c - 1], gap_open));
            const Cell diag = step_from(H[c - w - 1], Cell(scores[target[j - 1]]));
            Cell h = std::max(std::max(f, e), diag);
            if constexpr (Local) {
                h = std::max(h, Cell(0));
                // Only a strictly better score moves the end point, so the first best cell in row
                // order is kept on ties.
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
    // A global alignment has to end in the corner, even when another cell scores higher.
    if constexpr (!Local) {
        best_i = m;
        best_j = n;
        best = H[m * w + n];
    }
    std::size_t i = best_i, j = best_j;
    // Walks from the end towards the start. The order of the tests settles ties: a diagonal step
    // is preferred, then a vertical gap, then a horizontal one. Changing it keeps the score but
    // can change the path returned.
    while (i != 0 || j != 0) {
        const Cell h = H[i * w + j];
        // A local alignment begins where the score has dropped to zero, so i and j at this point
        // are its start.
        if (Local && h <= 0) break;
        if (i >= 1 && j >= 1 && H[(i - 1) * w + j - 1] != kMinusInfinity &&
            h == H[(i - 1) * w + j - 1] +
                     Cell(matrix[static_cast<std::size_t>(query[i - 1]) * stride +
                                 target[j - 1]])) {
            path.operations.push_back(query[i - 1] == target[j - 1] ? '=' : 'X');
            --i;
            --j;
        } else if (i >= 1 && h == F[i * w + j]) {
            // Follows the whole gap inside F instead of returning to H after each step, since an
            // inner gap cell need not be the best score of its position. From i = 5, a gap of
            // three emits D at rows 5, 4 and 3 and leaves i at 2.
            std::size_t r = i;
            for (;;) {
                path.operations.push_back('D');
                // The gap goes on while the score equals an extension of the cell above, so
                // extending wins over opening when both fit. The bound r >= 2 keeps the walk from
                // reading a gap score in row 0.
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
                // The same walk along the row, with c >= 2 keeping it out of column 0.
                if (c >= 2 && E[i * w + c] == step_from(E[i * w + c - 1], gap_extend)) {
                    --c;
                    continue;
                }
                break;
            }
            j = c - 1;
        } else {
            // No predecessor matched, so i and j would not change again; leaving keeps the loop
            // from running forever.
            break;
        }
    }
    // Operations were collected from the end of the alignment to its start.
    std::reverse(path.operations.begin(), path.operations.end());
    path.score = best;
    // A global path covers both inputs from the beginning, so its starts are set to 0 without
    // regard to where the walk stopped.
    path.query_start = Local ? i : 0;
    path.query_end = best_i;
    path.target_start = Local ? j : 0;
    path.target_end = best_j;
    return path;
}

}  // namespace old_affine

namespace {

using Tokens = std::vector<std::uint64_t>;
using Path = std::tuple<std::int64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                        std::uint64_t, std::string>;

// Flattens a path into a tuple of plain values, so that two paths can be compared field by field.
// The order is score, query start and end, target start and end, operations.
Path as_tuple(const TracePath& p) {
    return {p.score, p.query_start, p.query_end, p.target_start, p.target_end, p.operations};
}

template <class Tok>
std::vector<Tok> narrow(const Tokens& v) {
    // Each element is converted modulo the width of Tok, so 300 becomes 44 as an 8-bit token.
    // Tokens that differ only in the dropped bits become equal.
    return std::vector<Tok>(v.begin(), v.end());
}

std::vector<std::int8_t> matrix_of(const std::vector<std::int64_t>& v) {
    // Entries outside -128 to 127 change value here: 200 becomes -56.
    return std::vector<std::int8_t>(v.begin(), v.end());
}

// Turns a run-time width into a compile-time type. The zero passed to fn matters only for its
// type, which the callers recover with decltype.
template <class F>
decltype(auto) with_token_type(int bits, F&& fn) {
    switch (bits) {
        case 8: return fn(std::uint8_t{});
        case 16: return fn(std::uint16_t{});
        case 32: return fn(std::uint32_t{});
        case 64: return fn(std::uint64_t{});
        default: throw std::invalid_argument("token bits");
    }
}

// (old, new) local scores of the narrow-cell local kernel: 8-bit tokens, the
// scores cut to the cell width.
std::tuple<std::int64_t, std::int64_t> cells_local_score(int bits, const Tokens& q,
                                                         const Tokens& t, std::int64_t a,
                                                         std::int64_t b, std::int64_t o,
                                                         std::int64_t e) {
    // Tokens are 8 bits wide whatever bits says; bits selects the width of the score cells.
    const auto qq = narrow<std::uint8_t>(q);
    const auto tt = narrow<std::uint8_t>(t);
    auto run = [&](auto cell) -> std::tuple<std::int64_t, std::int64_t> {
        using C = decltype(cell);
        // The scores are cut once, before either kernel runs, so both get identical inputs even
        // when a value does not fit in C.
        const C ca = C(a), cb = C(b), co = C(o), ce = C(e);
        std::int64_t now = 0;
        if constexpr (std::is_same_v<C, std::int8_t>)
            now = sw_affine_scalar_score_i8(qq.data(), qq.size(), tt.data(), tt.size(), ca, cb, co, ce);
        else if constexpr (std::is_same_v<C, std::int16_t>)
            now = sw_affine_scalar_score_i16(qq.data(), qq.size(), tt.data(), tt.size(), ca, cb, co, ce);
        else if constexpr (std::is_same_v<C, std::int32_t>)
            now = sw_affine_scalar_score_i32(qq.data(), qq.size(), tt.data(), tt.size(), ca, cb, co, ce);
        else
            now = sw_affine_scalar_score_i64(qq.data(), qq.size(), tt.data(), tt.size(), ca, cb, co, ce);
        // The result from old_affine comes first in the pair, the other kernel's second. The
        // remaining functions returning two results use the same order.
        return {old_affine::sw_affine_scalar_score<C>(qq.data(), qq.size(), tt.data(), tt.size(),
                                                      ca, cb, co, ce),
                now};
    };
    switch (bits) {
        case 8: return run(std::int8_t{});
        case 16: return run(std::int16_t{});
        case 32: return run(std::int32_t{});
        case 64: return run(std::int64_t{});
        default: throw std::invalid_argument("cell bits");
    }
}

std::tuple<Path, Path> tokens_path(bool local, int bits, const Tokens& q, const Tokens& t,
                                   std::int64_t a, std::int64_t b, std::int64_t o,
                                   std::int64_t e) {
    // One instantiation per token width runs both kernels on the same buffers. Only the old_affine
    // qualifier tells the two apart, as their names and argument lists are the same.
    return with_token_type(bits, [&](auto tag) -> std::tuple<Path, Path> {
        using Tok = decltype(tag);
        const auto qq = narrow<Tok>(q);
        const auto tt = narrow<Tok>(t);
        if (local)
            return {as_tuple(old_affine::scalar_affine_traceback<true>(
                        qq.data(), qq.size(), tt.data(), tt.size(), a, b, o, e)),
                    as_tuple(scalar_affine_traceback<true>(qq.data(), qq.size(), tt.data(),
                                                           tt.size(), a, b, o, e))};
        return {as_tuple(old_affine::scalar_affine_traceback<false>(qq.data(), qq.size(),
                                                                    tt.data(), tt.size(), a, b,
                                                                    o, e)),
                as_tuple(scalar_affine_traceback<false>(qq.data(), qq.size(), tt.data(),
                                                        tt.size(), a, b, o, e))};
    });
}

// The matrix needs an entry at q * stride + t for each query and target byte that meet. With
// stride 4 and bytes from 0 to 3 that is 16 entries. The path kernels take the opening score
// before the matrix and the extension score after the stride, unlike the score kernels.
std::tuple<Path, Path> matrix_path(bool local, const Tokens& q, const Tokens& t,
                                   const std::vector<std::int64_t>& matrix, std::uint64_t stride,
                                   std::int64_t o, std::int64_t e) {
    const auto qq = narrow<std::uint8_t>(q);
    const auto tt = narrow<std::uint8_t>(t);
    const auto mat = matrix_of(matrix);
    if (local)
        return {as_tuple(old_affine::matrix_affine_traceback<true>(
                    qq.data(), qq.size(), tt.data(), tt.size(), o, mat.data(), stride, e)),
                as_tuple(matrix_local_affine_traceback(qq.data(), qq.size(), tt.data(),
                                                       tt.size(), o, mat.data(), stride, e))};
    return {as_tuple(old_affine::matrix_affine_traceback<false>(
                qq.data(), qq.size(), tt.data(), tt.size(), o, mat.data(), stride, e)),
            as_tuple(matrix_global_affine_traceback(qq.data(), qq.size(), tt.data(), tt.size(),
                                                    o, mat.data(), stride, e))};
}

#if defined(KELVRO_GENERIC)

std::tuple<std::int64_t, std::int64_t> tokens_score(bool local, int bits, const Tokens& q,
                                                    const Tokens& t, std::int64_t a,
                                                    std::int64_t b, std::int64_t o,
                                                    std::int64_t e) {
    using namespace backend_generic;
    // The generic kernels carry the token width in their names, so the branches below pick one by
    // type. The old_affine template takes the width from its pointer arguments.
    return with_token_type(bits, [&](auto tag) -> std::tuple<std::int64_t, std::int64_t> {
        using Tok = decltype(tag);
        const auto qq = narrow<Tok>(q);
        const auto tt = narrow<Tok>(t);
        const Tok* qp = qq.data();
        const Tok* tp = tt.data();
        const std::size_t m = qq.size(), n = tt.size();
        std::int64_t now;
        if constexpr (std::is_same_v<Tok, std::uint8_t>)
            now = local ? sw_affine_scalar_score_generic_u8(qp, m, tp, n, a, b, o, e)
                        : global_affine_score_scalar_generic_u8(qp, m, tp, n, a, b, o, e);
        else if constexpr (std::is_same_v<Tok, std::uint16_t>)
            now = local ? sw_affine_scalar_score_generic_u16(qp, m, tp, n, a, b, o, e)
                        : global_affine_score_scalar_generic_u16(qp, m, tp, n, a, b, o, e);
        else if constexpr (std::is_same_v<Tok, std::uint32_t>)
            now = local ? sw_affine_scalar_score_generic_u32(qp, m, tp, n, a, b, o, e)
                        : global_affine_score_scalar_generic_u32(qp, m, tp, n, a, b, o, e);
        else
            now = local ? sw_affine_scalar_score_generic_u64(qp, m, tp, n, a, b, o, e)
                        : global_affine_score_scalar_generic_u64(qp, m, tp, n, a, b, o, e);
        const std::int64_t old = local
                                     ? old_affine::affine_kernel<true>(qp, m, tp, n, a, b, o, e)
                                     : old_affine::affine_kernel<false>(qp, m, tp, n, a, b, o, e);
        return {old, now};
    });
}

std::tuple<std::int64_t, std::int64_t> matrix_score(bool local, const Tokens& q, const Tokens& t,
                                                    const std::vector<std::int64_t>& matrix,
                                                    std::uint64_t stride, std::int64_t o,
                                                    std::int64_t e) {
    using namespace backend_generic;
    const auto qq = narrow<std::uint8_t>(q);
    const auto tt = narrow<std::uint8_t>(t);
    const auto mat = matrix_of(matrix);
    const std::size_t m = qq.size(), n = tt.size();
    // Both calls get the same narrowed matrix. The gap scores follow the stride here, so arguments
    // cannot be copied over from matrix_path unchanged.
    if (local)
        return {old_affine::matrix_affine_kernel<true>(qq.data(), m, tt.data(), n, mat.data(),
                                                       stride, o, e),
                matrix_local_affine_score_generic(qq.data(), m, tt.data(), n, mat.data(), stride,
                                                  o, e)};
    return {old_affine::matrix_affine_kernel<false>(qq.data(), m, tt.data(), n, mat.data(),
                                                    stride, o, e),
            matrix_global_affine_score_generic(qq.data(), m, tt.data(), n, mat.data(), stride, o,
                                               e)};
}

#endif

// Best of `reps` runs of the old and of the new form of one kernel, in
// nanoseconds: "tokens" (token scores, _generic), "cells" (narrow-cell local
// scores), "path" (token paths), "matrix" (matrix paths).
template <class F>
std::int64_t best_ns(int reps, F&& f) {
    // The minimum is kept because interruptions by other work only make a run longer. With reps of
    // zero or less, f is not called and INT64_MAX is returned.
    std::int64_t best = INT64_MAX;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min<std::int64_t>(
            best, std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    }
    return best;
}

// Times the old_affine form and its counterpart on the same input and returns the two best times
// in that order. Tokens are cut to 8 bits for every kind; bits has an effect only for "cells".
std::tuple<std::int64_t, std::int64_t> time_kernels(const std::string& kind, bool local,
                                                    int bits, const Tokens& q, const Tokens& t,
                                                    std::int64_t a, std::int64_t b,
                                                    std::int64_t o, std::int64_t e, int reps) {
    const auto qq = narrow<std::uint8_t>(q);
    const auto tt = narrow<std::uint8_t>(t);
    const std::uint8_t* qp = qq.data();
    const std::uint8_t* tp = tt.data();
    const std::size_t m = qq.size(), n = tt.size();
    // Storing each score in a volatile keeps the compiler from dropping a timed call whose result
    // is otherwise unused.
    volatile std::int64_t sink = 0;
    if (kind == "cells") {
        auto run = [&](auto cell) -> std::tuple<std::int64_t, std::int64_t> {
            using C = decltype(cell);
            const C ca = C(a), cb = C(b), co = C(o), ce = C(e);
            auto now = [&] {
                if constexpr (std::is_same_v<C, std::int8_t>)
                    return sw_affine_scalar_score_i8(qp, m, tp, n, ca, cb, co, ce);
                else if constexpr (std::is_same_v<C, std::int16_t>)
                    return sw_affine_scalar_score_i16(qp, m, tp, n, ca, cb, co, ce);
                else if constexpr (std::is_same_v<C, std::int32_t>)
                    return sw_affine_scalar_score_i32(qp, m, tp, n, ca, cb, co, ce);
                else
                    return sw_affine_scalar_score_i64(qp, m, tp, n, ca, cb, co, ce);
            };
            // All runs of one form finish before the other form starts. Narrowing of tokens and
            // scores has been done already, so it is not part of either time.
            return {best_ns(reps, [&] { sink = old_affine::sw_affine_scalar_score<C>(qp, m, tp, n, ca, cb, co, ce); }),
                    best_ns(reps, [&] { sink = now(); })};
        };
        switch (bits) {
            case 8: return run(std::int8_t{});
            case 16: return run(std::int16_t{});
            case 32: return run(std::int32_t{});
            // Widths other than 8, 16 and 32 are timed as 64 bits, whereas cells_local_score
            // throws for an unknown width.
            default: return run(std::int64_t{});
        }
    }
    // These times include allocating the flags and walking the path, not just filling in the
    // scores.
    if (kind == "path") {
        if (local)
            return {best_ns(reps, [&] { sink = old_affine::scalar_affine_traceback<true>(qp, m, tp, n, a, b, o, e).score; }),
                    best_ns(reps, [&] { sink = scalar_affine_traceback<true>(qp, m, tp, n, a, b, o, e).score; })};
        return {best_ns(reps, [&] { sink = old_affine::scalar_affine_traceback<false>(qp, m, tp, n, a, b, o, e).score; }),
                best_ns(reps, [&] { sink = scalar_affine_traceback<false>(qp, m, tp, n, a, b, o, e).score; })};
    }
    // Builds a full byte-by-byte matrix with a on the diagonal and b elsewhere, so matrix kernels
    // score like the match and mismatch form. At 256 columns each byte is a valid index. a and b
    // are cut to 8 bits, which the token kernels do not do.
    std::vector<std::int8_t> mat(256 * 256);
    for (std::size_t x = 0; x < 256; ++x)
        for (std::size_t y = 0; y < 256; ++y) mat[x * 256 + y] = x == y ? std::int8_t(a) : std::int8_t(b);
    if (kind == "matrix") {
        if (local)
            return {best_ns(reps, [&] { sink = old_affine::matrix_affine_traceback<true>(qp, m, tp, n, o, mat.data(), 256, e).score; }),
                    best_ns(reps, [&] { sink = matrix_local_affine_traceback(qp, m, tp, n, o, mat.data(), 256, e).score; })};
        return {best_ns(reps, [&] { sink = old_affine::matrix_affine_traceback<false>(qp, m, tp, n, o, mat.data(), 256, e).score; }),
                best_ns(reps, [&] { sink = matrix_global_affine_traceback(qp, m, tp, n, o, mat.data(), 256, e).score; })};
    }
#if defined(KELVRO_GENERIC)
    using namespace backend_generic;
    // This kind and "matrix_score" are compiled only with KELVRO_GENERIC, as the kernels they time
    // are declared in the generic backend headers.
    if (kind == "tokens") {
        if (local)
            return {best_ns(reps, [&] { sink = old_affine::affine_kernel<true>(qp, m, tp, n, a, b, o, e); }),
                    best_ns(reps, [&] { sink = sw_affine_scalar_score_generic_u8(qp, m, tp, n, a, b, o, e); })};
        return {best_ns(reps, [&] { sink = old_affine::affine_kernel<false>(qp, m, tp, n, a, b, o, e); }),
                best_ns(reps, [&] { sink = global_affine_score_scalar_generic_u8(qp, m, tp, n, a, b, o, e); })};
    }
    if (kind == "matrix_score") {
        if (local)
            return {best_ns(reps, [&] { sink = old_affine::matrix_affine_kernel<true>(qp, m, tp, n, mat.data(), 256, o, e); }),
                    best_ns(reps, [&] { sink = matrix_local_affine_score_generic(qp, m, tp, n, mat.data(), 256, o, e); })};
        return {best_ns(reps, [&] { sink = old_affine::matrix_affine_kernel<false>(qp, m, tp, n, mat.data(), 256, o, e); }),
                best_ns(reps, [&] { sink = matrix_global_affine_score_generic(qp, m, tp, n, mat.data(), 256, o, e); })};
    }
#endif
    // Reached for an unknown kind, and in builds without KELVRO_GENERIC also for "tokens" and
    // "matrix_score".
    throw std::invalid_argument("kind");
}

}  // namespace

// Publishes the comparison functions in a dict on the module. No argument names are registered, so
// Python passes the arguments by position. The two generic score entries are absent without
// KELVRO_GENERIC, so a caller should look for the key before using it.
void bind_affine_engine_check(nb::module_& m) {
    nb::dict d;
    d["cells_local_score"] = nb::cpp_function(&cells_local_score);
    d["tokens_path"] = nb::cpp_function(&tokens_path);
    d["matrix_path"] = nb::cpp_function(&matrix_path);
#if defined(KELVRO_GENERIC)
    d["tokens_score"] = nb::cpp_function(&tokens_score);
    d["matrix_score"] = nb::cpp_function(&matrix_score);
#endif
    d["time_kernels"] = nb::cpp_function(&time_kernels);
    m.attr("_affine_engine_check") = d;
}

}  // namespace kelvro
