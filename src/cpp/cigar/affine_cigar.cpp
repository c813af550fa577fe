// Banded and full-matrix affine CIGAR passes, local and global, one template
// per cell type; the width dispatchers and the prepared readers.
//
// Band rule: half-width w = 32 while the longer side L is at most 511, else
// min(L / 16, 128); band = w + |m - n|.  The banded pass runs only when
// band < L, computes the cells with |i - j| <= band (every other neighbour
// reads as minus infinity) and is accepted only when its best (local) or end
// (global) cell scores exactly the known optimum and its walk stays inside
// the band.  Otherwise the full pass runs; it does not use the optimum.
#include "cigar/affine_cigar.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "cigar/affine_cell.hpp"
#include "cigar/cell_width.hpp"
#include "cigar/checkpointed_cigar.hpp"
#include "cigar/cigar_drivers.hpp"
#include "farrar/aligned_buffer.hpp"

namespace kelvro {

namespace affine_cigar {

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

template <class Cell, bool Local>
AffineCigarResult full_pass(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                            std::size_t n, const CellScores<Cell>& s) {
    if (m == SIZE_MAX || n == SIZE_MAX) throw std::bad_alloc();
    const std::size_t cols = n + 1;
    const std::size_t cells = checked_product(m + 1, cols);
    if (cells > kFullPassCells) return checkpointed_cigar<Cell, Local>(q, m, t, n, s);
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
    AffineCigarResult out;
    if constexpr (Local) {
        if (best.row == 0) return out;
        AffineWalk w{best.row, best.col};
        walk_flags(q, t, w, 0, flag_at);
        out.cigar = cigar_from_runs(w.runs);
        out.score = best.value;
        out.query_start = w.i;
        out.target_start = w.j;
        out.query_end = best.row;
        out.target_end = best.col;
    } else {
        AffineWalk w{m, n};
        if (walk_flags(q, t, w, 0, flag_at) != WalkEnd::edge)
            throw std::logic_error("global affine traceback stopped inside the matrix");
        finish_global_walk(w);
        out.cigar = cigar_from_runs(w.runs);
        out.score = rows.hp[n];
        out.query_end = m;
        out.target_end = n;
    }
    return out;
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

// The driver of one width: the banded pass when the optimum is known, the
// full pass when it is not or when the band gives up.
template <bool Local>
std::string affine_cigar_text(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                              std::size_t n, KernelWidth width, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, std::optional<std::int64_t> optimum) {
    return with_cell_type(width, [&](auto cell) {
        using Cell = decltype(cell);
        const CellScores<Cell> s = narrow_scores<Cell>(match, mismatch, gap_open, gap_extend);
        if (optimum) {
            if (auto banded = banded_pass<Cell, Local>(q, m, t, n, s, *optimum))
                return std::move(banded->cigar);
        }
        return full_pass<Cell, Local>(q, m, t, n, s).cigar;
    });
}

template <bool Local>
std::string prepared_text(const PreparedAffineCigar& p) {
    const AlignmentKind own = Local ? AlignmentKind::local : AlignmentKind::global;
    const std::optional<std::int64_t> optimum =
        p.kind == own ? std::optional<std::int64_t>(p.score) : std::nullopt;
    return affine_cigar_text<Local>(p.pair.query.data(), p.pair.query.size(),
                                    p.pair.target.data(), p.pair.target.size(), p.pair.width,
                                    p.match_score, p.mismatch_score, p.gap_open_score,
                                    p.gap_extend_score, optimum);
}

}  // namespace

}  // namespace affine_cigar

std::string local_affine_cigar_dispatch(const ChannelPairU8& pair, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend,
                                        std::optional<std::int64_t> optimum) {
    return affine_cigar::affine_cigar_text<true>(pair.query.data(), pair.query.size(),
                                                 pair.target.data(), pair.target.size(),
                                                 pair.width, match, mismatch, gap_open,
                                                 gap_extend, optimum);
}

std::string global_affine_cigar_dispatch(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend,
                                         std::optional<std::int64_t> optimum) {
    return affine_cigar::affine_cigar_text<false>(pair.query.data(), pair.query.size(),
                                                  pair.target.data(), pair.target.size(),
                                                  pair.width, match, mismatch, gap_open,
                                                  gap_extend, optimum);
}

std::string local_affine_cigar_prepared(const PreparedAffineCigar& prepared) {
    return affine_cigar::prepared_text<true>(prepared);
}

std::string global_affine_cigar_prepared(const PreparedAffineCigar& prepared) {
    return affine_cigar::prepared_text<false>(prepared);
}

std::string affine_cigar_impl(AlignmentKind kind, PyObject* query, PyObject* target,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, std::int32_t width) {
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    const std::int64_t optimum =
        channel_affine_optimum(kind, pair, match, mismatch, gap_open, gap_extend);
    return kind == AlignmentKind::local
               ? local_affine_cigar_dispatch(pair, match, mismatch, gap_open, gap_extend, optimum)
               : global_affine_cigar_dispatch(pair, match, mismatch, gap_open, gap_extend,
                                              optimum);
}

}  // namespace kelvro
