// The true_damerau_levenshtein_* functions: pairwise, normalised, one query
// against many targets and top-k.  Every target is scored with the lock
// held.

#include "metrics/damerau_unrestricted.hpp"

#include "core/signature.hpp"
#include "metrics/damerau_unrestricted_kernels.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/pair_ids.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace damerau {

namespace {

// Two str of any storage kinds are read as their code units where they
// are; bytes and one-byte str as their bytes; lists and tuples of ints or
// str as ids (pair_ids.hpp); anything else by the token road.
// A long pair looks for signals within its rows (the lock is held): Ctrl-C
// raises there.
std::uint64_t pair_distance(PyObject* query, PyObject* target,
                            metrics::PairSizes* sizes = nullptr) {
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    RowScratch rows;
    rows.checkpoint = &checkpoint;
    if (PyUnicode_Check(query) && PyUnicode_Check(target)) {
        return metrics::visit_code_units(query, [&](const auto* q, std::uint64_t m) {
            return metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                if (sizes) *sizes = {m, n};
                return trimmed_distance(q, m, t, n, rows);
            });
        });
    }
    return metrics::run_pair_metric_with_ids(
        query, target, kMismatchMessage,
        [&rows](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t, std::uint64_t n) {
            return trimmed_distance(q, m, t, n, rows);
        },
        metrics::NoWordKernel{},
        [&rows](const auto& q, const auto& t) {
            return trimmed_distance(q.data(), q.size(), t.data(), t.size(), rows);
        },
        sizes);
}

// Similarity 1 - d / max(query size, target size).
double similarity(std::uint64_t d, std::uint64_t q, std::uint64_t t) {
    return metrics::normalized_similarity(d, q > t ? q : t);
}

// Target by target with the query read once; each(i, d, sizes) as in
// per_target_distances.
template <class Each = metrics::NoEach>
std::vector<std::int64_t> per_target(PyObject* query, const TargetSequence& seq,
                                     Each&& each = Each{}) {
    // Long pairs look for signals within their rows too.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    RowScratch rows;
    rows.checkpoint = &checkpoint;
    return metrics::per_target_distances(
        query, seq,
        [&rows](metrics::ByteQuery& q, const std::uint8_t* t, std::uint64_t n) {
            return trimmed_distance(q.data, q.m, t, n, rows);
        },
        // The query's code points or item ids against the target's: equal
        // symbols have equal values.
        [&rows](const metrics::QueryTokens& q, const auto* t, std::uint64_t n) {
            return trimmed_distance(q.keys.data(), q.m(), t, n, rows);
        },
        [](PyObject* q, PyObject* t) { return pair_distance(q, t); }, each);
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
    return per_target(query, seq);
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
    return metrics::similarities_of(seq, [&](auto&& each) { per_target(query, seq, each); },
                                    &metrics::larger);
}

}  // namespace

std::int64_t true_damerau_levenshtein_score_impl(nb::handle query, nb::handle target) {
    return static_cast<std::int64_t>(pair_distance(query.ptr(), target.ptr()));
}

double true_damerau_levenshtein_normalized_score_impl(nb::handle query, nb::handle target) {
    return metrics::normalized_by_sizes<&pair_distance>(query, target, &similarity);
}

std::vector<std::int64_t> true_damerau_levenshtein_scores_impl(nb::handle query,
                                                               nb::handle targets) {
    return metrics::score_targets(query, targets, scores_of);
}

std::vector<double> true_damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                                    nb::handle targets) {
    return metrics::score_targets(query, targets, normalized_of);
}

}  // namespace damerau

void bind_true_damerau_levenshtein_score(nb::module_& m) {
    reg::def_pair(m, "true_damerau_levenshtein_score",
                  &damerau::true_damerau_levenshtein_score_impl, "int",
                  "True Damerau-Levenshtein edit distance (unrestricted).\n\n"
                  "Insertion, deletion, substitution and transposition of adjacent\n"
                  "characters are allowed, and characters may take part in several edits.");
}

void bind_true_damerau_levenshtein_normalized_score(nb::module_& m) {
    reg::def_pair(m, "true_damerau_levenshtein_normalized_score",
                  &damerau::true_damerau_levenshtein_normalized_score_impl, "float",
                  "True Damerau-Levenshtein similarity in [0, 1] (1 = identical).\n\n"
                  "``1 - distance / max(|query|, |target|)``.");
}

void bind_true_damerau_levenshtein_scores(nb::module_& m) {
    reg::def_pair(m, "true_damerau_levenshtein_scores",
                  &metrics::scores_array<&damerau::true_damerau_levenshtein_scores_impl>,
                  reg::kInt64Array, nullptr, "targets");
}

void bind_true_damerau_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair(
        m, "true_damerau_levenshtein_normalized_scores",
        &metrics::scores_array<&damerau::true_damerau_levenshtein_normalized_scores_impl>,
        reg::kFloat64Array, nullptr, "targets");
}

void bind_true_damerau_levenshtein_top_k(nb::module_& m) {
    reg::def_top_k(m, "true_damerau_levenshtein_top_k", &metrics::top_k<&damerau::scores_of>);
}

void bind_true_damerau_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "true_damerau_levenshtein_normalized_top_k",
                   &metrics::top_k<&damerau::normalized_of>);
}

}  // namespace kelvro
