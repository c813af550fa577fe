// The true_damerau_levenshtein_* functions: pairwise, normalised, one query
// against many targets and top-k.  Every target is scored with the lock
// held.

#include "metrics/damerau_unrestricted.hpp"

#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace damerau {

namespace {

std::uint64_t pair_distance(PyObject* query, PyObject* target) {
    return metrics::run_pair_metric(
        query, target, kMismatchMessage, &true_damerau_levenshtein_bytes,
        [](const auto& q, const auto& t) -> std::uint64_t {
            using T = typename std::decay_t<decltype(q)>::value_type;
            if constexpr (sizeof(T) == 1) return true_damerau_levenshtein_distance_u8(q, t);
            else if constexpr (sizeof(T) == 2) return true_damerau_levenshtein_distance_u16(q, t);
            else if constexpr (sizeof(T) == 4) return true_damerau_levenshtein_distance_u32(q, t);
            else return true_damerau_levenshtein_distance_u64(q, t);
        });
}

// Similarity 1 - d / max(len(query), len(target)).
double similarity(std::uint64_t d, std::uint64_t q, std::uint64_t t) {
    return metrics::normalized_similarity(d, q > t ? q : t);
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
    // The token road may run Python code (hashing, equality): own the items.
    seq.own_items();
    std::vector<std::int64_t> out(seq.size, 0);
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = static_cast<std::int64_t>(pair_distance(query, seq.items[i]));
    return out;
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
    seq.own_items();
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
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return scores_of(q.ptr(), seq);
}

std::vector<double> true_damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                                    nb::handle targets) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return normalized_of(q.ptr(), seq);
}

}  // namespace damerau

static double true_damerau_levenshtein_normalized_score_binding(nb::handle query,
                                                                nb::handle target) {
    // A one-shot iterator is read once, so that its len() is known.
    nb::object q = materialise_query(query);
    nb::object t = materialise_query(target);
    const std::uint64_t d = damerau::true_damerau_levenshtein_score_impl(q, t);
    return damerau::similarity(d, object_length(q.ptr()), object_length(t.ptr()));
}

static Int64Array true_damerau_levenshtein_scores_binding(nb::handle query,
                                                          nb::handle targets) {
    return to_int64_ndarray(damerau::true_damerau_levenshtein_scores_impl(query, targets));
}

static Float64Array true_damerau_levenshtein_normalized_scores_binding(nb::handle query,
                                                                       nb::handle targets) {
    return to_float64_ndarray(
        damerau::true_damerau_levenshtein_normalized_scores_impl(query, targets));
}

static nb::list true_damerau_levenshtein_top_k_binding(nb::handle query, nb::handle targets,
                                                       std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const std::vector<std::int64_t> scores = damerau::scores_of(q.ptr(), seq);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::lower_is_better);
}

static nb::list true_damerau_levenshtein_normalized_top_k_binding(nb::handle query,
                                                                  nb::handle targets,
                                                                  std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const std::vector<double> scores = damerau::normalized_of(q.ptr(), seq);
    return select_top_k_f64(seq.items, scores, k, TopKOrder::higher_is_better);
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
                  &true_damerau_levenshtein_scores_binding, reg::kInt64Array, nullptr,
                  "targets");
}

void bind_true_damerau_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "true_damerau_levenshtein_normalized_scores",
                  &true_damerau_levenshtein_normalized_scores_binding, reg::kFloat64Array,
                  nullptr, "targets");
}

void bind_true_damerau_levenshtein_top_k(nb::module_& m) {
    reg::def_top_k(m, "true_damerau_levenshtein_top_k",
                   &true_damerau_levenshtein_top_k_binding);
}

void bind_true_damerau_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "true_damerau_levenshtein_normalized_top_k",
                   &true_damerau_levenshtein_normalized_top_k_binding);
}

}  // namespace kelvro
