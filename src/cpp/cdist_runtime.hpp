// The many-to-many engines' shared runtime: scorer ids and their
// resolution, byte snapshots of the inputs that worker threads read without
// the interpreter lock, the row computers, the length-only similarity
// bounds, progress units and the fixed-capacity selection heap.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include "core/backend.hpp"

namespace kelvro {

namespace nb = nanobind;

// ---------------------------------------------------------------- scorers

inline constexpr std::uint32_t kDistanceScorerMask = 0x515;
inline constexpr std::uint32_t kSimilarityScorerMask = 0xAEA;

inline bool is_distance_scorer(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return u <= 10 && ((kDistanceScorerMask >> u) & 1u);
}
inline bool is_similarity_scorer(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return u <= 11 && ((kSimilarityScorerMask >> u) & 1u);
}

// An int (or subclass) is converted to a signed 32-bit id (RuntimeError
// "std::bad_cast" out of range); any other object is looked up by identity
// among the registered scorer functions; ValueError `message` otherwise.
std::int32_t resolve_scorer(nb::handle scorer, const char* message);

// ---------------------------------------------------------------- engines

// The engines behind cdist, cdist_above_threshold and cdist_top_k, given the
// resolved scorer id: threaded in the SIMD build, NotImplementedError in the
// generic one (backend_generic/many_to_many_stubs.cpp).
nb::object cdist_engine(nb::handle queries, nb::handle targets, std::int32_t scorer,
                        nb::handle tqdm, std::uint64_t cpu_count, double prefix_weight,
                        double prefix_threshold, std::uint64_t prefix_cap);
nb::object cdist_above_threshold_engine(nb::handle queries, nb::handle targets,
                                        std::int32_t scorer, double threshold, nb::handle tqdm,
                                        std::uint64_t cpu_count, double prefix_weight,
                                        double prefix_threshold, std::uint64_t prefix_cap);
nb::object cdist_top_k_engine(nb::handle queries, nb::handle targets, std::int32_t scorer,
                              std::uint64_t k, nb::handle tqdm, std::uint64_t cpu_count,
                              bool reject_duplicates, double prefix_weight,
                              double prefix_threshold, std::uint64_t prefix_cap);

// ------------------------------------------------------------- lengths

inline constexpr std::uint64_t kSimdLengthCap = 256;

// Work units of one pair: max(len_q, 1) x max(len_t, 1).
inline std::uint64_t progress_units(std::uint64_t len_q, std::uint64_t len_t) {
    return std::max<std::uint64_t>(len_q, 1) * std::max<std::uint64_t>(len_t, 1);
}

// What a length bound adds so that it is never below a score the pair can
// reach, whatever order the score's own arithmetic rounds in: a few units
// in the last place of 1.0 (similarities are at most 1).
inline constexpr double kBoundSlack = 4 * std::numeric_limits<double>::epsilon();

// Whether the Jaro-Winkler boost j + (L x prefix_weight) x (1 - j) stays at
// most 1 and grows with j for every prefix length L up to prefix_cap, which
// the length bound of the Jaro-Winkler scorer relies on.  Other settings
// (a negative weight, weight x cap above 1, NaN) have no length bound.
inline bool winkler_bound_holds(double prefix_weight, std::uint64_t prefix_cap) {
    return prefix_weight >= 0.0 && prefix_weight * static_cast<double>(prefix_cap) <= 1.0;
}

// An upper bound of the similarity of any pair of these lengths: 0 exactly
// when every such pair scores 0, otherwise at least every reachable score.
inline double similarity_upper_bound(std::int32_t scorer, std::uint64_t len_q,
                                     std::uint64_t len_t, double prefix_weight,
                                     std::uint64_t prefix_cap) {
    const std::uint64_t lo = std::min(len_q, len_t);
    const std::uint64_t hi = std::max(len_q, len_t);
    if (hi == 0) return 1.0 + kBoundSlack;
    // The distances behind these scores are at least hi - lo, so the scores
    // are at most 1 - (hi - lo) / size, written as the scores are.
    auto at_most = [&](std::uint64_t size) {
        return 1.0 - static_cast<double>(hi - lo) / static_cast<double>(size);
    };
    auto jaro_bound = [&]() {
        return (static_cast<double>(lo) / static_cast<double>(hi) + 2.0) / 3.0;
    };
    double bound;
    switch (scorer) {
        case 1:
        case 3:
        case 11:
            bound = at_most(hi);
            break;
        case 5:
            return len_q == len_t ? 1.0 : 0.0;
        case 6:
            bound = lo == 0 ? 0.0 : jaro_bound();
            break;
        case 7: {
            if (lo == 0) return 0.0;  // Jaro 0, no common prefix
            if (!winkler_bound_holds(prefix_weight, prefix_cap))
                return std::numeric_limits<double>::infinity();
            const double t = jaro_bound();
            const double l = static_cast<double>(std::min(prefix_cap, lo));
            bound = (l * prefix_weight) * (1.0 - t) + t;
            break;
        }
        case 9:
            bound = at_most(len_q + len_t);
            break;
        default:
            return 1.0;
    }
    return bound > 0.0 ? bound + kBoundSlack : 0.0;
}

// ------------------------------------------------------- selection heap

// A min-heap on the score of at most k entries: an entry enters while there
// is room, then replaces the root only with a strictly greater score (pop /
// push, which fixes the array order the results expose).
template <class Entry>
struct ScoreHeap {
    static bool above(const Entry& a, const Entry& b) { return a.score > b.score; }

    // Returns whether the entry was kept.
    static bool offer(std::vector<Entry>& heap, std::uint64_t k, const Entry& e) {
        if (heap.size() < k) {
            heap.push_back(e);
            std::push_heap(heap.begin(), heap.end(), above);
            return true;
        }
        if (k == 0 || !(e.score > heap.front().score)) return false;
        std::pop_heap(heap.begin(), heap.end(), above);
        heap.back() = e;
        std::push_heap(heap.begin(), heap.end(), above);
        return true;
    }
};

// -------------------------------------------------------------- progress

// The progress object made by the caller's factory.
struct ProgressBar {
    nb::object bar;
    bool active = false;

    // factory(total=total) when the factory is not None.
    void start(nb::handle factory, std::uint64_t total);
    void update(std::uint64_t units) const;
    void close() const;
};

// Per-row units from the workers to the calling thread; `finished` counts
// workers that have stopped, so a waiter never waits for rows that a failed
// worker will not deliver.
struct ProgressQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::uint64_t> units;
    std::uint64_t finished = 0;
};

// ------------------------------------------------------------ snapshots

#if defined(KELVRO_VARNEL)

struct SequenceSnapshot {
    nb::object tuple;
    std::vector<PyObject*> items;
    std::vector<const std::uint8_t*> data;
    std::vector<std::uint64_t> lengths;
};

// The tuple of `seq` and byte views of its elements (bytes or one-byte
// str); false when the tuple cannot be made or an element is not byte-like
// (any Python error is cleared).
bool snapshot(nb::handle seq, SequenceSnapshot& out);

// The messages of one engine's input checks.
struct SnapshotMessages {
    const char* queries_bytes;
    const char* targets_bytes;
    const char* query_cap;    // %zu index, length, cap
    const char* target_cap;
    const char* hamming_query;   // %zu reference, index, length
    const char* hamming_target;
};

// Snapshots both sides (the target side is the query side in symmetric
// mode) and runs the cap and, when `hamming`, the equal-length checks.
void snapshot_inputs(nb::handle queries, nb::handle targets, bool symmetric, bool hamming,
                     const SnapshotMessages& messages, SequenceSnapshot& q, SequenceSnapshot& t);

// Sum of the progress units of the pairs to compute.
std::uint64_t total_units(const SequenceSnapshot& q, const SequenceSnapshot& t, bool symmetric);

// Similarities of one query against `count` targets for a similarity id;
// below `cutoff` (when positive) values need only be below the cutoff.
void cdist_similarity_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                          const std::uint8_t* const* targets, const std::uint64_t* lengths,
                          std::uint64_t count, double prefix_weight, double prefix_threshold,
                          double cutoff, std::uint64_t longest, double* out,
                          std::uint64_t prefix_cap);

// Distances of one query against `count` targets for a distance id.
void cdist_distance_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                        const std::uint8_t* const* targets, const std::uint64_t* lengths,
                        std::uint64_t count, std::int64_t* out);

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

// Every row against every target, with the row computers' values.  Targets
// in length order let the multi-query kernels run several of them at once.
void distance_tile(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                   const TileOut<std::int64_t>& out);
void similarity_tile(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                     const SimilarityParams& params, const TileOut<double>& out);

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

// Positions first .. first + count - 1 of an engine's row order.
struct RowGroup {
    std::uint64_t first;
    std::uint64_t count;
};

// The row order cut into blocks of consecutive rows that one tile scores
// together, at most max_rows each (lengths: the rows' lengths in order).
std::vector<RowGroup> plan_row_groups(std::int32_t scorer, const std::uint64_t* lengths,
                                      std::uint64_t n, std::uint64_t max_rows = 16);

// The most rows of a tile over `columns` targets within one worker's tile
// budget (16 MiB of doubles), at least 1.
inline std::uint64_t tile_row_budget(std::uint64_t columns) {
    constexpr std::uint64_t kTileCells = std::uint64_t(1) << 21;
    return columns == 0 ? 16 : std::max<std::uint64_t>(1, kTileCells / columns);
}

// Indices 0 .. n - 1 by decreasing length within each block of `block`
// consecutive indices (0: one block); equal lengths keep index order.
std::vector<std::uint64_t> longest_first(const std::vector<std::uint64_t>& lengths,
                                         std::uint64_t block = 0);

// The distinct values of `lengths` (each at most kSimdLengthCap), ascending.
std::vector<std::uint64_t> distinct_lengths(const std::vector<std::uint64_t>& lengths);

// cdist sorts its targets by length within blocks of this many, so that
// the lanes of a chain finish together while each row's writes stay within
// a few cache lines per block.
inline constexpr std::uint64_t kCdistTargetBlock = 256;

// A non-owning view of one cdist call.  Rows are taken in `row_order`
// (longest first) and targets in `target_order` (longest first within
// blocks); the data and lengths arrays follow those orders.  In symmetric
// mode both are the target order, and the row at position r covers the
// targets at positions after r.
struct CdistRowContext {
    bool symmetric = false;
    std::uint64_t nt = 0;
    bool integer_output = false;
    double* f64 = nullptr;
    std::int64_t* i64 = nullptr;
    std::int32_t scorer = 0;
    SimilarityParams params;
    const std::uint64_t* row_order = nullptr;
    const std::uint8_t* const* row_data = nullptr;
    const std::uint64_t* row_lengths = nullptr;
    const std::uint64_t* target_order = nullptr;
    const std::uint8_t* const* target_data = nullptr;
    const std::uint64_t* target_lengths = nullptr;
    // Per target position, its index minus the first index of its block.
    const std::uint64_t* block_columns = nullptr;
};

// Writes the cells of one group of rows (and their mirror cells in
// symmetric mode); groups write disjoint cells.
void cdist_compute_rows(const CdistRowContext& ctx, RowGroup group);

#endif

}  // namespace kelvro
