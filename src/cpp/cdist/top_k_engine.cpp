// cdist_top_k: the k most similar (query, target) pairs of the whole cross
// product, without the matrix.  Workers take queries longest first, keep
// their own k best in a min-heap, skip targets whose length-only bound
// cannot beat the best k seen by any worker, and the heaps are merged.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "cdist_runtime.hpp"

#if defined(KELVRO_VARNEL)

#include "core/calling_thread.hpp"
#include "cdist/worker_pool.hpp"
#include "core/errors.hpp"

namespace kelvro {

namespace cdist_topk {

namespace {

struct CdistTopKEntry {
    double score;
    std::uint64_t query;
    std::uint64_t target;
};

using Heap = ScoreHeap<CdistTopKEntry>;

constexpr SnapshotMessages kMessages{
    "cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.",
    "cdist_top_k: query %zu length %zu > SIMD cap %zu",
    "cdist_top_k: target %zu length %zu > SIMD cap %zu",
    "Hamming requires equal-length inputs (query 0 length %zu, query %zu length %zu)",
    "Hamming requires equal-length inputs (query 0 length %zu, target %zu length %zu)",
};

struct TopKCall {
    const SequenceSnapshot* q;
    const SequenceSnapshot* t;
    bool symmetric;
    std::int32_t scorer;
    std::uint64_t k;
    bool reject_duplicates;
    double prefix_weight;
    double prefix_threshold;
    std::uint64_t prefix_cap;
    bool report;
    std::vector<std::uint64_t> order;
    std::vector<std::vector<CdistTopKEntry>>* heaps;
    std::atomic<std::uint64_t> next_slot{0};
    std::atomic<std::uint64_t> next_group{0};
    std::atomic<double> threshold{-std::numeric_limits<double>::infinity()};
    // Rows are handed out in groups of consecutive positions of `order`
    // that one tile scores together; `by_length` lists the target
    // positions longest first, `reach[r]` the sum of max(len, 1) over the
    // targets of row position r.
    std::vector<RowGroup> groups{};
    std::vector<std::uint64_t> by_length{};
    std::vector<std::uint64_t> reach{};
    std::vector<std::uint64_t> target_lengths{};  // the distinct ones
};

void raise_threshold(std::atomic<double>& shared, double root) {
    double seen = shared.load();
    while (root > seen && !shared.compare_exchange_weak(seen, root)) {
    }
}

double current_floor(const TopKCall& call, const std::vector<CdistTopKEntry>& heap) {
    double floor = call.threshold.load();
    if (call.k >= 1 && heap.size() == call.k) floor = std::max(floor, heap.front().score);
    return floor;
}

// For each length among the targets, whether the bound against a query of
// length len_q exceeds `floor` (the bound depends on the lengths only).
void lengths_above(const TopKCall& call, std::uint64_t len_q, double floor, bool* above) {
    for (const std::uint64_t len : call.target_lengths)
        above[len] = similarity_upper_bound(call.scorer, len_q, len, call.prefix_weight,
                                            call.prefix_cap) > floor;
}

// One worker.  A group's tile holds exact scores of every target that some
// row of the group may take (its bound beats the floor at the start of the
// group, which only rises); the rows then take their candidates in order
// with their own floor, as if each row had been scored on its own.
void top_k_rows(TopKCall& call, cdist_workers::WorkerControl& control) {
    std::vector<CdistTopKEntry>& heap = (*call.heaps)[call.next_slot.fetch_add(1)];
    const SequenceSnapshot& q = *call.q;
    const SequenceSnapshot& t = *call.t;
    const std::uint64_t nt = t.lengths.size();
    const std::uint64_t k = call.k;
    std::vector<const std::uint8_t*> row_data;
    std::vector<std::uint64_t> row_lengths;
    GroupTile tile(nt);
    CancelCheckpoint checkpoint(control.cancelled);  // also inside long rows
    TileScratch scratch(&checkpoint);
    bool wanted[kSimdLengthCap + 1] = {}, above[kSimdLengthCap + 1] = {};
    auto target_at = [&](std::uint64_t pos) { return call.symmetric ? call.order[pos] : pos; };
    for (;;) {
        if (control.cancelled.load(std::memory_order_relaxed)) return;
        const std::uint64_t g = call.next_group.fetch_add(1);
        if (g >= call.groups.size()) return;
        const RowGroup group = call.groups[g];
        row_data.clear();
        row_lengths.clear();
        const double floor0 = current_floor(call, heap);
        std::fill(std::begin(wanted), std::end(wanted), false);
        for (std::uint64_t r = group.first; r < group.first + group.count; ++r) {
            const std::uint64_t qi = call.order[r];
            row_data.push_back(q.data[qi]);
            row_lengths.push_back(q.lengths[qi]);
            lengths_above(call, q.lengths[qi], floor0, above);
            for (const std::uint64_t len : call.target_lengths) wanted[len] |= above[len];
        }
        tile.gather(call.by_length, call.symmetric ? group.first + 1 : 0, wanted, t.data.data(),
                    t.lengths.data(), call.symmetric ? call.order.data() : nullptr);
        similarity_tile(call.scorer, ByteRun{row_data.data(), row_lengths.data(), group.count},
                        tile.targets(),
                        SimilarityParams{call.prefix_weight, call.prefix_threshold,
                                         call.prefix_cap, std::max(floor0, 0.0)},
                        tile.cells(group.count), scratch);

        for (std::uint64_t i = 0; i < group.count; ++i) {
            const std::uint64_t r = group.first + i;
            const std::uint64_t qi = call.order[r];
            const std::uint64_t len_q = q.lengths[qi];
            lengths_above(call, len_q, current_floor(call, heap), above);
            const double* const scores = tile.row(i);
            // While the heap is full, offer() drops every score not above
            // the root: tested first, as most scores are.
            auto full_root = [&]() {
                return heap.size() < k ? -std::numeric_limits<double>::infinity()
                       : k == 0        ? std::numeric_limits<double>::infinity()
                                       : heap.front().score;
            };
            bool full = heap.size() >= k;
            double root = full_root();
            for (std::uint64_t pos = call.symmetric ? r + 1 : 0; pos < nt; ++pos) {
                const double s = tile.score(scores, pos);
                if (full && !(s > root)) continue;
                const std::uint64_t ti = target_at(pos);
                const std::uint64_t len_t = t.lengths[ti];
                if (!above[len_t]) continue;
                if (call.reject_duplicates && s == 1.0 && len_q == len_t && len_q != 0 &&
                    std::memcmp(q.data[qi], t.data[ti], len_q) == 0)
                    continue;
                Heap::offer(heap, k, CdistTopKEntry{s, qi, ti});
                if (call.symmetric) Heap::offer(heap, k, CdistTopKEntry{s, ti, qi});
                full = heap.size() >= k;
                root = full_root();
            }
            if (k >= 1 && heap.size() == k) raise_threshold(call.threshold, heap.front().score);
            if (call.report)
                cdist_workers::push_units(control,
                                          std::max<std::uint64_t>(len_q, 1) * call.reach[r]);
        }
    }
}

void cdist_top_k_worker(TopKCall& call, cdist_workers::WorkerControl& control) {
    try {
        top_k_rows(call, control);
    } catch (const Cancelled&) {
        // The call was cancelled: its heaps are not read.
    }
}

}  // namespace

}  // namespace cdist_topk

nb::object cdist_top_k_engine(nb::handle queries, nb::handle targets, std::int32_t scorer,
                              std::uint64_t k, nb::handle tqdm, std::uint64_t cpu_count,
                              bool reject_duplicates, double prefix_weight,
                              double prefix_threshold, std::uint64_t prefix_cap) {
    using namespace cdist_topk;
    if (!is_similarity_scorer(scorer))
        raise_value_error(
            "cdist_top_k requires a normalized (similarity) scorer that returns a float in "
            "[0, 1].");
    const bool symmetric = targets.ptr() == queries.ptr();
    SequenceSnapshot q, t;
    snapshot_inputs(queries, targets, symmetric, as_scorer(scorer) == Scorer::hamming_normalized,
                    kMessages, q, t);
    const std::uint64_t nq = q.lengths.size();

    ProgressBar bar;
    if (!tqdm.is_none()) bar.start(tqdm, total_units(q.lengths, t.lengths, symmetric));

    TopKCall call{&q, &t, symmetric, scorer, k, reject_duplicates, prefix_weight,
                  prefix_threshold, prefix_cap, bar.active, {}, nullptr};
    call.order = longest_first(q.lengths);
    const std::uint64_t nt = t.lengths.size();
    {
        // The target positions (positions of `order` in symmetric mode)
        // longest first, and the progress units per row.
        std::vector<std::uint64_t> target_lengths(nt);
        for (std::uint64_t pos = 0; pos < nt; ++pos)
            target_lengths[pos] = t.lengths[symmetric ? call.order[pos] : pos];
        call.by_length = longest_first(target_lengths);
        call.target_lengths = distinct_lengths(target_lengths);
        std::vector<std::uint64_t> row_lengths(nq);
        for (std::uint64_t r = 0; r < nq; ++r) row_lengths[r] = q.lengths[call.order[r]];
        call.groups = plan_row_groups(scorer, row_lengths.data(), nq, tile_row_budget(nt));
        if (call.report) call.reach = row_reach(target_lengths, nq, symmetric);
    }

    const std::uint64_t workers = cdist_workers::worker_count(cpu_count, nq);
    std::vector<std::vector<CdistTopKEntry>> heaps(workers);
    // Each heap starts with room for one row's targets at most, and never
    // for more than k entries: a reservation follows the work, not the
    // argument (a heap that needs more grows).
    const std::uint64_t row_room = symmetric ? (nt > 0 ? nt - 1 : 0) : nt;
    for (auto& h : heaps) h.reserve(std::min(k, row_room));
    call.heaps = &heaps;

    cdist_workers::WorkerControl control;
    cdist_workers::run_workers(
        workers, [&](cdist_workers::WorkerControl& c) { cdist_top_k_worker(call, c); }, control,
        bar, bar.active ? nq : 0);

    std::vector<CdistTopKEntry> merged;
    {
        ReleasedLock unlocked;
        std::uint64_t kept = 0;
        for (const auto& h : heaps) kept += h.size();
        merged.reserve(std::min(kept, k));
        for (const auto& h : heaps)
            for (const CdistTopKEntry& e : h) Heap::offer(merged, k, e);
    }
    bar.close();

    nb::list out;
    for (const CdistTopKEntry& e : merged)
        out.append(nb::make_tuple(e.score, nb::handle(q.items[e.query]),
                                  nb::handle(t.items[e.target])));
    return out;
}

}  // namespace kelvro

#endif
