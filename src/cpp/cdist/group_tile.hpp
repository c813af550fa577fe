// Tiles of the matrix engines: runs of byte strings, several rows scored
// against the same targets at once, and the gathered targets of a row group.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "core/checkpoint.hpp"

#if defined(KELVRO_VARNEL)

namespace kelvro {

// A run of byte strings: the query rows or the targets of one tile.
struct ByteRun {
    const std::uint8_t* const* data;
    const std::uint64_t* lengths;
    std::uint64_t count;
};

// The similarity ids' parameters; below `cutoff` (when positive) values
// need only be below the cutoff.
struct SimilarityParams {
    double prefix_weight = 0.1;
    double prefix_threshold = 0.7;
    std::uint64_t prefix_cap = 4;
    double cutoff = 0.0;
};

// The most rows one tile scores together for this scorer when its longest
// query has this length: 16, 8, 4 or 2 in the multi-query kernels (queries
// of up to 8, 16, 32 or 64 bytes), 1 where rows are scored one by one.
std::uint64_t tile_rows(std::int32_t scorer, std::uint64_t longest_query);

// Where a tile's cells go: row i and target k at
// cells[i * stride + (columns ? columns[k] : k)].
template <class T>
struct TileOut {
    T* cells;
    std::uint64_t stride;
    const std::uint64_t* columns = nullptr;
};

// What one worker of one call reuses from tile to tile, and that worker's
// checkpoint (none: the tiles run through, and the row road scores each
// row in one piece).  A call makes its own for each of its workers, never
// one per thread: Python code that runs at a checkpoint of the calling
// thread (a signal handler, a progress object) may start another call on
// that thread.  The storage of its blocks is lent to it (below).
class TileScratch {
public:
    explicit TileScratch(Checkpoint* checkpoint = nullptr) : checkpoint(checkpoint) {}

    Checkpoint* const checkpoint;
    std::vector<std::int64_t> distances;  // the row computers' distances
    std::vector<std::int64_t> limits;     // and their per-target limits

    // One row's cells in target order, before they go to their columns.
    template <class T>
    T* row(std::uint64_t cells) {
        return std::get<Cells<T>>(row_).at_least(cells);
    }
    // The cells of a block of rows, uninitialised; the contents stay from
    // call to call while no larger block is asked for.
    template <class T>
    T* block(std::uint64_t cells) {
        return std::get<LentCells<T>>(block_).at_least(cells);
    }

private:
    // Room for cells that are written before they are read: never zeroed.
    template <class T>
    struct Cells {
        std::unique_ptr<T[]> data;
        std::uint64_t size = 0;
        T* at_least(std::uint64_t cells) {
            if (size < cells) {
                data.reset(new T[cells]);
                size = cells;
            }
            return data.get();
        }
    };

    // Block storage is lent: a TileScratch takes its thread's spare when it
    // first needs blocks, owns it until it ends, and then leaves the larger
    // of the two as the thread's spare.  Calls in a row then allocate no
    // blocks (one of a few hundred kilobytes per call goes back to the
    // system between calls and costs page faults every time: small
    // symmetric calls would take twice as long); a call that starts on the
    // thread while another runs there finds no spare and allocates its own.
    template <class T>
    static Cells<T>& spare() {
        thread_local Cells<T> cells;
        return cells;
    }

    template <class T>
    struct LentCells : Cells<T> {
        bool lent = false;
        T* at_least(std::uint64_t cells) {
            if (!lent) {
                lent = true;
                Cells<T>& s = spare<T>();
                this->data = std::move(s.data);
                this->size = std::exchange(s.size, 0);
            }
            return Cells<T>::at_least(cells);
        }
        ~LentCells() {
            Cells<T>& s = spare<T>();
            if (this->size > s.size) {
                s.data = std::move(this->data);
                s.size = this->size;
            }
        }
    };

    std::tuple<Cells<std::int64_t>, Cells<double>> row_;
    std::tuple<LentCells<std::int64_t>, LentCells<double>> block_;
};

// Every row against every target, with the row computers' values.  Targets
// in length order let the multi-query kernels run several of them at once.
// The scratch's checkpoint is reached once per tile, and within long rows
// of the row road.
void distance_tile(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                   const TileOut<std::int64_t>& out, TileScratch& scratch);
void similarity_tile(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                     const SimilarityParams& params, const TileOut<double>& out,
                     TileScratch& scratch);

// The scores of one row group against the targets that some row of the
// group may take, for the top-k and threshold workers.  Targets are
// gathered longest first; a row reads a target by its position, and a
// target outside the tile reads -inf.
class GroupTile {
public:
    explicit GroupTile(std::uint64_t positions)
        : data_(positions), lengths_(positions), column_(positions) {}

    // The positions of by_length from `first` on whose length is wanted;
    // index_of maps a position to its target (null: the position is the
    // target).
    void gather(const std::vector<std::uint64_t>& by_length, std::uint64_t first,
                const bool* wanted, const std::uint8_t* const* data,
                const std::uint64_t* lengths, const std::uint64_t* index_of);
    ByteRun targets() const { return ByteRun{data_.data(), lengths_.data(), count_}; }
    // Room for `rows` rows of the gathered targets.
    TileOut<double> cells(std::uint64_t rows);
    const double* row(std::uint64_t i) const { return cells_.data() + i * (count_ + 1); }
    // Row `row`'s score of the target at a gathered position.
    double score(const double* row, std::uint64_t position) const {
        return row[std::min(column_[position], count_)];
    }

private:
    static constexpr std::uint64_t kNoColumn = ~std::uint64_t(0);
    std::vector<const std::uint8_t*> data_;
    std::vector<std::uint64_t> lengths_;
    std::vector<std::uint64_t> column_;  // per position: its column, or kNoColumn
    std::vector<double> cells_;          // rows of count_ scores and a closing -inf
    std::uint64_t count_ = 0;
};

// The most rows of a tile over `columns` targets within one worker's tile
// budget (16 MiB of doubles), at least 1.
inline std::uint64_t tile_row_budget(std::uint64_t columns) {
    constexpr std::uint64_t kTileCells = std::uint64_t(1) << 21;
    return columns == 0 ? 16 : std::max<std::uint64_t>(1, kTileCells / columns);
}

}  // namespace kelvro

#endif
