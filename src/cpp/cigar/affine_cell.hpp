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
template <class Cell, bool Local, bool Guard>
inline Cell affine_cell(Cell h_diag, Cell h_up, Cell f_up, Cell h_left, Cell& e, Cell pair,
                        const CellScores<Cell>& s, Cell& f, std::uint8_t& flag) {
    const Cell open_v = grow<Guard>(h_up, s.open);
    const Cell ext_v = grow<Guard>(f_up, s.extend);
    const bool v_ext = ext_v >= open_v;
    f = v_ext ? ext_v : open_v;
    const Cell open_h = grow<Guard>(h_left, s.open);
    const Cell ext_h = grow<Guard>(e, s.extend);
    const bool h_ext = ext_h >= open_h;
    e = h_ext ? ext_h : open_h;
    Cell v = grow<Guard>(h_diag, pair);
    std::uint8_t move = kTraceDiagonal;
    if (f > v) {
        v = f;
        move = kTraceVertical;
    }
    if (e > v) {
        v = e;
        move = kTraceHorizontal;
    }
    if constexpr (Local) {
        if (v <= 0) {
            v = 0;
            move = kTraceStop;
        }
    }
    flag = static_cast<std::uint8_t>(move | (v_ext ? TraceFlags::kVerticalExtends : 0) |
                                     (h_ext ? TraceFlags::kHorizontalExtends : 0));
    return v;
}

// The first strict maximum of the local cells seen so far, query-major.
template <class Cell>
struct BestCell {
    Cell value = 0;
    std::uint64_t row = 0;
    std::uint64_t col = 0;
};

// Cells lo..hi (1 <= lo <= hi) of query row `row` with query token `qi`.
// Reads hp[lo - 1..hi], fp[lo..hi] and hc[lo - 1]; writes hc and fc at
// lo..hi and, when `flags` is not null, flags[lo..hi].  The E value entering
// from the left is minus infinity.  Without Guard every H and F read must be
// finite (full rows below row 1); the first cell is always guarded.
template <class Cell, bool Local, bool Guard>
inline void affine_row(std::uint8_t qi, const std::uint8_t* __restrict target, std::size_t lo,
                       std::size_t hi, const Cell* __restrict hp, const Cell* __restrict fp,
                       Cell* __restrict hc, Cell* __restrict fc, std::uint8_t* __restrict flags,
                       const CellScores<Cell>& s, std::uint64_t row, BestCell<Cell>& best) {
    const Cell match = s.match, mismatch = s.mismatch;
    Cell e = kMinusInf<Cell>;
    Cell left = hc[lo - 1];
    Cell row_best = best.value;
    std::size_t best_col = 0;
    auto store = [&](std::size_t j, Cell h, Cell f, std::uint8_t flag) {
        hc[j] = h;
        fc[j] = f;
        if (flags) flags[j] = flag;
        left = h;
        if constexpr (Local) {
            if (h > row_best) {
                row_best = h;
                best_col = j;
            }
        }
    };
    {
        Cell f;
        std::uint8_t flag;
        const Cell h = affine_cell<Cell, Local, true>(hp[lo - 1], hp[lo], fp[lo], left, e,
                                                      qi == target[lo - 1] ? match : mismatch, s,
                                                      f, flag);
        store(lo, h, f, flag);
    }
    for (std::size_t j = lo + 1; j <= hi; ++j) {
        Cell f;
        std::uint8_t flag;
        const Cell h = affine_cell<Cell, Local, Guard>(hp[j - 1], hp[j], fp[j], left, e,
                                                       qi == target[j - 1] ? match : mismatch,
                                                       s, f, flag);
        store(j, h, f, flag);
    }
    if constexpr (Local) {
        if (best_col != 0) best = BestCell<Cell>{row_best, row, best_col};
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

// H and F of the previous and the current query row, exchanged per row.
template <class Cell>
struct AffineRows {
    std::unique_ptr<Cell[]> memory;
    Cell *hp, *hc, *fp, *fc;

    explicit AffineRows(std::size_t cols) {
        if (cols == 0) throw std::bad_alloc();
        const std::size_t total = checked_product(cols, 4);
        checked_product(total, sizeof(Cell));  // the byte count must fit as well
        memory = std::make_unique_for_overwrite<Cell[]>(total);
        std::fill_n(memory.get(), total, kMinusInf<Cell>);
        hp = memory.get();
        hc = hp + cols;
        fp = hc + cols;
        fc = fp + cols;
    }
    void exchange() {
        std::swap(hp, hc);
        std::swap(fp, fc);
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
