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
#include <numeric>
#include <vector>

#include "cdist_runtime.hpp"

#if defined(KELVRO_VARNEL)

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
    std::atomic<std::uint64_t> next_row{0};
    std::atomic<double> threshold{-std::numeric_limits<double>::infinity()};
};

void raise_threshold(std::atomic<double>& shared, double root) {
    double seen = shared.load();
    while (root > seen && !shared.compare_exchange_weak(seen, root)) {
    }
}

void cdist_top_k_worker(TopKCall& call, cdist_workers::WorkerControl& control) {
    std::vector<CdistTopKEntry>& heap = (*call.heaps)[call.next_slot.fetch_add(1)];
    const SequenceSnapshot& q = *call.q;
    const SequenceSnapshot& t = *call.t;
    const std::uint64_t nq = q.lengths.size(), nt = t.lengths.size();
    std::vector<double> scores(nt);
    std::vector<const std::uint8_t*> cand_data(nt);
    std::vector<std::uint64_t> cand_lengths(nt), cand_index(nt);
    const std::uint64_t k = call.k;
    for (;;) {
        if (control.cancelled.load(std::memory_order_relaxed)) return;
        const std::uint64_t r = call.next_row.fetch_add(1);
        if (r >= nq) return;
        const std::uint64_t qi = call.order[r];
        const std::uint64_t len_q = q.lengths[qi];
        double floor = call.threshold.load();
        if (k >= 1 && heap.size() == k) floor = std::max(floor, heap.front().score);
        std::uint64_t units = 0, n = 0, longest = 0;
        for (std::uint64_t pos = call.symmetric ? r + 1 : 0; pos < nt; ++pos) {
            const std::uint64_t ti = call.symmetric ? call.order[pos] : pos;
            const std::uint64_t len_t = t.lengths[ti];
            units += progress_units(len_q, len_t);
            const double bound = similarity_upper_bound(call.scorer, len_q, len_t,
                                                        call.prefix_weight, call.prefix_cap);
            if (!(bound > floor)) continue;
            cand_data[n] = t.data[ti];
            cand_lengths[n] = len_t;
            cand_index[n] = ti;
            longest = std::max(longest, len_t);
            ++n;
        }
        if (n > 0)
            cdist_similarity_row(call.scorer, q.data[qi], len_q, cand_data.data(),
                                 cand_lengths.data(), n, call.prefix_weight,
                                 call.prefix_threshold, std::max(floor, 0.0), longest,
                                 scores.data(), call.prefix_cap);
        for (std::uint64_t i = 0; i < n; ++i) {
            const double s = scores[i];
            const std::uint64_t ti = cand_index[i];
            if (call.reject_duplicates && s == 1.0 && len_q == cand_lengths[i] && len_q != 0 &&
                std::memcmp(q.data[qi], cand_data[i], len_q) == 0)
                continue;
            Heap::offer(heap, k, CdistTopKEntry{s, qi, ti});
            if (call.symmetric) Heap::offer(heap, k, CdistTopKEntry{s, ti, qi});
        }
        if (k >= 1 && heap.size() == k) raise_threshold(call.threshold, heap.front().score);
        if (call.report) cdist_workers::push_units(control, units);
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
    snapshot_inputs(queries, targets, symmetric, scorer == 5, kMessages, q, t);
    const std::uint64_t nq = q.lengths.size();

    ProgressBar bar;
    if (!tqdm.is_none()) bar.start(tqdm, total_units(q, t, symmetric));

    TopKCall call{&q, &t, symmetric, scorer, k, reject_duplicates, prefix_weight,
                  prefix_threshold, prefix_cap, bar.active, {}, nullptr};
    call.order.resize(nq);
    std::iota(call.order.begin(), call.order.end(), std::uint64_t(0));
    std::stable_sort(call.order.begin(), call.order.end(), [&](std::uint64_t a, std::uint64_t b) {
        return q.lengths[a] > q.lengths[b];
    });

    const std::uint64_t workers = cdist_workers::worker_count(cpu_count, nq);
    std::vector<std::vector<CdistTopKEntry>> heaps(workers);
    for (auto& h : heaps) h.reserve(k);
    call.heaps = &heaps;

    cdist_workers::WorkerControl control;
    cdist_workers::run_workers(
        workers, [&](cdist_workers::WorkerControl& c) { cdist_top_k_worker(call, c); }, control,
        bar, bar.active ? nq : 0);

    std::vector<CdistTopKEntry> merged;
    {
        nb::gil_scoped_release unlocked;
        merged.reserve(std::min(workers * k, k));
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
