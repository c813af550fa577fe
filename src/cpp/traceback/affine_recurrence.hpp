// The scalar affine-gap (three-state) recurrence, written once: its cell rule,
// one score loop and one fill of flag bytes with its walk, all over rows of
// substitution scores (traceback/substitution_rows.hpp), so tokens and
// substitution matrices share them, at any signed cell width.
//
// Letters: H(i, j) is the best score of an alignment of the first i query and
// j target symbols ending at cell (i, j); F(i, j) the best one ending with
// 'D' (query symbol i against a gap: a vertical step from the cell above);
// E(i, j) the best one ending with 'I' (target symbol j against a gap: a
// horizontal step from the cell to the left).  A gap of k symbols scores
// open + (k - 1) * extend:
//
//   F(i, j) = max(F(i-1, j) + extend, H(i-1, j) + open)
//   E(i, j) = max(E(i, j-1) + extend, H(i, j-1) + open)
//   H(i, j) = max(H(i-1, j-1) + sub(i, j), F(i, j), E(i, j)), local: and 0
//
// Edges: row 0 and column 0 hold H only, F and E are minus infinity there.
// Local: H is 0 on the edges, so a gap may start at the matrix edge.  Global:
// H(0, k) = H(k, 0) = open + (k - 1) * extend.
//
// Minus infinity is the lowest value of the cell type (the lowest int64 for
// 64-bit cells) and is never added to: grow() is the one addition of the
// recurrence, and a source of minus infinity stays minus infinity.  The
// caller picks a cell type that holds every finite value (the pair's score
// bound); inside it every finite candidate is the score of a real partial
// alignment, so no sum overflows and none is mistaken for minus infinity.
//
// Ties, kept in the flag byte of a cell (traceback/trace_codes.hpp): an
// extension beats an opening, the diagonal beats both gaps, 'D' beats 'I'.
// A local cell whose value is 0 or less stops (H = 0, move 0).  The local end
// cell is the first strict maximum in query-major order; without a positive
// cell the alignment is empty with score 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "farrar/aligned_buffer.hpp"
#include "traceback/affine_flag_walk.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro::affine_dp {

template <class Cell>
inline constexpr Cell kMinusInf = std::numeric_limits<Cell>::min();

// The one addition of the recurrence: src + step in two's complement at the
// cell width, defined for every input and exact within the caller's bound.
// With Guard, a source of minus infinity stays minus infinity; a caller
// passes Guard = false only where it knows `src` is finite.
template <bool Guard, class Cell>
inline Cell grow(Cell src, Cell step) {
    if constexpr (Guard) {
        if (src == kMinusInf<Cell>) return src;
    }
    return cell_add(src, step);
}

// H(0, k) = H(k, 0) of a global alignment: open + (k - 1) * extend, formed
// modulo the cell width like every other value.
template <class Cell>
inline Cell global_border(std::uint64_t k, Cell open, Cell extend) {
    if (k == 0) return 0;
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(open)) +
                            (k - 1) * static_cast<std::uint64_t>(static_cast<std::int64_t>(extend));
    return static_cast<Cell>(v);
}

// One cell: returns H(i, j), writes F(i, j) and the flag byte, and carries E
// along the row (E(i, j-1) in, E(i, j) out).  The choices are formed without
// branches: on unrelated sequences they are unpredictable.  Only E sits on
// the dependency chain from one cell of a row to the next.
template <class Cell, bool Local, bool Guard>
inline Cell affine_cell(Cell h_diag, Cell h_up, Cell f_up, Cell h_left, Cell& e, Cell pair,
                        Cell open, Cell extend, Cell& f, std::uint8_t& flag) {
    const Cell open_v = grow<Guard>(h_up, open);
    const Cell ext_v = grow<Guard>(f_up, extend);
    const unsigned v_ext = ext_v >= open_v;
    f = v_ext ? ext_v : open_v;
    const Cell open_h = grow<Guard>(h_left, open);
    const Cell ext_h = grow<Guard>(e, extend);
    const unsigned h_ext = ext_h >= open_h;
    e = h_ext ? ext_h : open_h;
    Cell d = grow<Guard>(h_diag, pair);
    // Local: flooring the diagonal at 0 floors H off the chain through E.
    // The moves of live cells (H > 0) are those of the unfloored diagonal: a
    // gap that beats a negative diagonal but not 0 leaves H at 0, a stop.
    if constexpr (Local) d = d > 0 ? d : Cell(0);
    const unsigned take_f = f > d;
    const Cell df = take_f ? f : d;
    const unsigned take_e = e > df;
    const Cell v = take_e ? e : df;
    // 1 diagonal, 2 'D', 3 'I' (3 | 1 and 3 | 2 are 3).
    unsigned move = (1u + take_f) | (take_e * 3u);
    if constexpr (Local) move &= 0u - static_cast<unsigned>(v > 0);
    flag = static_cast<std::uint8_t>(move | (v_ext << 2) | (h_ext << 3));
    return v;
}

// The first strict maximum of the local cells, query-major.
template <class Cell>
struct BestCell {
    Cell value = 0;
    std::size_t i = 0;
    std::size_t j = 0;
};

// The rows of the programme, one query row at a time over one row of H and
// one of F, updated in place: entering cell (i, j), h[j] and f[j] still hold
// row i - 1, `diag` is H(i-1, j-1) and `left` H(i, j-1).  With Flags, the
// flag byte of cell (i, j) goes to flags[(i - 1) * n + j - 1].  Returns
// H(m, n) and, local, the best cell.  F is finite from row 1 on and E from
// column 1 on, so only the first row and the first cell of a row run the
// guarded cell rule.
template <bool Local, bool Flags, class Cell, class RowScores>
Cell run_rows(std::size_t m, std::size_t n, Cell open, Cell extend, RowScores&& row_scores,
              std::uint8_t* flags, BestCell<Cell>& best_cell) {
    std::vector<Cell> h_row(n + 1), f_row(n + 1, kMinusInf<Cell>);
    Cell* const h = h_row.data();
    Cell* const f = f_row.data();
    for (std::size_t j = 0; j <= n; ++j) h[j] = Local ? Cell(0) : global_border(j, open, extend);
    // Kept in locals: a flag byte may alias anything reached through memory.
    Cell best = 0;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const auto sub = row_scores(i - 1);
        std::uint8_t* const row_flags = Flags ? flags + (i - 1) * n : nullptr;
        Cell diag = h[0];
        h[0] = Local ? Cell(0) : global_border(i, open, extend);
        Cell left = h[0];
        Cell e = kMinusInf<Cell>;
        auto cell = [&]<bool Guard>(std::size_t j) {
            const Cell up = h[j];
            Cell fv;
            std::uint8_t flag;
            const Cell v = affine_cell<Cell, Local, Guard>(diag, up, f[j], left, e, sub(j - 1),
                                                           open, extend, fv, flag);
            f[j] = fv;
            h[j] = v;
            diag = up;
            left = v;
            if constexpr (Flags) row_flags[j - 1] = flag;
            if constexpr (Local) {
                if (v > best) {
                    best = v;
                    best_i = i;
                    best_j = j;
                }
            }
        };
        if (n != 0) cell.template operator()<true>(1);
        if (i == 1) {
            for (std::size_t j = 2; j <= n; ++j) cell.template operator()<true>(j);
        } else {
            for (std::size_t j = 2; j <= n; ++j) cell.template operator()<false>(j);
        }
    }
    best_cell = BestCell<Cell>{best, best_i, best_j};
    return h[n];
}

// The score: the best cell (local) or H(m, n) (global).
template <bool Local, class Cell, class RowScores>
std::int64_t score_rows(std::size_t m, std::size_t n, Cell open, Cell extend,
                        RowScores&& row_scores) {
    if (Local && (m == 0 || n == 0)) return 0;
    BestCell<Cell> best;
    const Cell end = run_rows<Local, false>(m, n, open, extend, row_scores, nullptr, best);
    return static_cast<std::int64_t>(Local ? best.value : end);
}

// The flag bytes of the interior cells, the end cell and the score.
struct AffineFill {
    std::unique_ptr<std::uint8_t[]> flags;
    std::size_t columns = 0;  // n
    std::size_t end_i = 0;
    std::size_t end_j = 0;
    std::int64_t score = 0;
    std::uint8_t flag(std::size_t i, std::size_t j) const {
        return flags[(i - 1) * columns + (j - 1)];
    }
};

template <bool Local, class Cell, class RowScores>
AffineFill fill_rows(std::size_t m, std::size_t n, Cell open, Cell extend,
                     RowScores&& row_scores) {
    AffineFill out;
    if (Local && (m == 0 || n == 0)) return out;
    out.flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m, n));
    out.columns = n;
    BestCell<Cell> best;
    const Cell end = run_rows<Local, true>(m, n, open, extend, row_scores, out.flags.get(), best);
    out.end_i = Local ? best.i : m;
    out.end_j = Local ? best.j : n;
    out.score = static_cast<std::int64_t>(Local ? best.value : end);
    return out;
}

// Score, spans and operations of a filled alignment; '=' or 'X' by equality
// of the two symbols, whatever they scored.
template <bool Local, class Tok>
TracePath path_of(const AffineFill& fill, const Tok* query, const Tok* target) {
    TracePath path;
    if (Local && fill.score == 0) return path;
    AffineFlagWalk walk = walk_affine_flags(
        query, target, fill.end_i, fill.end_j, Local,
        [&](std::size_t i, std::size_t j) { return fill.flag(i, j); });
    path.score = fill.score;
    path.query_start = walk.start_i;
    path.query_end = fill.end_i;
    path.target_start = walk.start_j;
    path.target_end = fill.end_j;
    path.operations = std::move(walk.operations);
    return path;
}

}  // namespace kelvro::affine_dp
