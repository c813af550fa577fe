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

// A non-owning view of one cdist call.
struct CdistRowContext {
    bool symmetric = false;
    std::uint64_t nt = 0;
    const std::uint64_t* target_lengths = nullptr;
    const std::uint8_t* const* target_data = nullptr;
    bool integer_output = false;
    double* f64 = nullptr;
    std::int64_t* i64 = nullptr;
    std::int32_t scorer = 0;
    const std::uint8_t* const* query_data = nullptr;
    const std::uint64_t* query_lengths = nullptr;
    double prefix_weight = 0.1;
    double prefix_threshold = 0.7;
    std::uint64_t prefix_cap = 4;
};

void cdist_compute_row(const CdistRowContext& ctx, std::uint64_t row);

#endif

}  // namespace kelvro
