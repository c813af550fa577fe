// The true_damerau_levenshtein_* functions: pairwise, normalised, one query
// against many targets and top-k.  Every target is scored with the lock
// held.

#include "metrics/damerau_unrestricted.hpp"

#include "core/signature.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace damerau {

namespace {

std::uint64_t pair_distance(PyObject* query, PyObject* target) {
    return metrics::run_pair_metric(
        query, target, kMismatchMessage, &true_damerau_levenshtein_bytes,
        [](const auto& q, const auto& t) {
            return metrics::width_cell<&true_damerau_levenshtein_distance_u8,
                                       &true_damerau_levenshtein_distance_u16,
                                       &true_damerau_levenshtein_distance_u32,
                                       &true_damerau_levenshtein_distance_u64>(q, t);
        });
}

// Similarity 1 - d / max(len(query), len(target)).
double similarity(std::uint64_t d, std::uint64_t q, std::uint64_t t) {
    return metrics::normalized_similarity(d, q > t ? q : t);
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
    std::vector<std::int64_t> out(seq.size, 0);
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = static_cast<std::int64_t>(pair_distance(query, seq.items[i]));
    return out;
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
    std::vector<double> out(seq.size, 0.0);
    const std::uint64_t q = object_length(query);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        const std::uint64_t d = pair_distance(query, target);
        out[i] = similarity(d, q, object_length(target));
    }
    return out;
}

}  // namespace

std::int64_t true_damerau_levenshtein_score_impl(nb::handle query, nb::handle target) {
    return static_cast<std::int64_t>(pair_distance(query.ptr(), target.ptr()));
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

static double true_damerau_levenshtein_normalized_score_binding(nb::handle query,
                                                                nb::handle target) {
    return metrics::normalized_by_length<&damerau::true_damerau_levenshtein_score_impl>(
        query, target, &damerau::similarity);
}

void bind_true_damerau_levenshtein_score(nb::module_& m) {
    reg::def_pair(m, "true_damerau_levenshtein_score",
                  &damerau::true_damerau_levenshtein_score_impl, "int",
                  "True Damerau-Levenshtein edit distance (unrestricted).\n\n"
                  "Insertion, deletion, substitution and transposition of adjacent\n"
                  "characters are allowed, and characters may take part in several edits.");
}

void bind_true_damerau_levenshtein_normalized_score(nb::module_& m) {
    reg::def_pair(m, "true_damerau_levenshtein_normalized_score",
                  &true_damerau_levenshtein_normalized_score_binding, "float",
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
