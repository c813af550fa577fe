// Test-only: the affine CIGAR passes as they were before they moved onto the
// one scalar affine recurrence of traceback/affine_recurrence.hpp (the full,
// banded and checkpointed passes over cigar/affine_cell.hpp's cell rule,
// row loop and walk), beside the passes that replace them, exposed as the
// dict `_affine_cigar_check` so that a test can compare the two on random
// inputs.  Removed once the comparison has run.
#include <Python.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "cigar/affine_cigar.hpp"
#include "traceback/affine_row_scan.hpp"
#include "cigar/checkpointed_cigar.hpp"
#include "core/cigar_text.hpp"
#include "core/kernel_width.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

namespace old_affine_cigar {

#if defined(KELVRO_VARNEL)
using affine_dp::horizontal_scan;
template <class Cell>
inline constexpr bool kHasRowScan = sizeof(Cell) <= 4;
#endif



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



namespace {

// Above this many flag bytes the full pass is answered by the checkpointed
// engine, whose text is the same.
constexpr std::uint64_t kFullPassCells = std::uint64_t{1} << 26;

std::optional<std::uint64_t> band_of(std::uint64_t m, std::uint64_t n) {
    const std::uint64_t longer = std::max(m, n);
    const std::uint64_t w = longer <= 511 ? 32 : std::min<std::uint64_t>(longer >> 4, 128);
    const std::uint64_t band = w + (m > n ? m - n : n - m);
    if (band >= longer) return std::nullopt;
    return band;
}

bool in_band(std::uint64_t i, std::uint64_t j, std::uint64_t band) {
    return (i > j ? i - j : j - i) <= band;
}

// A full pass: its result, and what the band rule needs to know of it.
struct FullPass {
    AffineCigarResult result;
    // The walk read only cells of the band and (global) reached the edge
    // inside it in state H: a banded pass that ends on the same cell walks
    // the same way.
    bool walk_in_band = false;
    // Local: at least the largest H of the band's cells.
    std::int64_t band_max = std::numeric_limits<std::int64_t>::max();
};

// The walk of a full pass from its best cell (local; `end_i` 0 when no cell
// is positive) or from (m, n) (global), with the flag byte of every inner
// cell from flag_at(i, j).
template <bool Local, class FlagAt>
FullPass walk_full(const std::uint8_t* q, const std::uint8_t* t, std::int64_t score,
                   std::uint64_t end_i, std::uint64_t end_j, FlagAt&& flag_at,
                   std::optional<std::uint64_t> band) {
    FullPass out;
    bool inside = band.has_value();
    auto flag_in_band = [&](std::uint64_t i, std::uint64_t j) -> int {
        if (inside && !in_band(i, j, *band)) inside = false;
        return flag_at(i, j);
    };
    AffineCigarResult& r = out.result;
    AffineWalk w{end_i, end_j};
    if constexpr (Local) {
        if (end_i == 0) {
            out.walk_in_band = true;
            return out;
        }
        walk_flags(q, t, w, 0, flag_in_band);
        r.query_start = w.i;
        r.target_start = w.j;
    } else {
        if (walk_flags(q, t, w, 0, flag_in_band) != WalkEnd::edge)
            throw std::logic_error("global affine traceback stopped inside the matrix");
        if (inside) {
            const WalkState along = w.i == 0 ? WalkState::D : WalkState::I;
            inside = w.state != along && in_band(w.i, w.j, *band);
        }
        finish_global_walk(w);
    }
    r.cigar = cigar_from_runs(w.runs);
    r.score = score;
    r.query_end = end_i;
    r.target_end = end_j;
    out.walk_in_band = inside;
    return out;
}

template <class Cell, bool Local>
FullPass scalar_full_pass(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                          std::size_t n, const CellScores<Cell>& s) {
    if (m == SIZE_MAX || n == SIZE_MAX) throw std::bad_alloc();
    const std::size_t cols = n + 1;
    const std::size_t cells = checked_product(m + 1, cols);
    const auto flags = std::make_unique_for_overwrite<std::uint8_t[]>(cells);
    AffineRows<Cell> rows(cols);
    for (std::size_t j = 0; j <= n; ++j) {
        rows.hp[j] = Local ? Cell{0} : global_border(j, s);
        flags[j] = Local ? 0 : border_flag_row0(j);
    }
    BestCell<Cell> best;
    for (std::size_t i = 1; i <= m; ++i) {
        std::uint8_t* frow = flags.get() + i * cols;
        rows.hc[0] = Local ? Cell{0} : global_border(i, s);
        frow[0] = Local ? 0 : border_flag_col0(i);
        if (n > 0) {
            // F of row 0 is minus infinity; below it every value is finite.
            if (i == 1) {
                affine_row<Cell, Local, true, true>(q[0], t, 1, n, rows.view(), frow, s, i, best);
            } else {
                affine_row<Cell, Local, false, true>(q[i - 1], t, 1, n, rows.view(), frow, s, i,
                                                     best);
            }
        }
        rows.exchange();
    }
    auto flag_at = [&](std::uint64_t i, std::uint64_t j) -> int { return flags[i * cols + j]; };
    if constexpr (Local)
        return walk_full<true>(q, t, best.value, best.row, best.col, flag_at, std::nullopt);
    else
        return walk_full<false>(q, t, rows.hp[n], m, n, flag_at, std::nullopt);
}

template <class Cell, bool Local>
std::optional<AffineCigarResult> banded_pass(const std::uint8_t* q, std::size_t m,
                                             const std::uint8_t* t, std::size_t n,
                                             const CellScores<Cell>& s, std::int64_t optimum) {
    if constexpr (Local) {
        if (optimum <= 0) return AffineCigarResult{};
    }
    const std::optional<std::uint64_t> band_or = band_of(m, n);
    if (!band_or) return std::nullopt;
    const std::uint64_t band = *band_or;
    const std::size_t cols = n + 1;
    // Flags of row i hold columns max(0, i - band) .. min(n, i + band).
    const std::size_t stride = static_cast<std::size_t>(std::min<std::uint64_t>(cols, 2 * band + 1));
    const auto flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m + 1, stride));
    auto flag_row = [&](std::uint64_t i) {
        return flags.get() + i * stride - (i > band ? i - band : 0);
    };
    AffineRows<Cell> rows(cols);
    const std::uint64_t row0_end = std::min<std::uint64_t>(n, band);
    for (std::uint64_t j = 0; j <= row0_end; ++j) {
        rows.hp[j] = Local ? Cell{0} : global_border(j, s);
        flag_row(0)[j] = Local ? 0 : border_flag_row0(j);
    }
    BestCell<Cell> best;
    for (std::uint64_t i = 1; i <= m; ++i) {
        const std::uint64_t hi = std::min<std::uint64_t>(n, i + band);
        const std::uint64_t clear_end = std::min<std::uint64_t>(n, hi + 1);
        std::uint8_t* frow = flag_row(i);
        std::uint64_t lo;
        if (i <= band) {
            lo = 1;
        } else {
            lo = i - band;
            if (hi < lo) return std::nullopt;
        }
        // Neighbours outside the band read as minus infinity.
        std::fill(rows.hc + lo - 1, rows.hc + clear_end + 1, kMinusInf<Cell>);
        std::fill(rows.fc + lo - 1, rows.fc + clear_end + 1, kMinusInf<Cell>);
        if (i <= band) {
            rows.hc[0] = Local ? Cell{0} : global_border(i, s);
            frow[0] = Local ? 0 : border_flag_col0(i);
        }
        if (lo <= hi) {
            affine_row<Cell, Local, true, true>(q[i - 1], t, lo, hi, rows.view(), frow, s, i,
                                                best);
        }
        rows.exchange();
    }
    auto in_band = [&](std::uint64_t i, std::uint64_t j) {
        return (i > j ? i - j : j - i) <= band;
    };
    auto flag_at = [&](std::uint64_t i, std::uint64_t j) -> int {
        return in_band(i, j) ? flag_row(i)[j] : -1;
    };
    AffineCigarResult out;
    if constexpr (Local) {
        if (static_cast<std::int64_t>(best.value) != optimum || best.row == 0) return std::nullopt;
        AffineWalk w{best.row, best.col};
        if (walk_flags(q, t, w, 0, flag_at) == WalkEnd::lost) return std::nullopt;
        out.cigar = cigar_from_runs(w.runs);
        out.score = best.value;
        out.query_start = w.i;
        out.target_start = w.j;
        out.query_end = best.row;
        out.target_end = best.col;
    } else {
        const Cell end = rows.hp[n];
        if (end == kMinusInf<Cell> || static_cast<std::int64_t>(end) != optimum)
            return std::nullopt;
        AffineWalk w{m, n};
        if (walk_flags(q, t, w, 0, flag_at) != WalkEnd::edge) return std::nullopt;
        if (w.i == 0 && (w.state == WalkState::D || !in_band(0, w.j))) return std::nullopt;
        if (w.j == 0 && (w.state == WalkState::I || !in_band(w.i, 0))) return std::nullopt;
        finish_global_walk(w);
        out.cigar = cigar_from_runs(w.runs);
        out.score = end;
        out.query_end = m;
        out.target_end = n;
    }
    return out;
}

template <class Cell>
struct CheckpointStore {
    std::uint64_t interval = 0;
    std::uint64_t count = 0;
    std::size_t row_length = 0;
    std::unique_ptr<Cell[]> h_rows;
    std::unique_ptr<Cell[]> f_rows;

    CheckpointStore(std::uint64_t rows, std::uint64_t cols) {
        if (cols == UINT64_MAX) throw std::bad_alloc();
        row_length = checked_product(cols + 1, 1);
        interval = affine_cigar::checkpoint_interval(rows, cols, sizeof(Cell));
        count = rows / interval + 1;
        const std::size_t cells = checked_product(count, row_length);
        checked_product(cells, 2 * sizeof(Cell));  // both stores' bytes must fit
        h_rows = std::make_unique_for_overwrite<Cell[]>(cells);
        f_rows = std::make_unique_for_overwrite<Cell[]>(cells);
    }
    Cell* h(std::uint64_t c) { return h_rows.get() + c * row_length; }
    Cell* f(std::uint64_t c) { return f_rows.get() + c * row_length; }
    void keep(std::uint64_t c, const Cell* h_row, const Cell* f_row) {
        std::copy_n(h_row, row_length, h(c));
        std::copy_n(f_row, row_length, f(c));
    }
};

template <class Cell, bool Local>
Cell border(std::uint64_t k, const CellScores<Cell>& s) {
    return Local ? Cell{0} : global_border(k, s);
}

// Rolling rows over the whole matrix, values only; fills the store when one
// is given.  Returns the end cell (local: the first best cell, value 0 when
// no cell is positive; global: H(m, n) at (m, n)).
template <class Cell, bool Local>
BestCell<Cell> forward_pass(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                            std::size_t n, const CellScores<Cell>& s,
                            CheckpointStore<Cell>* store) {
    if (n == SIZE_MAX) throw std::bad_alloc();
    AffineRows<Cell> rows(n + 1);
    for (std::size_t j = 0; j <= n; ++j) rows.hp[j] = border<Cell, Local>(j, s);
    if (store) store->keep(0, rows.hp, rows.fp);
    BestCell<Cell> best;
    for (std::size_t i = 1; i <= m; ++i) {
        rows.hc[0] = border<Cell, Local>(i, s);
        if (n > 0) {
            if (i == 1) {
                affine_row<Cell, Local, true, false>(q[0], t, 1, n, rows.view(), nullptr, s, i,
                                                     best);
            } else {
                affine_row<Cell, Local, false, false>(q[i - 1], t, 1, n, rows.view(), nullptr, s,
                                                      i, best);
            }
        }
        if (store && i % store->interval == 0) store->keep(i / store->interval, rows.hc, rows.fc);
        rows.exchange();
    }
    if constexpr (!Local) best = BestCell<Cell>{rows.hp[n], m, n};
    return best;
}

// Rows b + 1 .. last from checkpoint b / K, their flags into `flags`
// (row r at (r - b - 1) x (n + 1)).
template <class Cell, bool Local>
void recompute_block(const std::uint8_t* q, const std::uint8_t* t, std::size_t n,
                     const CellScores<Cell>& s, CheckpointStore<Cell>& store, std::uint64_t b,
                     std::uint64_t last, AffineRows<Cell>& rows, std::uint8_t* flags) {
    const Cell* hp = store.h(b / store.interval);
    const Cell* fp = store.f(b / store.interval);
    Cell* h_buf[2] = {rows.hp, rows.hc};
    Cell* f_buf[2] = {rows.fp, rows.fc};
    BestCell<Cell> unused{std::numeric_limits<Cell>::max(), 0, 0};
    int k = 0;
    for (std::uint64_t r = b + 1; r <= last; ++r, k ^= 1) {
        Cell* hc = h_buf[k];
        Cell* fc = f_buf[k];
        std::uint8_t* frow = flags + (r - b - 1) * (n + 1);
        hc[0] = border<Cell, Local>(r, s);
        frow[0] = Local ? 0 : border_flag_col0(r);
        if (n > 0) {
            const RowView<Cell> view = rows.view(hp, fp, hc, fc);
            if (r == 1) {
                affine_row<Cell, Local, true, true>(q[0], t, 1, n, view, frow, s, r, unused);
            } else {
                affine_row<Cell, Local, false, true>(q[r - 1], t, 1, n, view, frow, s, r, unused);
            }
        }
        hp = hc;
        fp = fc;
    }
}

template <class Cell, bool Local>
AffineCigarResult checkpointed_cigar(const std::uint8_t* q, std::size_t m,
                                     const std::uint8_t* t, std::size_t n,
                                     const CellScores<Cell>& s) {
    AffineCigarResult out;
    if (Local ? (m == 0 || n == 0) : (m == 0 && n == 0)) return out;
    CheckpointStore<Cell> store(m, n);
    const BestCell<Cell> end = forward_pass<Cell, Local>(q, m, t, n, s, &store);
    if (Local && end.row == 0) return out;
    AffineWalk w{end.row, end.col};
    const std::uint64_t block_rows = std::min<std::uint64_t>(store.interval, m);
    const auto flags =
        std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(block_rows, n + 1));
    AffineRows<Cell> rows(n + 1);
    while (w.i > 0 && w.j > 0) {
        const std::uint64_t b = (w.i - 1) - (w.i - 1) % store.interval;
        const std::uint64_t last = std::min<std::uint64_t>(m, b + store.interval);
        recompute_block<Cell, Local>(q, t, n, s, store, b, last, rows, flags.get());
        const WalkEnd how = walk_flags(q, t, w, b, [&](std::uint64_t i, std::uint64_t j) -> int {
            return flags[(i - b - 1) * (n + 1) + j];
        });
        if (how == WalkEnd::stop) {
            if constexpr (!Local)
                throw std::logic_error("global affine traceback stopped inside the matrix");
            break;
        }
    }
    if constexpr (!Local) finish_global_walk(w);
    out.cigar = cigar_from_runs(w.runs);
    out.score = end.value;
    out.query_start = w.i;
    out.target_start = w.j;
    out.query_end = end.row;
    out.target_end = end.col;
    return out;
}

}  // namespace

}  // namespace old_affine_cigar

namespace affine_cigar {
// Defined next to the passes in affine_cigar.cpp (test-only as well).
template <class Cell, bool Local>
std::optional<AffineCigarResult> scalar_pass_for_check(const std::uint8_t* q, std::size_t m,
                                                       const std::uint8_t* t, std::size_t n,
                                                       const CellScores<Cell>& s,
                                                       std::optional<std::int64_t> optimum);
}  // namespace affine_cigar

namespace {

namespace nb = nanobind;

using Outcome = std::optional<std::tuple<std::string, std::int64_t, std::uint64_t, std::uint64_t,
                                         std::uint64_t, std::uint64_t>>;

Outcome outcome(const std::optional<AffineCigarResult>& r) {
    if (!r) return std::nullopt;
    return std::make_tuple(r->cigar, r->score, r->query_start, r->query_end, r->target_start,
                           r->target_end);
}

// One pass of the old (`old` true) or new engines: "full", "banded" (None
// when it gives up) or "checkpointed".
template <bool Local>
Outcome run_pass(bool old, const std::string& kind, const std::string& q, const std::string& t,
                 std::int64_t a, std::int64_t b, std::int64_t o, std::int64_t e,
                 KernelWidth width, std::int64_t optimum) {
    const auto* qp = reinterpret_cast<const std::uint8_t*>(q.data());
    const auto* tp = reinterpret_cast<const std::uint8_t*>(t.data());
    const std::size_t m = q.size(), n = t.size();
    return visit_kernel_width(width, [&](auto cell, auto) -> Outcome {
        using Cell = decltype(cell);
        if (old) {
            const auto s = old_affine_cigar::narrow_scores<Cell>(a, b, o, e);
            if (kind == "full")
                return outcome(old_affine_cigar::scalar_full_pass<Cell, Local>(qp, m, tp, n, s).result);
            if (kind == "banded")
                return outcome(old_affine_cigar::banded_pass<Cell, Local>(qp, m, tp, n, s, optimum));
            return outcome(old_affine_cigar::checkpointed_cigar<Cell, Local>(qp, m, tp, n, s));
        }
        const auto s = affine_cigar::narrow_scores<Cell>(a, b, o, e);
        if (kind == "full")
            return outcome(affine_cigar::scalar_pass_for_check<Cell, Local>(qp, m, tp, n, s, std::nullopt));
        if (kind == "banded")
            return outcome(affine_cigar::scalar_pass_for_check<Cell, Local>(qp, m, tp, n, s, optimum));
        return outcome(affine_cigar::checkpointed_cigar<Cell, Local>(qp, m, tp, n, s));
    }, UnsupportedWidth{"unsupported kernel width"});
}

Outcome pass(bool old, const std::string& kind, bool local, nb::bytes q, nb::bytes t,
             std::int64_t a, std::int64_t b, std::int64_t o, std::int64_t e, int width,
             std::int64_t optimum) {
    const std::string qs(q.c_str(), q.size()), ts(t.c_str(), t.size());
    const auto w = static_cast<KernelWidth>(width);
    return local ? run_pass<true>(old, kind, qs, ts, a, b, o, e, w, optimum)
                 : run_pass<false>(old, kind, qs, ts, a, b, o, e, w, optimum);
}

// Best of `reps` wall times in nanoseconds, old then new.
std::tuple<double, double> time_passes(const std::string& kind, bool local, nb::bytes q,
                                       nb::bytes t, std::int64_t a, std::int64_t b,
                                       std::int64_t o, std::int64_t e, int width,
                                       std::int64_t optimum, int reps) {
    double out[2];
    for (int old = 1; old >= 0; --old) {
        double best = 1e300;
        for (int r = 0; r < reps; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            pass(old, kind, local, q, t, a, b, o, e, width, optimum);
            const double ns = std::chrono::duration<double, std::nano>(
                                  std::chrono::steady_clock::now() - t0).count();
            best = std::min(best, ns);
        }
        out[1 - old] = best;
    }
    return {out[0], out[1]};
}

}  // namespace

void bind_affine_cigar_check(nb::module_& m) {
    nb::dict d;
    d["pass"] = nb::cpp_function(&pass);
    d["time_passes"] = nb::cpp_function(&time_passes);
    m.attr("_affine_cigar_check") = d;
}

}  // namespace kelvro
