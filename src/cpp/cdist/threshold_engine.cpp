// cdist_above_threshold: every (query, target) pair whose similarity
// reaches a threshold, yielded lazily.  Worker threads score the rows and
// push hits into a bounded queue that the returned _ThresholdIterator
// drains.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "cdist_runtime.hpp"

#if defined(KELVRO_VARNEL)

#include "cdist/threshold_state.hpp"
#include "cdist/worker_pool.hpp"
#include "core/errors.hpp"

namespace kelvro {

namespace cdist_threshold {

namespace {

constexpr const char* kBytesMessage =
    "cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte "
    "unicode). Wider unicode is not yet supported.";

constexpr SnapshotMessages kMessages{
    kBytesMessage,
    kBytesMessage,
    "cdist_above_threshold: query %zu length %zu > SIMD cap %zu",
    "cdist_above_threshold: target %zu length %zu > SIMD cap %zu",
    "Hamming requires equal-length inputs (query 0 length %zu, query %zu length %zu)",
    "Hamming requires equal-length inputs (query 0 length %zu, target %zu length %zu)",
};

// How the rows are handed out: groups of consecutive rows that one tile
// scores together; the targets longest first; per row the sum of
// max(len, 1) over its targets (for the progress units).
struct ThresholdPlan {
    std::vector<RowGroup> groups;
    std::vector<std::uint64_t> by_length;
    std::vector<std::uint64_t> reach;
    std::vector<std::uint64_t> target_lengths;  // the distinct ones
};

// Scores a group of query rows against a run of kept targets.
struct RowCompute {
    const State* state;
    std::shared_ptr<const ThresholdPlan> plan;
    std::int32_t scorer;
    double prefix_weight;
    double prefix_threshold;
    std::uint64_t prefix_cap;
    double threshold;

    void operator()(RowGroup group, const ByteRun& targets, const TileOut<double>& out,
                    TileScratch& scratch) const {
        const ByteRun rows{state->query_data.data() + group.first,
                           state->query_lengths.data() + group.first, group.count};
        similarity_tile(scorer, rows, targets,
                        SimilarityParams{prefix_weight, prefix_threshold, prefix_cap, threshold},
                        out, scratch);
    }
};

// Appends one event, waiting for room; false when the queue was closed.
bool push(State& s, const ThresholdEvent& e) {
    ThresholdQueue& q = *s.queue;
    std::unique_lock<std::mutex> lock(q.mutex);
    while (q.events.size() >= q.capacity && !q.closed) q.not_full.wait(lock);
    if (q.closed) return false;
    q.events.push_back(e);
    lock.unlock();
    q.not_empty.notify_one();
    return true;
}

// For each length among the targets, whether a target of that length can
// reach the threshold against a query of length len_q.
void kept_lengths(const State& s, const ThresholdPlan& plan, std::uint64_t len_q, bool* kept) {
    for (const std::uint64_t len : plan.target_lengths)
        kept[len] = !(similarity_upper_bound(s.scorer, len_q, len, s.prefix_weight,
                                             s.prefix_cap) < s.threshold);
}

void rows_of(State& s, const RowCompute& compute) {
    const ThresholdPlan& plan = *compute.plan;
    const std::uint64_t nt = s.n_targets;
    GroupTile tile(nt);
    CancelCheckpoint checkpoint(s.cancelled);  // also inside long rows
    TileScratch scratch(&checkpoint);
    bool wanted[kSimdLengthCap + 1] = {}, kept[kSimdLengthCap + 1] = {};
    for (;;) {
        if (s.cancelled.load()) return;
        // next_row hands out row groups.
        const std::uint64_t g = s.next_row.fetch_add(1);
        if (g >= plan.groups.size()) return;
        const RowGroup group = plan.groups[g];
        // The targets some row of the group keeps, longest first.
        std::fill(std::begin(wanted), std::end(wanted), false);
        for (std::uint64_t row = group.first; row < group.first + group.count; ++row) {
            kept_lengths(s, plan, s.query_lengths[row], kept);
            for (const std::uint64_t len : plan.target_lengths) wanted[len] |= kept[len];
        }
        tile.gather(plan.by_length, s.symmetric ? group.first + 1 : 0, wanted,
                    s.target_data.data(), s.target_lengths.data(), nullptr);
        const TileOut<double> cells = tile.cells(group.count);
        if (tile.targets().count > 0) compute(group, tile.targets(), cells, scratch);

        for (std::uint64_t i = 0; i < group.count; ++i) {
            const std::uint64_t row = group.first + i;
            const std::uint64_t len_q = s.query_lengths[row];
            kept_lengths(s, plan, len_q, kept);
            const double* const scores = tile.row(i);
            for (std::uint64_t j = s.symmetric ? row + 1 : 0; j < nt; ++j) {
                // Most scores miss the threshold: tested first.
                const double score = tile.score(scores, j);
                if (!(score >= s.threshold) || !kept[s.target_lengths[j]]) continue;
                if (!push(s, ThresholdEvent{0, score, row, j, 0})) return;
                if (s.symmetric && !push(s, ThresholdEvent{0, score, j, row, 0})) return;
            }
            if (s.has_bar &&
                !push(s, ThresholdEvent{1, 0.0, 0, 0,
                                        std::max<std::uint64_t>(len_q, 1) * plan.reach[row]}))
                return;
        }
    }
}

void run_rows(State& s, const RowCompute& compute) {
    try {
        rows_of(s, compute);
    } catch (const Cancelled&) {
        // Stopped (closed, or another worker failed): nothing more to push.
    }
}

// One worker: its rows, then the end-of-work bookkeeping.  Nothing escapes:
// a failure of its own (an allocation) cancels the other workers and is
// kept for the consumer, who raises it.
void worker_main(std::shared_ptr<State> state, RowCompute compute) noexcept {
    State& s = *state;
    try {
        run_rows(s, compute);
    } catch (...) {
        s.cancelled.store(true);
        {
            std::lock_guard<std::mutex> lock(s.queue->mutex);
            if (!s.error) s.error = std::current_exception();
        }
        s.queue->not_empty.notify_all();
    }
    if (s.active_workers.fetch_sub(1) == 1) {
        {
            std::lock_guard<std::mutex> lock(s.queue->mutex);
            s.done = true;
        }
        s.queue->not_empty.notify_all();
    }
}

void spawn_workers(const std::shared_ptr<State>& state, const RowCompute& compute,
                   std::uint64_t count) {
    state->workers.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::shared_ptr<State> share = state;
        state->workers.emplace_back(worker_main, std::move(share), compute);
    }
}

}  // namespace

}  // namespace cdist_threshold

nb::object cdist_above_threshold_engine(nb::handle queries, nb::handle targets,
                                        std::int32_t scorer, double threshold, nb::handle tqdm,
                                        std::uint64_t cpu_count, double prefix_weight,
                                        double prefix_threshold, std::uint64_t prefix_cap) {
    using namespace cdist_threshold;
    if (!is_similarity_scorer(scorer))
        raise_value_error(
            "cdist_above_threshold requires a normalized (similarity) scorer that returns a "
            "float in [0, 1].");
    if (!(threshold >= 0.0 && threshold <= 1.0))
        raise_value_error("threshold must be a float in [0, 1].");

    auto state = std::make_shared<State>();
    state->threshold = threshold;
    state->symmetric = targets.ptr() == queries.ptr();
    {
        SequenceSnapshot q, t;
        snapshot_inputs(queries, targets, state->symmetric,
                        as_scorer(scorer) == Scorer::hamming_normalized, kMessages, q, t);
        state->queries = q.tuple;
        state->targets = t.tuple;
        state->query_items = std::move(q.items);
        state->query_data = std::move(q.data);
        state->query_lengths = std::move(q.lengths);
        state->target_items = std::move(t.items);
        state->target_data = std::move(t.data);
        state->target_lengths = std::move(t.lengths);
    }
    State& s = *state;
    s.n_queries = s.query_lengths.size();
    s.n_targets = s.target_lengths.size();

    if (!tqdm.is_none()) {
        s.bar = tqdm(nb::arg("total") =
                         total_units(s.query_lengths, s.target_lengths, s.symmetric));
        s.has_bar = !s.bar.is_none();
    }
    s.queue = std::make_unique<ThresholdQueue>();
    s.scorer = scorer;
    s.prefix_weight = prefix_weight;
    s.prefix_cap = prefix_cap;

    auto plan = std::make_shared<ThresholdPlan>();
    plan->groups = plan_row_groups(scorer, s.query_lengths.data(), s.n_queries,
                                   tile_row_budget(s.n_targets));
    plan->by_length = longest_first(s.target_lengths);
    plan->target_lengths = distinct_lengths(s.target_lengths);
    if (s.has_bar) plan->reach = row_reach(s.target_lengths, s.n_queries, s.symmetric);
    const RowCompute compute{state.get(),      std::move(plan), scorer,    prefix_weight,
                             prefix_threshold, prefix_cap,      threshold};
    const std::uint64_t workers = cdist_workers::worker_count(cpu_count, s.n_queries);
    s.active_workers.store(workers);
    try {
        spawn_workers(state, compute, workers);
    } catch (...) {
        // Threads that never started never finish: the started ones are
        // stopped and joined, and `done` is never needed.
        s.stop_and_join();
        throw;
    }
    try {
        return nb::cast(ThresholdIterator(state), nb::rv_policy::move);
    } catch (...) {
        s.stop_and_join();
        throw;
    }
}

}  // namespace kelvro

#endif
