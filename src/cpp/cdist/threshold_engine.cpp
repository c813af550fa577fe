// cdist_above_threshold: every (query, target) pair whose similarity
// reaches a threshold, yielded lazily.  Worker threads score the rows and
// push hits into a bounded queue that the returned _ThresholdIterator
// drains.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cmath>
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

// Scores one query row against a run of kept targets.
struct RowCompute {
    const State* state;
    std::int32_t scorer;
    double prefix_weight;
    double prefix_threshold;
    std::uint64_t prefix_cap;
    double threshold;

    void operator()(std::uint64_t row, const std::uint8_t* const* targets,
                    const std::uint64_t* lengths, std::uint64_t count, std::uint64_t longest,
                    double* out) const {
        cdist_similarity_row(scorer, state->query_data[row], state->query_lengths[row], targets,
                             lengths, count, prefix_weight, prefix_threshold, threshold, longest,
                             out, prefix_cap);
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

void run_rows(State& s, const RowCompute& compute) {
    const std::uint64_t nt = s.n_targets;
    std::vector<double> scores(nt, 0.0);
    std::vector<const std::uint8_t*> kept_data(nt);
    std::vector<std::uint64_t> kept_lengths(nt), kept_index(nt);
    for (;;) {
        if (s.cancelled.load()) return;
        const std::uint64_t row = s.next_row.fetch_add(1);
        if (row >= s.n_queries) return;
        const std::uint64_t len_q = s.query_lengths[row];
        std::uint64_t units = 0, n = 0, longest = 0;
        for (std::uint64_t j = s.symmetric ? row + 1 : 0; j < nt; ++j) {
            const std::uint64_t len_t = s.target_lengths[j];
            units += progress_units(len_q, len_t);
            const double bound =
                similarity_upper_bound(s.scorer, len_q, len_t, s.prefix_weight, s.prefix_cap);
            if (bound < s.threshold) continue;
            kept_data[n] = s.target_data[j];
            kept_lengths[n] = len_t;
            kept_index[n] = j;
            if (len_t > longest) longest = len_t;
            ++n;
        }
        if (n > 0) {
            compute(row, kept_data.data(), kept_lengths.data(), n, longest, scores.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                const double score = scores[i];
                if (!(score >= s.threshold)) continue;
                if (!push(s, ThresholdEvent{0, score, row, kept_index[i], 0})) return;
                if (s.symmetric && !push(s, ThresholdEvent{0, score, kept_index[i], row, 0}))
                    return;
            }
        }
        if (s.has_bar && !push(s, ThresholdEvent{1, 0.0, 0, 0, units})) return;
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
        snapshot_inputs(queries, targets, state->symmetric, scorer == 5, kMessages, q, t);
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
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < s.n_queries; ++i)
            for (std::uint64_t j = s.symmetric ? i + 1 : 0; j < s.n_targets; ++j)
                total += progress_units(s.query_lengths[i], s.target_lengths[j]);
        s.bar = tqdm(nb::arg("total") = total);
        s.has_bar = !s.bar.is_none();
    }
    s.queue = std::make_unique<ThresholdQueue>();
    s.scorer = scorer;
    s.prefix_weight = prefix_weight;
    s.prefix_cap = prefix_cap;

    const RowCompute compute{state.get(), scorer,     prefix_weight,
                             prefix_threshold, prefix_cap, threshold};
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
