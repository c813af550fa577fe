// The affine cell rule, its row loop and the flag walk, shared by the banded,
// full-matrix and checkpointed affine CIGAR engines.
//
// H is the best score ending at a cell, F the best ending with 'D' (a query
// symbol against a gap), E the best ending with 'I' (a target symbol against
// a gap).  A gap of k symbols scores open + (k - 1) * extend.  Minus infinity
// is the cell type's minimum; a candidate formed from it stays minus infinity.
// Ties: an extension beats an opening, the diagonal beats both gaps, 'D'
// beats 'I'.  A local cell whose value is 0 or less stops (H = 0, move 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "cigar/affine_scan.hpp"
#include "core/cigar_text.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro::affine_cigar {

template <class Cell>
inline constexpr Cell kMinusInf = std::numeric_limits<Cell>::min();

template <class Cell>
struct CellScores {
    Cell match, mismatch, open, extend;
};

// The four 64-bit scores narrowed to the cell type (low bits kept).
template <class Cell>
CellScores<Cell> narrow_scores(std::int64_t match, std::int64_t mismatch, std::int64_t open,
                               std::int64_t extend) {
    return {static_cast<Cell>(match), static_cast<Cell>(mismatch), static_cast<Cell>(open),
            static_cast<Cell>(extend)};
}

// src + s.  With Guard, a source of minus infinity stays minus infinity; a
// caller that passes Guard = false knows that `src` is finite.
template <bool Guard, class Cell>
inline Cell grow(Cell src, Cell s) {
    if constexpr (Guard) {
        return src == kMinusInf<Cell> ? src : cell_add(src, s);
    } else {
        return cell_add(src, s);
    }
}

// One cell: returns H, updates the carried E, writes F and the flag byte.
// The choices are formed without branches: on unrelated sequences they are
// unpredictable.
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
    const Cell d = grow<Guard>(h_diag, pair);
    const unsigned take_f = f > d;
    const Cell df = take_f ? f : d;
    const unsigned take_e = e > df;
    Cell v = take_e ? e : df;
    // 1 diagonal, 2 'D', 3 'I' (3 | 1 and 3 | 2 are 3).
    unsigned move = (1u + take_f) | (take_e * 3u);
    if constexpr (Local) {
        const unsigned live = v > 0;
        v = static_cast<Cell>(v & -static_cast<Cell>(live));
        move &= 0u - live;
    }
    flag = static_cast<std::uint8_t>(move | (v_ext << 2) | (h_ext << 3));
    return v;
}

// The same cell with the scores as a record.
template <class Cell, bool Local, bool Guard>
inline Cell affine_cell(Cell h_diag, Cell h_up, Cell f_up, Cell h_left, Cell& e, Cell pair,
                        const CellScores<Cell>& s, Cell& f, std::uint8_t& flag) {
    return affine_cell<Cell, Local, Guard>(h_diag, h_up, f_up, h_left, e, pair, s.open, s.extend,
                                           f, flag);
}

// The first strict maximum of the local cells seen so far, query-major.
template <class Cell>
struct BestCell {
    Cell value = 0;
    std::uint64_t row = 0;
    std::uint64_t col = 0;
};

// One query row: H and F of the previous row (read) and of the current row
// (written), and scratch rows of the current one (E, the best of diagonal and
// vertical, the pair scores).  Cell j of every row is index j.
template <class Cell>
struct RowView {
    const Cell* __restrict hp;
    const Cell* __restrict fp;
    Cell* __restrict hc;
    Cell* __restrict fc;
    Cell* __restrict ec;
    Cell* __restrict g;
    Cell* __restrict pair;
};

// Cells lo..hi (1 <= lo <= hi) of query row `row` with query token `qi`;
// with Flags, their flag bytes into flags[lo..hi].  Reads hp[lo - 1..hi],
// fp[lo..hi] and hc[lo - 1]; the E value entering from the left is minus
// infinity.  Minus infinity may stand in hc[lo - 1] and, with GuardUp, in
// any H or F of the previous row at lo..hi.  The first two cells run the
// guarded cell rule; the rest in three passes over the row: the vertical gap
// and the diagonal (independent per cell), the horizontal chain, the flags.
// Past the first two cells every H and E is finite, so only the vertical
// candidates need the guard.
template <class Cell, bool Local, bool GuardUp, bool Flags>
inline void affine_row(std::uint8_t qi, const std::uint8_t* __restrict target, std::size_t lo,
                       std::size_t hi, const RowView<Cell>& r, std::uint8_t* __restrict flags,
                       const CellScores<Cell>& s, std::uint64_t row, BestCell<Cell>& best) {
    const Cell* __restrict hp = r.hp;
    const Cell* __restrict fp = r.fp;
    Cell* __restrict hc = r.hc;
    Cell* __restrict fc = r.fc;
    Cell* __restrict ec = r.ec;
    Cell* __restrict g = r.g;
    Cell* __restrict pair = r.pair;
    const Cell match = s.match, mismatch = s.mismatch, open = s.open, extend = s.extend;
    Cell e = kMinusInf<Cell>;
    Cell left = hc[lo - 1];
    const std::size_t head_end = std::min(hi, lo + 1);
    for (std::size_t j = lo; j <= head_end; ++j) {
        Cell f;
        std::uint8_t flag;
        left = affine_cell<Cell, Local, true>(hp[j - 1], hp[j], fp[j], left, e,
                                              target[j - 1] == qi ? match : mismatch, open,
                                              extend, f, flag);
        hc[j] = left;
        fc[j] = f;
        ec[j] = e;
        if constexpr (Flags) flags[j] = flag;
    }
    const std::size_t a = lo + 2;
    if (a <= hi) {
        for (std::size_t j = a; j <= hi; ++j) {
            const Cell p = target[j - 1] == qi ? match : mismatch;
            pair[j] = p;
            const Cell open_v = grow<GuardUp>(hp[j], open);
            const Cell ext_v = grow<GuardUp>(fp[j], extend);
            const Cell f = ext_v >= open_v ? ext_v : open_v;
            fc[j] = f;
            const Cell d = cell_add(hp[j - 1], p);
            Cell best_dv = f > d ? f : d;
            if constexpr (Local) best_dv = best_dv > 0 ? best_dv : Cell{0};
            g[j] = best_dv;
        }
        std::size_t j = a;
#if defined(KELVRO_VARNEL)
        if constexpr (kHasRowScan<Cell>) {
            if (open <= extend) {
                g[a - 1] = left;  // the scan opens from H before the first cell
                j = horizontal_scan(g, hc, ec, a, hi, open, extend, e, left);
            }
        }
#endif
        for (; j <= hi; ++j) {
            const Cell open_h = cell_add(left, open);
            const Cell ext_h = cell_add(e, extend);
            e = ext_h >= open_h ? ext_h : open_h;
            ec[j] = e;
            left = g[j] > e ? g[j] : e;
            hc[j] = left;
        }
        if constexpr (Flags) {
            for (std::size_t j = a; j <= hi; ++j) {
                const unsigned v_ext = grow<GuardUp>(fp[j], extend) >= grow<GuardUp>(hp[j], open);
                const unsigned h_ext = cell_add(ec[j - 1], extend) >= cell_add(hc[j - 1], open);
                const Cell d = cell_add(hp[j - 1], pair[j]);
                const unsigned take_f = fc[j] > d;
                const Cell df = take_f ? fc[j] : d;
                const unsigned take_e = ec[j] > df;
                unsigned move = (1u + take_f) | (take_e * 3u);
                if constexpr (Local) move &= 0u - static_cast<unsigned>(hc[j] > 0);
                flags[j] = static_cast<std::uint8_t>(move | (v_ext << 2) | (h_ext << 3));
            }
        }
    }
    if constexpr (Local) {
        // The first cell of the row above the best so far.
        Cell row_max = hc[lo];
        for (std::size_t j = lo + 1; j <= hi; ++j) row_max = hc[j] > row_max ? hc[j] : row_max;
        if (row_max > best.value) {
            std::size_t j = lo;
            while (hc[j] != row_max) ++j;
            best = BestCell<Cell>{row_max, row, j};
        }
    }
}

// Appends `count` operations `op` as one run (merged with the last run).
inline void push_ops(CigarRuns& runs, char op, std::uint64_t count) {
    if (count == 0) return;
    if (!runs.empty() && runs.back().op == op) {
        runs.back().count += count;
        return;
    }
    if (runs.size() == runs.capacity()) runs.reserve(runs.empty() ? 1 : runs.size() * 2);
    runs.push_back(CigarRun{op, count});
}

enum class WalkState : std::uint8_t { H, D, I };

// A traceback in progress: the cell, the state and the runs pushed so far
// (the alignment's end first).
struct AffineWalk {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    WalkState state = WalkState::H;
    CigarRuns runs = make_cigar_runs();
};

enum class WalkEnd : std::uint8_t {
    stop,   // move 0 in state H: a local alignment starts here
    edge,   // reached row `top` or column 0
    lost,   // flag_at refused a cell
};

// Follows the flags while i > top and j > 0.  flag_at(i, j) gives the flag
// byte of a cell, or a negative value for a cell it does not hold.
template <class FlagAt>
WalkEnd walk_flags(const std::uint8_t* query, const std::uint8_t* target, AffineWalk& w,
                   std::uint64_t top, FlagAt&& flag_at) {
    while (w.i > top && w.j > 0) {
        const int flag = flag_at(w.i, w.j);
        if (flag < 0) return WalkEnd::lost;
        switch (w.state) {
            case WalkState::H:
                switch (flag & TraceFlags::kMoveMask) {
                    case kTraceStop: return WalkEnd::stop;
                    case kTraceDiagonal:
                        push_op(w.runs, query[w.i - 1] == target[w.j - 1] ? '=' : 'X');
                        --w.i;
                        --w.j;
                        break;
                    case kTraceVertical: w.state = WalkState::D; break;
                    default: w.state = WalkState::I; break;
                }
                break;
            case WalkState::D:
                push_deletion_op(w.runs);
                w.state = (flag & TraceFlags::kVerticalExtends) ? WalkState::D : WalkState::H;
                --w.i;
                break;
            case WalkState::I:
                push_insertion_op(w.runs);
                w.state = (flag & TraceFlags::kHorizontalExtends) ? WalkState::I : WalkState::H;
                --w.j;
                break;
        }
    }
    return WalkEnd::edge;
}

// A global walk at row 0 or column 0: the rest of the other sequence is one
// gap ('I' along row 0, 'D' down column 0).
inline void finish_global_walk(AffineWalk& w) {
    if (w.i == 0) {
        push_ops(w.runs, 'I', w.j);
    } else {
        push_ops(w.runs, 'D', w.i);
    }
    w.i = w.j = 0;
}

// The boundary of a global matrix: H(0, k) = H(k, 0) = open + (k - 1) * extend,
// formed modulo the cell width like every other cell value.
template <class Cell>
inline Cell global_border(std::uint64_t k, const CellScores<Cell>& s) {
    if (k == 0) return 0;
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(s.open)) +
                            (k - 1) * static_cast<std::uint64_t>(static_cast<std::int64_t>(s.extend));
    return static_cast<Cell>(v);
}

// The H and F rows of the previous and the current query row (exchanged
// per row) and the scratch rows of RowView; every cell starts at minus
// infinity.
template <class Cell>
struct AffineRows {
    std::unique_ptr<Cell[]> cells;
    Cell *hp, *hc, *fp, *fc, *ec, *g, *pair;

    explicit AffineRows(std::size_t cols) {
        if (cols == 0) throw std::bad_alloc();
        const std::size_t total = checked_product(cols, 7);
        checked_product(total, sizeof(Cell));  // the byte count must fit as well
        cells = std::make_unique_for_overwrite<Cell[]>(total);
        std::fill_n(cells.get(), total, kMinusInf<Cell>);
        Cell* rows[7];
        for (std::size_t k = 0; k < 7; ++k) rows[k] = cells.get() + k * cols;
        hp = rows[0];
        hc = rows[1];
        fp = rows[2];
        fc = rows[3];
        ec = rows[4];
        g = rows[5];
        pair = rows[6];
    }
    void exchange() {
        std::swap(hp, hc);
        std::swap(fp, fc);
    }
    // The row view that reads (hp, fp) and writes (hc, fc).
    RowView<Cell> view() const { return RowView<Cell>{hp, fp, hc, fc, ec, g, pair}; }
    RowView<Cell> view(const Cell* h_prev, const Cell* f_prev, Cell* h_cur, Cell* f_cur) const {
        return RowView<Cell>{h_prev, f_prev, h_cur, f_cur, ec, g, pair};
    }
};

// Flag bytes of the global boundary: row 0 holds 'I' gaps, column 0 'D' gaps,
// each extending the one before it from the second cell on.
inline std::uint8_t border_flag_row0(std::uint64_t j) {
    return j == 0 ? 0 : j == 1 ? kTraceHorizontal : kTraceHorizontal | TraceFlags::kHorizontalExtends;
}
inline std::uint8_t border_flag_col0(std::uint64_t i) {
    return i == 0 ? 0 : i == 1 ? kTraceVertical : kTraceVertical | TraceFlags::kVerticalExtends;
}

}  // namespace kelvro::affine_cigar
