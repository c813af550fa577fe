// damerau_levenshtein_scores, damerau_levenshtein_normalized_scores and their
// top-k forms.

#include "core/signature.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/osa.hpp"
#include "metrics/osa_kernels.hpp"

namespace kelvro {

namespace osa {

namespace {

#if defined(KELVRO_VARNEL)
// The vector road: a byte-like query of 1..64 bytes and byte-like targets.
// Returns false (nothing written) when some target is not byte-like.
bool vector_road(PyObject* query, TargetSequence& seq, std::vector<std::int64_t>& out) {
    if (!is_byte_compatible(query)) return false;
    const ByteView q = metrics::view_of(query);
    if (q.length == 0 || q.length > 64) return false;
    ByteTargets views;
    if (!gather_byte_targets(seq, views)) return false;
    const std::size_t n = seq.size;
    out.assign(n, 0);
    if (n == 0) return true;
    metrics::run_kernel(q.length, seq, [&] {
        osa_many_kernel(q.data, q.length, views.data.data(), views.lengths.data(), n, nullptr,
                        out.data());
    });
    return true;
}
#endif

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> out;
    if (vector_road(query, seq, out)) return out;
#endif
    return metrics::per_target_distances(
        query, seq, &osa_with_table, [](PyObject* q, PyObject* t) { return pair_distance(q, t); });
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
#if defined(KELVRO_VARNEL)
    // Sizes are the arguments' len().
    return metrics::similarities_by_length(query, seq, scores_of(query, seq), &metrics::larger);
#else
    // Sizes are the byte lengths or token counts of each pair.
    std::vector<double> out(seq.size);
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = damerau_levenshtein_normalized_score_impl(query, seq.items[i]);
    return out;
#endif
}

}  // namespace

std::vector<std::int64_t> damerau_levenshtein_scores_impl(nb::handle query, nb::handle targets) {
    return metrics::score_targets(query, targets, scores_of);
}

std::vector<double> damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                               nb::handle targets) {
    return metrics::score_targets(query, targets, normalized_of);
}

}  // namespace osa

void bind_damerau_levenshtein_scores(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_scores",
                  &metrics::scores_array<&osa::damerau_levenshtein_scores_impl>,
                  reg::kInt64Array, nullptr, "targets");
}

void bind_damerau_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_normalized_scores",
                  &metrics::scores_array<&osa::damerau_levenshtein_normalized_scores_impl>,
                  reg::kFloat64Array, nullptr, "targets");
}

void bind_damerau_levenshtein_top_k(nb::module_& m) {
    reg::def_top_k(m, "damerau_levenshtein_top_k", &metrics::top_k<&osa::scores_of>);
}

void bind_damerau_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "damerau_levenshtein_normalized_top_k",
                   &metrics::top_k<&osa::normalized_of>);
}

}  // namespace kelvro
