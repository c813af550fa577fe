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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/checkpoint.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/affine_flag_walk.hpp"
#include "traceback/affine_row_scan.hpp"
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

// H of row 0 (0, or the global border) and F of row 0 (minus infinity) in
// h[0..n] and f[0..n].
template <bool Local, class Cell>
void edge_row(std::size_t n, Cell* h, Cell* f, Cell open, Cell extend) {
    for (std::size_t j = 0; j <= n; ++j) {
        h[j] = Local ? Cell(0) : global_border(j, open, extend);
        f[j] = kMinusInf<Cell>;
    }
}

// What a row carries from cell (i, j-1) to cell (i, j): H(i-1, j-1),
// H(i, j-1) and E(i, j-1).
template <class Cell>
struct RowCarry {
    Cell diag, left;
    Cell e = kMinusInf<Cell>;

    // Cell (i, j) by affine_cell over one row of H and one of F updated in
    // place (row i - 1 in, row i out); returns H(i, j), writes its flag byte.
    template <bool Local, bool Guard, class Sub>
    inline Cell step(std::size_t j, Cell* h, Cell* f, Sub& sub, Cell open, Cell extend,
                     std::uint8_t& flag) {
        const Cell up = h[j];
        Cell fv;
        const Cell v = affine_cell<Cell, Local, Guard>(diag, up, f[j], left, e, sub(j - 1), open,
                                                       extend, fv, flag);
        f[j] = fv;
        h[j] = v;
        diag = up;
        left = v;
        return v;
    }
};

// Scratch rows of row_step for rows of n cells: per column the best of the
// diagonal and the vertical gap, and E.
template <class Cell>
struct RowScratch {
    std::vector<Cell> g, e;
    RowScratch() = default;
    // Only the split rows (cells of up to 32 bits, row_step) use them.
    explicit RowScratch(std::size_t n) {
        if constexpr (sizeof(Cell) <= 4) {
            g.resize(n + 1);
            e.resize(n + 1);
        }
    }
};

// row_step for cells of 8 to 32 bits: the first two cells run affine_cell,
// guarded (`left` and E may be minus infinity there); from the third on every
// H and E of the row is finite and the same rule runs in three passes, so
// that only the horizontal chain is serial: the vertical gap and the diagonal
// of every cell (g = their best, F, and the move and vertical bit of the
// flag as far as they go), then E and H along the row (in _varnel a vector
// prefix scan, traceback/affine_row_scan.hpp, where opening never beats
// extending), then the horizontal bits of the flags.  The passes over whole
// rows pay where the cells fit vector lanes.
template <bool Local, bool Flags, bool Guard, class Cell, class Sub>
inline void row_step_split(std::size_t i, std::size_t lo, std::size_t hi, Cell* __restrict h,
                           Cell* __restrict f, Cell diag, Cell left, Cell open, Cell extend,
                           Sub&& sub, std::uint8_t* __restrict flags, BestCell<Cell>& best_cell,
                           RowScratch<Cell>& scratch) {
    Cell* __restrict g = scratch.g.data();
    Cell* __restrict ec = scratch.e.data();
    RowCarry<Cell> carry{diag, left};
    const std::size_t head_end = std::min(hi, lo + 1);
    for (std::size_t j = lo; j <= head_end; ++j) {
        std::uint8_t flag;
        carry.template step<Local, true>(j, h, f, sub, open, extend, flag);
        ec[j] = carry.e;
        if constexpr (Flags) flags[j - lo] = flag;
    }
    diag = carry.diag;
    left = carry.left;
    Cell e = carry.e;
    const std::size_t body = lo + 2;
    if (body <= hi) {
        // Pass 1: F, and g = the best of the diagonal and the vertical gap;
        // the diagonal source of cell j is H(i-1, j-1): `diag` for the first
        // body cell, h[j - 1] (still row i - 1) after it.
        auto vertical = [&](std::size_t j, Cell h_diag) {
            const Cell open_v = grow<Guard>(h[j], open);
            const Cell ext_v = grow<Guard>(f[j], extend);
            const unsigned v_ext = ext_v >= open_v;
            const Cell fv = v_ext ? ext_v : open_v;
            Cell d = cell_add(h_diag, sub(j - 1));
            if constexpr (Local) d = d > 0 ? d : Cell(0);
            const unsigned take_f = fv > d;
            f[j] = fv;
            g[j] = take_f ? fv : d;
            if constexpr (Flags)
                flags[j - lo] = static_cast<std::uint8_t>((1u + take_f) | (v_ext << 2));
        };
        vertical(body, diag);
        for (std::size_t j = body + 1; j <= hi; ++j) vertical(j, h[j - 1]);
        // Pass 2: E and H along the row (H >= g, which a local row floors
        // at 0).
        std::size_t j = body;
#if defined(KELVRO_VARNEL)
        if (open <= extend) {
            g[body - 1] = left;  // the scan opens from H before its first cell
            j = horizontal_scan(g, h, ec, body, hi, open, extend, e, left);
        }
#endif
        for (; j <= hi; ++j) {
            const Cell open_h = cell_add(left, open);
            const Cell ext_h = cell_add(e, extend);
            e = ext_h >= open_h ? ext_h : open_h;
            ec[j] = e;
            left = e > g[j] ? e : g[j];
            h[j] = left;
        }
        // Pass 3: the horizontal bits, from E and H of the cell to the left
        // and E of the cell against g; a local cell is live when H > 0.
        if constexpr (Flags) {
            for (std::size_t k = body; k <= hi; ++k) {
                const unsigned h_ext = cell_add(ec[k - 1], extend) >= cell_add(h[k - 1], open);
                const unsigned take_e = ec[k] > g[k];
                const std::uint8_t part = flags[k - lo];
                unsigned move = (part & TraceFlags::kMoveMask) | (take_e * 3u);
                if constexpr (Local) move &= 0u - static_cast<unsigned>(h[k] > 0);
                flags[k - lo] = static_cast<std::uint8_t>(
                    move | (part & TraceFlags::kVerticalExtends) | (h_ext << 3));
            }
        }
    }
    if constexpr (Local) {
        Cell row_max = h[lo];
        for (std::size_t j = lo + 1; j <= hi; ++j) row_max = h[j] > row_max ? h[j] : row_max;
        if (row_max > best_cell.value) {
            std::size_t j = lo;
            while (h[j] != row_max) ++j;
            best_cell = BestCell<Cell>{row_max, i, j};
        }
    }
}

// One query row i over columns lo..hi (1 <= lo <= hi) of one row of H and one
// of F, updated in place: entering, h[lo..hi] and f[lo..hi] hold row i - 1,
// `diag` is H(i-1, lo-1) and `left` H(i, lo-1); E(i, lo-1) is minus infinity
// (column 0, or the left edge of a band).  `sub(j - 1)` scores cell (i, j).
// With Flags, the flag byte of cell (i, j) goes to flags[j - lo].  Local:
// `best` takes the first strict maximum.  Guard: any H or F read from row
// i - 1, and `left`, may be minus infinity (row 1, or the cells of a band),
// so every cell runs the guarded rule; otherwise only the first cell (E minus
// infinity) is guarded.
template <bool Local, bool Flags, bool Guard, class Cell, class Sub>
inline void row_step(std::size_t i, std::size_t lo, std::size_t hi, Cell* h, Cell* f, Cell diag,
                     Cell left, Cell open, Cell extend, Sub&& sub, std::uint8_t* flags,
                     BestCell<Cell>& best_cell, RowScratch<Cell>& scratch) {
    if constexpr (sizeof(Cell) <= 4) {
        row_step_split<Local, Flags, Guard>(i, lo, hi, h, f, diag, left, open, extend, sub, flags,
                                             best_cell, scratch);
        return;
    }
    // Kept in locals: a flag byte may alias anything reached through memory.
    Cell best = best_cell.value;
    std::size_t best_j = 0;
    RowCarry<Cell> carry{diag, left};
    auto cell = [&]<bool G>(std::size_t j) {
        std::uint8_t flag;
        const Cell v = carry.template step<Local, G>(j, h, f, sub, open, extend, flag);
        if constexpr (Flags) flags[j - lo] = flag;
        if constexpr (Local) {
            if (v > best) {
                best = v;
                best_j = j;
            }
        }
    };
    cell.template operator()<true>(lo);
    for (std::size_t j = lo + 1; j <= hi; ++j) cell.template operator()<Guard>(j);
    if (Local && best_j != 0) best_cell = BestCell<Cell>{best, i, best_j};
}

// Rows first..last of the programme over h and f (n + 1 cells each), which
// hold row first - 1 on entry and row last on return; after_row(i) runs after
// each row.  With Flags, the flag byte of cell (i, j) goes to
// flags[(i - first) * n + j - 1].  Local: `best` takes the first strict
// maximum.  F is finite from row 1 on and E from column 1 on, so only row 1
// and the first cell of a row run the guarded cell rule.
template <bool Local, bool Flags, class Cell, class RowScores, class AfterRow>
void run_rows_over(std::size_t first, std::size_t last, std::size_t n, Cell* h, Cell* f,
                   Cell open, Cell extend, RowScores&& row_scores, std::uint8_t* flags,
                   BestCell<Cell>& best, AfterRow&& after_row) {
    RowScratch<Cell> scratch(n);
    for (std::size_t i = first; i <= last; ++i) {
        const Cell diag = h[0];
        h[0] = Local ? Cell(0) : global_border(i, open, extend);
        if (n != 0) {
            std::uint8_t* const row_flags = Flags ? flags + (i - first) * n : nullptr;
            if (i == 1) {
                row_step<Local, Flags, true>(i, 1, n, h, f, diag, h[0], open, extend,
                                             row_scores(i - 1), row_flags, best, scratch);
            } else {
                row_step<Local, Flags, false>(i, 1, n, h, f, diag, h[0], open, extend,
                                              row_scores(i - 1), row_flags, best, scratch);
            }
        }
        after_row(i);
    }
}

// The whole programme, m rows of n cells.  With Flags, the flag byte of cell
// (i, j) goes to flags[(i - 1) * n + j - 1].  Returns H(m, n) and, local, the
// best cell.  The checkpoint (when given) is reached between blocks of rows
// of a long programme.
template <bool Local, bool Flags, class Cell, class RowScores>
Cell run_rows(std::size_t m, std::size_t n, Cell open, Cell extend, RowScores&& row_scores,
              std::uint8_t* flags, BestCell<Cell>& best_cell, Checkpoint* checkpoint = nullptr) {
    // The two rows of a short target on the stack: a stream of small pairs
    // allocates nothing here.
    constexpr std::size_t kStackRow = 32;
    Cell stack_rows[2 * kStackRow];
    std::vector<Cell> heap_rows;
    Cell* h_row = stack_rows;
    Cell* f_row = stack_rows + kStackRow;
    if (n + 1 > kStackRow) {
        heap_rows.resize(checked_product(n + 1, 2));
        h_row = heap_rows.data();
        f_row = h_row + (n + 1);
    }
    edge_row<Local>(n, h_row, f_row, open, extend);
    best_cell = BestCell<Cell>{};
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        run_rows_over<Local, Flags>(from, to - 1, n, h_row, f_row, open, extend, row_scores,
                                    Flags ? flags + (from - 1) * n : nullptr, best_cell,
                                    [](std::size_t) {});
        return false;
    });
    return h_row[n];
}

// The score: the best cell (local) or H(m, n) (global); the checkpoint
// (when given) is reached within a long programme.
template <bool Local, class Cell, class RowScores>
std::int64_t score_rows(std::size_t m, std::size_t n, Cell open, Cell extend,
                        RowScores&& row_scores, Checkpoint* checkpoint = nullptr) {
    if (Local && (m == 0 || n == 0)) return 0;
    BestCell<Cell> best;
    const Cell end =
        run_rows<Local, false>(m, n, open, extend, row_scores, nullptr, best, checkpoint);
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

// The checkpoint (when given) is reached between blocks of rows.
template <bool Local, class Cell, class RowScores>
AffineFill fill_rows(std::size_t m, std::size_t n, Cell open, Cell extend,
                     RowScores&& row_scores, Checkpoint* checkpoint = nullptr) {
    AffineFill out;
    if (Local && (m == 0 || n == 0)) return out;
    out.flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m, n));
    out.columns = n;
    BestCell<Cell> best;
    const Cell end = run_rows<Local, true>(m, n, open, extend, row_scores, out.flags.get(), best,
                                           checkpoint);
    out.end_i = Local ? best.i : m;
    out.end_j = Local ? best.j : n;
    out.score = static_cast<std::int64_t>(Local ? best.value : end);
    return out;
}

// Score, spans and operations of a filled alignment (anything with end_i,
// end_j, score and flag(i, j): this fill or the striped one); '=' or 'X' by
// equality of the two symbols, whatever they scored.
template <bool Local, class Fill, class Tok>
TracePath path_of(const Fill& fill, const Tok* query, const Tok* target) {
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
