// Points between two pieces of native work where the thread that does it
// looks around: the calling thread runs signal handlers when they are due
// (SignalCheckpoint, calling_thread.hpp), a worker thread sees whether its
// call was cancelled.  reached() throws to stop the work, so everything the
// work holds across a checkpoint is released by unwinding.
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
        if (checkpoint_ && --left_ == 0) {
            left_ = rows_;
            checkpoint_->reached(Checkpoint::kLongPiece);
        }
    }

private:
    Checkpoint* const checkpoint_;
    const std::uint64_t rows_;
    std::uint64_t left_;
};

}  // namespace kelvro
