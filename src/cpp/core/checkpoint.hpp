// Points between two pieces of native work where the thread that does it
// looks around: the calling thread runs signal handlers when they are due
// (SignalCheckpoint, calling_thread.hpp), a worker thread sees whether its
// call was cancelled.  reached() throws to stop the work, so everything the
// work holds across a checkpoint is released by unwinding.  (The
// checkpointed CIGAR passes of cigar/, checkpoint_rule.hpp, keep rows of a
// matrix to recompute from instead: nothing to do with these.)
#pragma once

#include <atomic>
#include <cstdint>

namespace kelvro {

// `work` measures what was done since the last point: the pairs a tile of
// the multi-query kernels scored, or kLongPiece for a piece of about a
// millisecond (a piece of a long row or of a long pair, a chunk of the
// first touch, a run of targets of a one-to-many kernel).
class Checkpoint {
public:
    static constexpr std::uint64_t kLongPiece = std::uint64_t(1) << 14;

    virtual void reached(std::uint64_t work) = 0;

protected:
    ~Checkpoint() = default;
};

// A worker thread's checkpoint: a cancelled call stops here.
struct Cancelled {};

class CancelCheckpoint final : public Checkpoint {
public:
    explicit CancelCheckpoint(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}

    void reached(std::uint64_t) override {
        if (cancelled_.load(std::memory_order_relaxed)) throw Cancelled{};
    }

private:
    const std::atomic<bool>& cancelled_;
};

// Rows of a loop, `width` cells each, in pieces of about kPieceCells cells:
// the checkpoint (when given) is reached after every piece of a loop of at
// least one piece (`rows` rows); a shorter loop pays one test a row.
class RowPieces {
public:
    static constexpr std::uint64_t kPieceCells = std::uint64_t(1) << 20;

    // Whether `rows` rows of `width` cells make at least one piece.
    static bool long_loop(std::uint64_t width, std::uint64_t rows) {
        std::uint64_t cells;
        return __builtin_mul_overflow(width, rows, &cells) || cells >= kPieceCells;
    }

    RowPieces(Checkpoint* checkpoint, std::uint64_t width, std::uint64_t rows)
        : checkpoint_(long_loop(width, rows) ? checkpoint : nullptr),
          rows_(checkpoint_ ? kPieceCells / (width + 1) + 1 : 0),
          left_(rows_) {}

    void row_done() {
        if (checkpoint_ && --left_ == 0) [[unlikely]] {
            left_ = rows_;
            reach(checkpoint_);
        }
    }

private:
    // Out of line: the loop around keeps what it can in registers.
    [[gnu::noinline, gnu::cold]] static void reach(Checkpoint* checkpoint) {
        checkpoint->reached(Checkpoint::kLongPiece);
    }

    Checkpoint* const checkpoint_;
    const std::uint64_t rows_;
    std::uint64_t left_;
};

// The same pieces as blocks of rows that a loop runs without a count: row
// by row while i < end(i, last), then done(i, last), which reaches the
// checkpoint (when given) unless the loop is over.  A loop of less than a
// piece is one block.
class RowBlocks {
public:
    RowBlocks(Checkpoint* checkpoint, std::uint64_t width, std::uint64_t rows)
        : checkpoint_(RowPieces::long_loop(width, rows) ? checkpoint : nullptr),
          rows_(checkpoint_ ? RowPieces::kPieceCells / (width + 1) + 1 : ~std::uint64_t(0)) {}

    std::uint64_t end(std::uint64_t i, std::uint64_t last) const {
        return last - i > rows_ ? i + rows_ : last;
    }
    void done(std::uint64_t i, std::uint64_t last) {
        if (checkpoint_ && i < last) checkpoint_->reached(Checkpoint::kLongPiece);
    }

private:
    Checkpoint* const checkpoint_;
    const std::uint64_t rows_;
};

namespace checkpoint_detail {

template <class Block>
[[gnu::noinline]] bool out_of_line(Block& block, std::uint64_t from, std::uint64_t to) {
    return block(from, to);
}

}  // namespace checkpoint_detail

// A loop's rows first .. last - 1 in blocks (RowBlocks over `width` cells a
// row), the checkpoint (when given) reached between blocks: block(from, to)
// runs rows from .. to - 1 and returns true when the loop ends before `to`
// (a run that stopped early).  A loop of less than a piece (or without a
// checkpoint) is one block, run in place; a longer one runs each block out
// of line, so that the vectors of its loop stay in registers, where a call
// in the same function (the checkpoint's) would move them to memory for the
// whole loop, every vector register being a called function's to
// overwrite.  `block` holds its loop's state in locals of its own (it may
// be inlined into either place).
template <class Block>
void run_row_blocks(Checkpoint* checkpoint, std::uint64_t width, std::uint64_t first,
                    std::uint64_t last, Block&& block) {
    if (!checkpoint || !RowPieces::long_loop(width, last - first)) {
        block(first, last);
        return;
    }
    RowBlocks blocks(checkpoint, width, last - first);
    for (std::uint64_t i = first; i < last;) {
        const std::uint64_t end = blocks.end(i, last);
        if (checkpoint_detail::out_of_line(block, i, end)) return;
        i = end;
        blocks.done(i, last);
    }
}

// After a loop of `rows` rows of `width` cells that may be one of many
// short ones (the blocks a walk runs again, the passes of a divide-and-
// conquer split), which RowPieces and run_row_blocks leave unchecked:
// reports its cells (64 to a unit of work, as a piece's kLongPiece) to the
// checkpoint (when given) when they make less than a piece.
inline void short_loop_done(Checkpoint* checkpoint, std::uint64_t width, std::uint64_t rows) {
    if (checkpoint && !RowPieces::long_loop(width, rows))
        checkpoint->reached(((width + 1) * rows) >> 6);
}

// Cells from which a pair of a bit-parallel kernel reaches the checkpoint
// within the pair: a shorter pair takes well under a millisecond, and runs
// an instance of its kernel that pays nothing for a count.
inline constexpr std::uint64_t kCheckedPairCells = std::uint64_t(1) << 24;

// Whether a pair of `width` cells a column and `columns` columns reaches the
// checkpoint (when given) within the pair.
inline bool checked_pair(const Checkpoint* checkpoint, std::uint64_t width,
                         std::uint64_t columns) {
    std::uint64_t cells;
    return checkpoint &&
           (__builtin_mul_overflow(width, columns, &cells) || cells >= kCheckedPairCells);
}

// A lookup of a column's match words, pm(c), with the checkpoint reached
// every piece of columns (RowPieces): for kernels that ask for each
// column's words once.
template <class Lookup>
struct PiecedLookup {
    Lookup& pm;
    RowPieces& pieces;
    template <class C>
    decltype(auto) operator()(C c) const {
        pieces.row_done();
        return pm(c);
    }
};

// The work of one pair for the calling thread's signal poll (SignalPoll,
// calling_thread.hpp): the word steps of a bit-parallel kernel, 64 query
// symbols a word (about 64 cells of a dynamic programme), and one for the
// pair itself.
inline std::uint64_t pair_work(std::uint64_t m, std::uint64_t n) {
    std::uint64_t work;
    if (__builtin_mul_overflow((m >> 6) + 1, n + 1, &work)) return ~std::uint64_t(0) >> 1;
    return work;
}

// The work of one pass over n symbols, 64 to a unit.
inline std::uint64_t scan_work(std::uint64_t n) { return (n >> 6) + 1; }

// The work of a loop over targets, reported to its checkpoint in batches of
// kTargets targets (or less work than a piece): counted where the loop can
// keep it in registers, as a store of a result may alias anything the
// checkpoint keeps.
class TargetWork {
public:
    static constexpr unsigned kTargets = 32;
    // The work of a target whose size the loop does not know (a pair road
    // converts it): a pair too short to reach the checkpoint within itself
    // takes at most about a piece, so the loop looks every eight of them.
    static constexpr std::uint64_t kUnsizedTarget = Checkpoint::kLongPiece / 8;

    explicit TargetWork(Checkpoint& checkpoint) : checkpoint_(checkpoint) {}

    void done(std::uint64_t work) {
        work_ += work;
        if (++targets_ == kTargets || work_ >= Checkpoint::kLongPiece) {
            checkpoint_.reached(work_);
            work_ = 0;
            targets_ = 0;
        }
    }

private:
    Checkpoint& checkpoint_;
    std::uint64_t work_ = 0;
    unsigned targets_ = 0;
};

}  // namespace kelvro
