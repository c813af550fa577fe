// The checkpointed local linear CIGAR over two row engines that give the
// same values and moves cell for cell: the scalar rows of the full fill
// (linear_traceback.hpp) and, in _varnel, its vector strips
// (linear_strip_fill.hpp), for the same pairs as the full fill uses them.
//
// The end cell is the full fill's: the first strict maximum in query-major
// order.  A block of rows top + 1 .. top + K restarts from the kept row top,
// which is all its first row reads; of a row it computes the columns up to
// the one the walk entered the block at, which read only columns to their
// left.  The call's signal checkpoint (when given) is reached between
// pieces of rows (or strips) of the forward pass and of every recomputed
// block, and a short block reports its work.
#include "cigar/checkpointed_local_linear_cigar.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "cigar/checkpoint_rule.hpp"
#include "core/cigar_text.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/linear_strip_fill.hpp"
#include "traceback/linear_traceback.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

namespace {

// The first strict maximum of the cells filled so far and its cell.
template <class Cell>
struct EndCell {
    Cell value = 0;
    std::size_t i = 0, j = 0;
};

// The scalar rows: one query row at a time over the row above it.  A block
// keeps the moves of row r, columns 0 .. cols, at (r - top - 1) x (cols + 1).
template <class Cell, class Tok>
class ScalarRows {
public:
    static constexpr std::size_t kUnit = 1;

    ScalarRows(const Tok* q, std::size_t m, const Tok* t, std::size_t n, Cell match,
               Cell mismatch, Cell gap, Checkpoint* checkpoint)
        : q_(q), t_(t), m_(m), n_(n), match_(match), mismatch_(mismatch), gap_(gap),
          checkpoint_(checkpoint),
          rows_(std::make_unique_for_overwrite<Cell[]>(checked_product(2, n + 1))) {}

    std::size_t row_cells() const { return n_ + 1; }
    std::size_t block_bytes(std::size_t rows) const { return checked_product(rows, n_ + 1); }

    // Rows 1 .. m; keep(c, row) for row 0 and every row c x k.
    template <class Keep>
    EndCell<Cell> forward(std::size_t k, Keep&& keep) {
        EndCell<Cell> end;
        Cell* prev = rows_.get();
        Cell* cur = prev + (n_ + 1);
        std::fill_n(prev, n_ + 1, Cell(0));
        keep(0, prev);
        RowPieces pieces(checkpoint_, n_, m_);
        for (std::size_t i = 1; i <= m_; ++i) {
            cur[0] = 0;
            const Cell row_best =
                linear_trace::fill_row<true, false>(prev, cur, nullptr, n_, gap_, sub(i - 1));
            if (row_best > end.value) {
                end.value = row_best;
                end.i = i;
                end.j = linear_trace::first_column_of(cur, n_, row_best);
            }
            std::swap(prev, cur);
            if (i % k == 0) keep(i / k, prev);
            pieces.row_done();
        }
        return end;
    }

    // Rows top + 1 .. last, columns 0 .. cols, from row top.
    void block(std::size_t top, std::size_t last, std::size_t cols, const Cell* row,
               std::uint8_t* moves) {
        top_ = top;
        cols_ = cols;
        moves_ = moves;
        Cell* prev = rows_.get();
        Cell* cur = prev + (n_ + 1);
        std::copy_n(row, cols + 1, prev);
        RowPieces pieces(checkpoint_, cols, last - top);
        for (std::size_t r = top + 1; r <= last; ++r) {
            std::uint8_t* row_moves = moves + (r - top - 1) * (cols + 1);
            cur[0] = 0;
            row_moves[0] = kTraceStop;
            linear_trace::fill_row<true, true>(prev, cur, row_moves, cols, gap_, sub(r - 1));
            std::swap(prev, cur);
            pieces.row_done();
        }
        // The walk runs many blocks, each maybe less than a piece.
        short_loop_done(checkpoint_, cols, last - top);
    }

    std::uint8_t move(std::size_t i, std::size_t j) const {
        return moves_[(i - top_ - 1) * (cols_ + 1) + j];
    }

private:
    auto sub(std::size_t i) const {
        const Tok qi = q_[i];
        return [qi, t = t_, a = match_, b = mismatch_](std::size_t j) {
            return qi == t[j] ? a : b;
        };
    }

    const Tok* q_;
    const Tok* t_;
    std::size_t m_, n_;
    Cell match_, mismatch_, gap_;
    Checkpoint* checkpoint_;
    std::unique_ptr<Cell[]> rows_;
    std::size_t top_ = 0, cols_ = 0;
    const std::uint8_t* moves_ = nullptr;
};

#if defined(KELVRO_VARNEL)

// The vector strips: L query rows at a time.  Blocks start on a strip (K is
// a multiple of L) and keep each strip's moves as the full strip fill does.
template <class Cell>
class StripRows {
public:
    using Sweep = linear_strip::StripSweep<true, Cell>;
    static constexpr std::size_t kUnit = Sweep::L;

    StripRows(const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,
              Cell match, Cell mismatch, Cell gap, Checkpoint* checkpoint)
        : sweep_(q, m, t, n, match, mismatch, gap),
          stride_(checked_product(sweep_.steps(), kUnit)), checkpoint_(checkpoint) {}

    std::size_t row_cells() const { return sweep_.row_cells(); }
    // The strips of `rows` rows (a multiple of L) and the slack of the last
    // step's store.
    std::size_t block_bytes(std::size_t rows) const {
        const std::size_t bytes = checked_product(rows / kUnit, stride_);
        if (bytes > SIZE_MAX - 16) throw std::bad_alloc();
        return bytes + 16;
    }

    template <class Keep>
    EndCell<Cell> forward(std::size_t k, Keep&& keep) {
        typename Sweep::Best best;
        keep(0, sweep_.row());
        RowPieces pieces(checkpoint_, stride_, sweep_.strips());
        for (std::size_t s = 0; s < sweep_.strips(); ++s) {
            sweep_.run(s, nullptr, &best, sweep_.steps());
            const std::size_t done = s * kUnit + sweep_.lanes(s);
            if (done % k == 0) keep(done / k, sweep_.row());
            pieces.row_done();
        }
        return EndCell<Cell>{best.value, best.i, best.j};
    }

    void block(std::size_t top, std::size_t last, std::size_t cols, const Cell* row,
               std::uint8_t* moves) {
        first_strip_ = top / kUnit;
        moves_ = moves;
        sweep_.set_row(row);
        const std::size_t last_step = std::min(sweep_.steps(), cols + kUnit - 1);
        const std::size_t end_strip = (last + kUnit - 1) / kUnit;
        RowPieces pieces(checkpoint_, last_step * kUnit, end_strip - first_strip_);
        for (std::size_t s = first_strip_; s < end_strip; ++s) {
            sweep_.run(s, moves + (s - first_strip_) * stride_, nullptr, last_step);
            pieces.row_done();
        }
        // The walk runs many blocks, each maybe less than a piece.
        short_loop_done(checkpoint_, last_step * kUnit, end_strip - first_strip_);
    }

    std::uint8_t move(std::size_t i, std::size_t j) const {
        const std::size_t r = i - 1, s = r / kUnit, lane = r % kUnit;
        return moves_[(s - first_strip_) * stride_ + (j - 1 + lane) * sweep_.lanes(s) + lane];
    }

private:
    Sweep sweep_;
    std::size_t stride_;
    Checkpoint* checkpoint_;
    std::size_t first_strip_ = 0;
    const std::uint8_t* moves_ = nullptr;
};

#endif  // KELVRO_VARNEL

// The moves as the walk reads them: the block that holds row i is
// recomputed when the walk first reads a cell of it.
template <class Cell, class Rows>
struct BlockMoves {
    Rows* rows;
    const Cell* kept;
    std::uint8_t* buffer;
    std::size_t k, m;
    std::size_t end_i, end_j;
    mutable std::size_t top = 0, last = 0;  // the rows top + 1 .. last are held

    std::uint8_t move(std::size_t i, std::size_t j) const {
        if (i == 0 || j == 0) return kTraceStop;
        if (i <= top || i > last) {
            top = (i - 1) - (i - 1) % k;
            last = std::min(m, top + k);
            rows->block(top, last, j, kept + (top / k) * rows->row_cells(), buffer);
        }
        return rows->move(i, j);
    }
};

template <class Cell, class Rows, class Tok>
std::string walk_blocks(Rows& rows, const Tok* q, std::size_t m, const Tok* t) {
    constexpr std::size_t unit = Rows::kUnit;
    const std::size_t k =
        (std::max<std::uint64_t>(checkpoints::balanced_interval(m, sizeof(Cell)), 1) + unit -
         1) / unit * unit;
    const std::size_t row_cells = rows.row_cells();
    const auto kept =
        std::make_unique_for_overwrite<Cell[]>(checked_product(m / k + 1, row_cells));
    const EndCell<Cell> end = rows.forward(k, [&](std::size_t c, const Cell* row) {
        std::copy_n(row, row_cells, kept.get() + c * row_cells);
    });
    if (end.i == 0) return std::string();
    const std::size_t block_rows = std::min(k, (m + unit - 1) / unit * unit);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(rows.block_bytes(block_rows));
    const BlockMoves<Cell, Rows> moves{&rows, kept.get(), buffer.get(), k, m, end.i, end.j};
    return linear_trace::cigar_of(moves, q, t);
}

}  // namespace

template <class Cell, class Tok>
std::string checkpointed_local_linear_cigar(const Tok* query, std::size_t qlen, const Tok* target,
                                            std::size_t tlen, Cell match, Cell mismatch,
                                            Cell gap, Checkpoint* checkpoint) {
    if (qlen == 0 || tlen == 0) return std::string();
    if (qlen == SIZE_MAX || tlen == SIZE_MAX) throw std::bad_alloc();
#if defined(KELVRO_VARNEL)
    if constexpr (std::is_same_v<Tok, std::uint8_t>) {
        if (tlen >= linear_strip::detail::kLanes<Cell>) {
            StripRows<Cell> rows(query, qlen, target, tlen, match, mismatch, gap, checkpoint);
            return walk_blocks<Cell>(rows, query, qlen, target);
        }
    }
#endif
    ScalarRows<Cell, Tok> rows(query, qlen, target, tlen, match, mismatch, gap, checkpoint);
    return walk_blocks<Cell>(rows, query, qlen, target);
}

#define KELVRO_CHECKPOINTED_LINEAR(Cell, Tok)                                                  \
    template std::string checkpointed_local_linear_cigar<Cell, Tok>(                           \
        const Tok*, std::size_t, const Tok*, std::size_t, Cell, Cell, Cell, Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_CHECKPOINTED_LINEAR)
#undef KELVRO_CHECKPOINTED_LINEAR

}  // namespace kelvro
