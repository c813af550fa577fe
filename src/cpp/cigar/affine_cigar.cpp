// Banded and full-matrix affine CIGAR passes, local and global, one template
// per cell type; the width dispatchers and the prepared readers.
//
// Band rule: half-width w = 32 while the longer side L is at most 511, else
// min(L / 16, 128); band = w + |m - n|.  The banded pass runs only when
// band < L, computes the cells with |i - j| <= band (every other neighbour
// reads as minus infinity) and is accepted only when its best (local) or end
// (global) cell scores exactly the known optimum and its walk stays inside
// the band.  Otherwise the full pass runs; it does not use the optimum.
//
// Memory: a pass keeps at most kFullPassCells flag bytes.  A banded pass
// with more (one side much longer than the other) keeps checkpoint rows and
// recomputes a block of rows when its walk reaches it; a full pass with more
// is the checkpointed engine.  A pass in cells narrower than the pair's
// width (affine_cigar_cells) keeps no more than the pass in the pair's
// width would; the strip road keeps blocks of strips for that (see
// strip_block).  Either way the text is the same.
//
// Every pass reaches the call's signal checkpoint (when given) between
// blocks of rows or strips, forward and in the blocks a walk recomputes.
#include "cigar/affine_cigar.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "cigar/affine_engine.hpp"
#include "cigar/affine_strip_fill.hpp"
#include "cigar/cell_width.hpp"
#include "cigar/checkpoint_rule.hpp"
#include "cigar/checkpointed_affine_cigar.hpp"
#include "cigar/cigar_drivers.hpp"
#include "farrar/aligned_buffer.hpp"

namespace kelvro {

namespace affine_cigar {

namespace {

// Above this many flag bytes the full pass is answered by the checkpointed
// engine, whose text is the same.
using checkpoints::kFullPassCells;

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

// The walk of a pass from its best cell (local; `end_i` 0 when no cell is
// positive) or from (m, n) (global), with the flag byte of every inner cell
// from flag_at(i, j).  A banded pass's flag_at refuses the cells outside its
// band: such a walk ends there, incomplete and not in the band.
template <bool Local, class Tok, class FlagAt>
FullPass walk_full(const Tok* q, const Tok* t, std::int64_t score,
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
    }
    const WalkEnd end = walk_flags(q, t, w, 0, flag_in_band);
    if (end == WalkEnd::lost) {
        out.walk_in_band = false;
        return out;
    }
    if constexpr (Local) {
        r.query_start = w.i;
        r.target_start = w.j;
    } else {
        if (end != WalkEnd::edge)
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

template <class Cell, bool Local, class Tok>
FullPass scalar_full_pass(const Tok* q, std::size_t m, const Tok* t,
                          std::size_t n, const CellScores<Cell>& s, Checkpoint* checkpoint) {
    if (m == SIZE_MAX || n == SIZE_MAX) throw std::bad_alloc();
    const std::size_t cells = checked_product(m + 1, n + 1);
    if (cells > kFullPassCells)
        return FullPass{checkpointed_cigar<Cell, Local>(q, m, t, n, s, checkpoint)};
    const affine_dp::AffineFill fill =
        affine_dp::fill_rows<Local, Cell>(m, n, s.open, s.extend, pair_rows(q, t, s), checkpoint);
    auto flag_at = [&](std::uint64_t i, std::uint64_t j) -> int { return fill.flag(i, j); };
    return walk_full<Local>(q, t, fill.score, fill.end_i, fill.end_j, flag_at, std::nullopt);
}

#if defined(KELVRO_VARNEL)

// Past this many bytes a strip pass that keeps every strip runs slower than
// one that keeps blocks of strips (its rows no longer stay in the caches;
// measured on DNA from 5,000 x 5,000 on), so it keeps blocks.
constexpr std::uint64_t kWholeStripBytes = std::uint64_t{1} << 25;

// The bytes of the scalar full pass over m x n cells of `cell_bytes` bytes:
// its flags, or past kFullPassCells the checkpointed engine's rows and block.
std::uint64_t scalar_full_bytes(std::uint64_t m, std::uint64_t n, std::size_t cell_bytes) {
    if (!checkpoints::beyond_full_pass(m, n)) return (m + 1) * (n + 1);
    return checkpoint_bytes(m, n, n, cell_bytes);
}

// The bytes of the scalar banded pass: its flags, or its checkpoint rows
// and one block (see banded_pass).
std::uint64_t banded_bytes(std::uint64_t m, std::uint64_t n, std::uint64_t band,
                           std::size_t cell_bytes) {
    const std::uint64_t stride = std::min<std::uint64_t>(n + 1, 2 * band + 1);
    const std::uint64_t flags = m * stride;
    const std::uint64_t kept = checkpoint_bytes(m, n, stride, cell_bytes);
    return flags <= kFullPassCells || kept >= flags ? flags : kept;
}

// The bytes of the strip road with every strip kept, in cells of `width`
// bits (none for 64-bit cells, which it does not take).
std::optional<std::uint64_t> whole_strip_bytes(std::size_t m, std::size_t n,
                                               KernelWidth width) {
    switch (width) {
    case 8: return AffineStrips<true, std::int8_t>::memory(m, n, SIZE_MAX);
    case 16: return AffineStrips<true, std::int16_t>::memory(m, n, SIZE_MAX);
    case 32: return AffineStrips<true, std::int32_t>::memory(m, n, SIZE_MAX);
    default: return std::nullopt;
    }
}

// What a pass in narrower cells may keep: no more than the road it stands
// for keeps in cells of the pair's own width.  That road keeps every strip
// where those take at most kFullPassCells bytes; otherwise its full pass is
// the scalar one and, for a pair whose alignment stays in the band, its
// banded pass is all it runs.
struct StripBudget {
    std::uint64_t full;      // a full pass
    std::uint64_t in_band;   // a pass that runs before the banded pass
};

StripBudget strip_budget(std::size_t m, std::size_t n, std::optional<std::uint64_t> band,
                         KernelWidth pair_width) {
    const std::optional<std::uint64_t> whole = whole_strip_bytes(m, n, pair_width);
    if (whole && *whole <= kFullPassCells) return StripBudget{*whole, *whole};
    const std::uint64_t full = scalar_full_bytes(m, n, pair_width / 8);
    return StripBudget{full, band ? banded_bytes(m, n, *band, pair_width / 8) : full};
}

// The strips a block of the strip road holds (AffineStrips), 0 where the
// road does not apply.  It takes cells of 8, 16 and 32 bits (two 64-bit
// lanes are no faster than one scalar cell) and whole vectors of target; it
// keeps every strip in at most kWholeStripBytes and `budget` bytes, else
// the blocks of strips that keep the fewest bytes, when those fit `budget`.
template <class Cell>
std::size_t strip_block(std::size_t m, std::size_t n, std::uint64_t budget) {
    if constexpr (sizeof(Cell) > 4) {
        return 0;
    } else {
        using Strips = AffineStrips<true, Cell>;
        if (m == 0 || n < 16 / sizeof(Cell)) return 0;
        const std::uint64_t whole = Strips::memory(m, n, SIZE_MAX);
        if (whole <= kWholeStripBytes && whole <= budget) return SIZE_MAX;
        const std::size_t block = Strips::balanced_block(m, n);
        return Strips::memory(m, n, block) <= budget ? block : 0;
    }
}

// Whether local scores let 8-bit lanes hold every value of the pass below a
// best cell of 127 (see affine_strip_fill.hpp): gap parts of 0 or less and
// every constant of the lanes within -127..127.
template <class Cell>
bool narrow_scores_fit(const CellScores<Cell>& s) {
    const std::int64_t a = s.match, b = s.mismatch, o = s.open, e = s.extend;
    auto fits = [](std::int64_t v) { return v >= -127 && v <= 127; };
    return o <= 0 && e <= 0 && fits(a) && fits(b) && fits(o) && fits(e) && fits(o + e) &&
           fits(a - o) && fits(b - o) && fits(a - b);
}

template <bool Local, class Strips>
FullPass walk_strips(const std::uint8_t* q, const std::uint8_t* t, Strips& strips,
                     std::optional<std::uint64_t> band) {
    auto flag_at = [&](std::uint64_t i, std::uint64_t j) -> int { return strips.flag(i, j); };
    FullPass out = walk_full<Local>(q, t, strips.score(), strips.end_i(), strips.end_j(),
                                    flag_at, band);
    out.band_max = strips.band_max();
    return out;
}

// The full pass by the strip road in blocks of `block` strips; a local pass
// that may fit 8-bit lanes tries them first, in no more than `budget`
// bytes.  `known`: the optimum, when given (a local pass without a band
// stops at the strip that reaches it).
template <class Cell, bool Local>
FullPass strip_full_pass(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                         std::size_t n, const CellScores<Cell>& s,
                         std::optional<std::uint64_t> band, std::optional<std::int64_t> known,
                         std::size_t block, std::uint64_t budget, Checkpoint* checkpoint) {
    const std::size_t band_lanes = band ? static_cast<std::size_t>(*band) : SIZE_MAX;
    const std::int64_t stop = known ? *known : std::numeric_limits<std::int64_t>::max();
    if constexpr (Local && sizeof(Cell) > 1) {
        const std::size_t narrow_block = strip_block<std::int8_t>(m, n, budget);
        if (narrow_block != 0 && narrow_scores_fit(s) && (!known || *known < 127)) {
            const auto narrow = narrow_scores<std::int8_t>(s.match, s.mismatch, s.open, s.extend);
            AffineStrips<true, std::int8_t, true> strips(q, m, t, n, narrow, band_lanes,
                                                         narrow_block, stop, checkpoint);
            if (strips.complete()) return walk_strips<true>(q, t, strips, band);
        }
    }
    AffineStrips<Local, Cell> strips(q, m, t, n, s, band_lanes, block, stop, checkpoint);
    return walk_strips<Local>(q, t, strips, band);
}

// False when the banded pass cannot reproduce `best`: its score, by the
// strip road where the lanes allow (8- and 16-bit cells, gap parts of 0 or
// less); true otherwise (the banded pass then decides for itself).
template <class Cell, bool Local>
bool band_may_reach(const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,
                    const CellScores<Cell>& s, std::uint64_t band, std::int64_t best,
                    Checkpoint* checkpoint) {
    if constexpr (sizeof(Cell) <= 2) {
        if (s.open <= 0 && s.extend <= 0 && n >= 16 / sizeof(Cell))
            return affine_strip_band_score<Local, Cell>(q, m, t, n, s,
                                                        static_cast<std::size_t>(band),
                                                        checkpoint) == best;
    }
    return true;
}

#endif  // KELVRO_VARNEL

// The full pass: the strip fill where it applies, else one scalar row at a
// time, with checkpoints beyond kFullPassCells.
template <class Cell, bool Local, class Tok>
FullPass full_pass(const Tok* q, std::size_t m, const Tok* t, std::size_t n,
                   const CellScores<Cell>& s, KernelWidth pair_width, Checkpoint* checkpoint) {
#if defined(KELVRO_VARNEL)
    if constexpr (std::is_same_v<Tok, std::uint8_t>) {
        const std::uint64_t budget = strip_budget(m, n, std::nullopt, pair_width).full;
        if (const std::size_t block = strip_block<Cell>(m, n, budget))
            return strip_full_pass<Cell, Local>(q, m, t, n, s, std::nullopt, std::nullopt, block,
                                                budget, checkpoint);
    }
#else
    (void)pair_width;
#endif
    return scalar_full_pass<Cell, Local>(q, m, t, n, s, checkpoint);
}

// The band's rows of the recurrence, one query row at a time over one row of
// H and one of F updated in place.  Cells outside the band are never written
// and stay minus infinity, which is what the band's cells read of them: row
// i - 1 wrote columns up to i - 1 + band, so the one cell above row i's band,
// column i + band, is still minus infinity.  The rows (h, f) after row i are
// all that row i + 1 reads, so a copy of them restarts the band there.
template <class Cell, bool Local, class Tok>
struct BandRows {
    const Tok* q;
    const Tok* t;
    std::size_t n;
    std::uint64_t band;
    const CellScores<Cell>& s;
    std::vector<Cell> h, f;
    affine_dp::RowScratch<Cell> scratch;

    BandRows(const Tok* q_, const Tok* t_, std::size_t n_, std::uint64_t band_,
             const CellScores<Cell>& s_)
        : q(q_), t(t_), n(n_), band(band_), s(s_), h(n_ + 1, kMinusInf<Cell>),
          f(n_ + 1, kMinusInf<Cell>), scratch(n_) {
        for (std::uint64_t j = 0; j <= std::min<std::uint64_t>(n, band); ++j)
            h[j] = edge_value<Local>(j, s);
    }

    std::uint64_t lo(std::uint64_t i) const { return i <= band ? 1 : i - band; }
    std::uint64_t hi(std::uint64_t i) const { return std::min<std::uint64_t>(n, i + band); }

    // Row i; the flag byte of cell (i, j) to row_flags[j - lo(i)] when
    // row_flags is given.  False for an empty band row.
    template <bool Flags>
    bool row(std::uint64_t i, std::uint8_t* row_flags, BestCell<Cell>& best) {
        const std::uint64_t first = lo(i), last = hi(i);
        if (last < first) return false;
        // H(i-1, lo-1) lies on the band's diagonals; H(i, lo-1) is column 0
        // inside the band, else outside it.
        const Cell diag = h[first - 1];
        Cell left = kMinusInf<Cell>;
        if (i <= band) left = h[0] = edge_value<Local>(i, s);
        affine_dp::row_step<Local, Flags, true>(i, first, last, h.data(), f.data(), diag, left,
                                                s.open, s.extend, pair_rows(q, t, s)(i - 1),
                                                row_flags, best, scratch);
        return true;
    }
};

template <class Cell, bool Local, class Tok>
std::optional<AffineCigarResult> banded_pass(const Tok* q, std::size_t m, const Tok* t,
                                             std::size_t n, const CellScores<Cell>& s,
                                             std::int64_t optimum, Checkpoint* checkpoint) {
    if constexpr (Local) {
        if (optimum <= 0) return AffineCigarResult{};
    }
    const std::optional<std::uint64_t> band_or = band_of(m, n);
    if (!band_or) return std::nullopt;
    const std::uint64_t band = *band_or;
    // Flags of row i hold columns max(1, i - band) .. min(n, i + band), from
    // index j - first_column(i) on; a block of rows keeps them at a stride.
    const std::size_t stride =
        static_cast<std::size_t>(std::min<std::uint64_t>(n + 1, 2 * band + 1));
    auto first_column = [&](std::uint64_t i) -> std::uint64_t { return i > band ? i - band : 0; };
    BandRows<Cell, Local, Tok> fill(q, t, n, band, s);
    BestCell<Cell> best;
    // Flag bytes of rows top + 1 .. last.
    std::unique_ptr<std::uint8_t[]> flags;
    std::uint64_t top = 0, last = 0;
    auto flag_row = [&](std::uint64_t i) {
        return flags.get() + (i - top - 1) * stride - first_column(i);
    };
    // With every flag of the band in kFullPassCells bytes, one pass keeps
    // them all.  Otherwise it keeps the rows of every K-th query row, and the
    // walk, which only moves up, recomputes the block of K rows that holds
    // the cell it reads from the checkpoint above the block, once; unless
    // those rows, which span the whole target, would take more than the
    // band's flags (a long pair of nearly equal lengths, whose band is
    // narrow): then the flags are kept.
    std::optional<CheckpointStore<Cell>> store;
    const std::uint64_t flag_bytes = checked_product(m, stride);
    if (flag_bytes <= kFullPassCells ||
        CheckpointStore<Cell>::bytes(m, n, stride) >= flag_bytes) {
        flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m, stride));
        last = m;
        RowPieces pieces(checkpoint, stride, m);
        for (std::uint64_t i = 1; i <= m; ++i) {
            if (!fill.template row<true>(i, flag_row(i) + fill.lo(i), best)) return std::nullopt;
            pieces.row_done();
        }
    } else {
        store.emplace(m, n);
        const std::uint64_t k = store->interval;
        store->keep(0, fill.h.data(), fill.f.data());
        RowPieces pieces(checkpoint, stride, m);
        for (std::uint64_t i = 1; i <= m; ++i) {
            if (!fill.template row<false>(i, nullptr, best)) return std::nullopt;
            if (i % k == 0) store->keep(i / k, fill.h.data(), fill.f.data());
            pieces.row_done();
        }
    }
    std::int64_t score;
    std::uint64_t end_i = m, end_j = n;
    if constexpr (Local) {
        if (static_cast<std::int64_t>(best.value) != optimum || best.i == 0) return std::nullopt;
        score = best.value;
        end_i = best.i;
        end_j = best.j;
    } else {
        const Cell end = fill.h[n];
        if (end == kMinusInf<Cell> || static_cast<std::int64_t>(end) != optimum)
            return std::nullopt;
        score = end;
    }
    auto load_block = [&](std::uint64_t i) {
        const std::uint64_t k = store->interval;
        top = (i - 1) - (i - 1) % k;
        last = std::min<std::uint64_t>(m, top + k);
        if (!flags)
            flags = std::make_unique_for_overwrite<std::uint8_t[]>(
                checked_product(std::min<std::uint64_t>(k, m), stride));
        store->restore(top / k, fill.h.data(), fill.f.data());
        BestCell<Cell> unused;
        RowPieces pieces(checkpoint, stride, last - top);
        for (std::uint64_t r = top + 1; r <= last; ++r) {
            fill.template row<true>(r, flag_row(r) + fill.lo(r), unused);
            pieces.row_done();
        }
        // The walk runs many blocks, each maybe less than a piece.
        short_loop_done(checkpoint, stride, last - top);
    };
    auto flag_at = [&](std::uint64_t i, std::uint64_t j) -> int {
        if (!in_band(i, j, band)) return -1;
        if (i <= top || i > last) load_block(i);
        return flag_row(i)[j];
    };
    FullPass walked = walk_full<Local>(q, t, score, end_i, end_j, flag_at, band);
    if (!walked.walk_in_band) return std::nullopt;
    return std::move(walked.result);
}

// The driver of one cell type.  The band rule: with the optimum S known, a
// banded pass that reproduces S inside its band answers; otherwise the full
// pass.  Where the strip fill runs in no more memory than the banded pass
// of the pair's own width would take, the full pass runs first and decides
// without a banded pass when it can: a banded pass's cells never score
// above the full pass's, so a band whose cells stay below S gives up; and
// when the full pass's own walk stays inside the band, a banded pass would
// find the same best cell and walk the same way.  (Elsewhere, on long pairs
// of nearly equal lengths, the banded pass is also the faster road when the
// alignment stays in the band.)
template <class Cell, bool Local, class Tok>
AffineCigarResult affine_cigar_result(const Tok* q, std::size_t m, const Tok* t,
                                      std::size_t n, const CellScores<Cell>& s,
                                      const AffineOptimum& optimum, KernelWidth pair_width,
                                      Checkpoint* checkpoint) {
    if (!optimum.score && !optimum.compute)
        return full_pass<Cell, Local>(q, m, t, n, s, pair_width, checkpoint).result;
    if (Local && optimum.score && *optimum.score <= 0) return AffineCigarResult{};
#if defined(KELVRO_VARNEL)
    static_assert(std::is_same_v<Tok, std::uint8_t>, "_varnel reads 8-bit channels");
    const std::optional<std::uint64_t> band = band_of(m, n);
    const StripBudget budget = strip_budget(m, n, band, pair_width);
    if (const std::size_t block = band ? strip_block<Cell>(m, n, budget.in_band) : 0) {
        FullPass full = strip_full_pass<Cell, Local>(q, m, t, n, s, band, optimum.score, block,
                                                     budget.in_band, checkpoint);
        const std::int64_t best = optimum.score ? *optimum.score : full.result.score;
        if (Local && best <= 0) return AffineCigarResult{};
        if (full.result.score == best && (full.walk_in_band || full.band_max < best))
            return std::move(full.result);
        if (band_may_reach<Cell, Local>(q, m, t, n, s, *band, best, checkpoint)) {
            if (auto banded = banded_pass<Cell, Local>(q, m, t, n, s, best, checkpoint))
                return std::move(*banded);
        }
        return std::move(full.result);
    }
    if (const std::size_t block = band ? strip_block<Cell>(m, n, budget.full) : 0) {
        const std::int64_t best = optimum.score ? *optimum.score : optimum.compute();
        if (Local && best <= 0) return AffineCigarResult{};
        if (band_may_reach<Cell, Local>(q, m, t, n, s, *band, best, checkpoint)) {
            if (auto banded = banded_pass<Cell, Local>(q, m, t, n, s, best, checkpoint))
                return std::move(*banded);
        }
        return strip_full_pass<Cell, Local>(q, m, t, n, s, std::nullopt, best, block,
                                            budget.full, checkpoint).result;
    }
#endif
    const std::int64_t best = optimum.score ? *optimum.score : optimum.compute();
    if (auto banded = banded_pass<Cell, Local>(q, m, t, n, s, best, checkpoint))
        return std::move(*banded);
    return full_pass<Cell, Local>(q, m, t, n, s, pair_width, checkpoint).result;
}

template <bool Local, class Tok>
std::string affine_cigar_text(const ChannelPair<Tok>& pair, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, const AffineOptimum& optimum,
                              KernelWidth cells, Checkpoint* checkpoint) {
    const Tok* q = pair.query.data();
    const Tok* t = pair.target.data();
    const std::size_t m = pair.query.size(), n = pair.target.size();
    return visit_kernel_width(cells, [&](auto cell, auto) {
        using Cell = decltype(cell);
        const CellScores<Cell> s = narrow_scores<Cell>(match, mismatch, gap_open, gap_extend);
        return affine_cigar_result<Cell, Local>(q, m, t, n, s, optimum, pair.width, checkpoint)
            .cigar;
    }, kUnsupportedProfileWidth);
}

template <bool Local>
std::string prepared_text(const PreparedAffineCigar& p, Checkpoint& checkpoint) {
    const AlignmentKind own = Local ? AlignmentKind::local : AlignmentKind::global;
    AffineOptimum optimum;
    if (p.kind == own) optimum.score = p.score;
    const KernelWidth cells = affine_pass_cells(own, p.pair, p.match_score, p.mismatch_score,
                                                p.gap_open_score, p.gap_extend_score, p.width);
    return affine_cigar_text<Local>(p.pair, p.match_score, p.mismatch_score, p.gap_open_score,
                                    p.gap_extend_score, optimum, cells, &checkpoint);
}

}  // namespace

}  // namespace affine_cigar

template <class Tok>
std::string affine_cigar_of(AlignmentKind kind, const ChannelPair<Tok>& pair, std::int64_t match,
                            std::int64_t mismatch, std::int64_t gap_open,
                            std::int64_t gap_extend, const AffineOptimum& optimum,
                            KernelWidth cells, Checkpoint* checkpoint) {
    return kind == AlignmentKind::local
               ? affine_cigar::affine_cigar_text<true>(pair, match, mismatch, gap_open,
                                                       gap_extend, optimum, cells, checkpoint)
               : affine_cigar::affine_cigar_text<false>(pair, match, mismatch, gap_open,
                                                        gap_extend, optimum, cells, checkpoint);
}

#define KELVRO_AFFINE_CIGAR_OF(Tok)                                                            \
    template std::string affine_cigar_of<Tok>(AlignmentKind, const ChannelPair<Tok>&,          \
                                              std::int64_t, std::int64_t, std::int64_t,        \
                                              std::int64_t, const AffineOptimum&, KernelWidth, \
                                              Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_AFFINE_CIGAR_OF)
#undef KELVRO_AFFINE_CIGAR_OF

// Every value of a pass lies within [low, high] below, in a two's complement
// cell of w bits when low > -2^(w-1) (above minus infinity, which the passes
// keep apart from every value) and high < 2^(w-1); so do the lanes'
// constants (pair score less open, match less mismatch).  With gap parts of
// 0 or less and P = the pair scores with 0:
//  - H of a local pass: 0 .. max(P) x min(m, n) (a local alignment has at
//    most min(m, n) pairs, and its gaps score at most 0);
//  - H of a global pass, banded or not: at least min(P) x min(i, j) plus one
//    gap of |i - j|, the alignment along the diagonal and then one gap, which
//    stays inside every band that holds (i, j); at most max(P) x min(m, n);
//  - E and F: H of a neighbour plus the opening; every candidate: a value
//    plus a pair score, or an opening and an extension.
// The lanes also compute cells past column n (the tail of a strip), which
// only their own kind read; the bound counts L more target columns for them.
KernelWidth affine_cigar_cells(AlignmentKind kind, std::uint64_t m, std::uint64_t n,
                               std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                               std::int64_t gap_extend, KernelWidth pair_width) {
#if defined(KELVRO_VARNEL)
    constexpr std::int64_t kSmall = std::int64_t{1} << 30;
    auto small = [&](std::int64_t v) { return v > -kSmall && v < kSmall; };
    if (gap_open > 0 || gap_extend > 0 || !small(match) || !small(mismatch) ||
        !small(gap_open) || !small(gap_extend) || m > kSmall || n > kSmall)
        return pair_width;
    using Wide = __int128;
    const Wide lo_pair = std::min<Wide>({0, match, mismatch});
    const Wide hi_pair = std::max<Wide>({0, match, mismatch});
    const Wide shorter = std::min(m, n), longer = Wide(std::max(m, n)) + 16;
    const Wide h_low =
        kind == AlignmentKind::local ? 0 : lo_pair * shorter + gap_open + longer * gap_extend;
    const Wide h_high = hi_pair * shorter;
    const Wide slack = Wide(std::max(match, -match)) + std::max(mismatch, -mismatch) -
                       gap_open - gap_extend;
    const Wide low = h_low + std::min<Wide>(Wide(gap_open) + gap_extend, lo_pair) - slack;
    const Wide high = h_high + hi_pair + slack;
    for (const KernelWidth w : {KernelWidth{16}, KernelWidth{32}}) {
        if (w >= pair_width) break;
        const Wide top = (Wide(1) << (w - 1)) - 1, floor = -top;
        auto holds = [&](Wide v) { return v >= floor && v <= top; };
        if (low > floor && high < top && holds(Wide(match) - gap_open) &&
            holds(Wide(mismatch) - gap_open) && holds(Wide(match) - mismatch))
            return w;
    }
#else
    (void)kind, (void)m, (void)n, (void)match, (void)mismatch, (void)gap_open, (void)gap_extend;
#endif
    return pair_width;
}

std::string local_affine_cigar_prepared(const PreparedAffineCigar& prepared,
                                        Checkpoint& checkpoint) {
    return affine_cigar::prepared_text<true>(prepared, checkpoint);
}

std::string global_affine_cigar_prepared(const PreparedAffineCigar& prepared,
                                         Checkpoint& checkpoint) {
    return affine_cigar::prepared_text<false>(prepared, checkpoint);
}

}  // namespace kelvro
