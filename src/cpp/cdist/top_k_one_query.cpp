// cdist_top_k_one_query: the k targets most similar to one query under a
// similarity scorer, scored pair by pair on the calling thread, with an
// optional length-bound pruning that never changes the result.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cdist/length_bounds.hpp"
#include "cdist/score_heap.hpp"
#include "cdist/scorer_ids.hpp"
#include "core/calling_thread.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"
#include "metrics/damerau_unrestricted.hpp"
#include "metrics/hamming.hpp"
#include "metrics/indel.hpp"
#include "metrics/jaro.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/osa.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace {

struct OneQueryEntry {
    double score;
    PyObject* target;  // borrowed from the call's own tuple of targets
};

double pair_similarity(std::int32_t scorer, PyObject* query, PyObject* target,
                       double prefix_weight, double prefix_threshold, std::uint64_t prefix_cap) {
    switch (as_scorer(scorer)) {
        case Scorer::levenshtein_normalized:
            return levenshtein::levenshtein_normalized_score_impl(query, target, -1);
        case Scorer::damerau_levenshtein_normalized:
            return osa::damerau_levenshtein_normalized_score_impl(query, target);
        case Scorer::hamming_normalized:
            return hamming::hamming_normalized_score_impl(query, target);
        case Scorer::jaro:
            return jaro::jaro_similarity_impl(query, target);
        case Scorer::jaro_winkler:
            // Reads the target once even where it is scanned twice (the
            // Jaro value, then the prefix).
            return jaro::jaro_winkler_similarity_impl(query, target, prefix_weight,
                                                      prefix_threshold, prefix_cap);
        case Scorer::indel_normalized:
            return indel::indel_normalized_score_impl(query, target);
        default:  // true_damerau_levenshtein_normalized
            return damerau::true_damerau_levenshtein_normalized_score_impl(query, target);
    }
}

nb::list cdist_top_k_one_query_impl(nb::handle query, nb::handle targets, std::int32_t scorer,
                                    std::uint64_t k, double prefix_weight,
                                    double prefix_threshold, std::uint64_t prefix_cap,
                                    bool pruning) {
    if (!is_similarity_scorer(scorer))
        raise_type_error(
            "cdist_top_k_per_query: scorer must be a normalised-similarity scorer "
            "(LEVENSHTEIN_NORMALIZED, DAMERAU_LEVENSHTEIN_NORMALIZED, HAMMING_NORMALIZED, "
            "INDEL_NORMALIZED, TRUE_DAMERAU_LEVENSHTEIN_NORMALIZED, JARO, or JARO_WINKLER)");
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::list out;
    if (k == 0 || seq.size == 0) return out;

    // The query is read once per target and for its length: a one-shot
    // iterator is read once into a list first.
    const nb::object query_items = materialise_query(query);
    PyObject* q = query_items.ptr();
    // Sizes as the metrics read them: a str or bytes subclass's len() may
    // say anything, and a bound from it could drop the best target.
    const std::uint64_t len_q = metric_size(q);
    std::vector<OneQueryEntry> heap;
    heap.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(k, seq.size)));
    double worst = -1.0;
    // Signal handlers run between targets when due: Ctrl-C raises there
    // (the heap holds no reference).
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    metrics::TargetWork work(checkpoint);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        // A list subclass or another iterable as the metric reads it (its
        // items, one pass), so that its size is the one scored.
        const nb::object read = PyList_CheckExact(target) || PyTuple_CheckExact(target)
                                    ? nb::borrow(target)
                                    : materialise_query(target);
        const std::uint64_t len_t = metric_size(read.ptr());
        work.done(metrics::pair_work(len_q, len_t));
        const double bound =
            similarity_upper_bound(scorer, len_q, len_t, prefix_weight, prefix_cap);
        if (bound <= 0.0) continue;
        if (pruning && heap.size() == k && worst >= bound) continue;
        const double s =
            pair_similarity(scorer, q, read.ptr(), prefix_weight, prefix_threshold, prefix_cap);
        if (ScoreHeap<OneQueryEntry>::offer(heap, k, OneQueryEntry{s, target}) &&
            heap.size() == k)
            worst = heap.front().score;
    }
    std::sort(heap.begin(), heap.end(),
              [](const OneQueryEntry& a, const OneQueryEntry& b) { return a.score > b.score; });
    for (const OneQueryEntry& e : heap) out.append(nb::make_tuple(e.score, nb::handle(e.target)));
    return out;
}

}  // namespace

void bind_cdist_top_k_one_query(nb::module_& m) {
    const auto sig = reg::render_signature("cdist_top_k_one_query",
                                           {{"query", "object"},
                                            {"targets", "object"},
                                            {"scorer", "int"},
                                            {"k", "int"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"},
                                            {"pruning", "bool", "False"}},
                                           2, "list");
    reg::define(m, "cdist_top_k_one_query", &cdist_top_k_one_query_impl, sig,
                "Top-k targets for one query.\n"
                "\n"
                "Returns ``list[(score, target)]`` sorted descending by score.\n"
                "Set ``pruning=True`` to enable adaptive length-difference\n"
                "pruning: as targets are processed, the worst-in-heap score is\n"
                "tracked and targets whose closed-form length-based upper bound\n"
                "on similarity can't beat it are skipped before the scoring\n"
                "kernel runs. Off by default (every pair is scored).\n"
                "\n"
                "Scorer must be a normalised-similarity scorer.",
                nb::arg("query").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("scorer"), nb::arg("k"), nb::arg("prefix_weight") = 0.1,
                nb::arg("prefix_threshold") = 0.7, nb::arg("prefix_cap") = std::uint64_t(4),
                nb::arg("pruning") = false);
}

}  // namespace kelvro
