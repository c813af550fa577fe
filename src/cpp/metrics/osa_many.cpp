// damerau_levenshtein_scores, damerau_levenshtein_normalized_scores and their
// top-k forms.

#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/levenshtein_many.hpp"
#include "metrics/osa.hpp"
#include "metrics/osa_kernels.hpp"
#include "metrics/top_k.hpp"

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
    std::uint64_t cells;
    const bool release = __builtin_mul_overflow(q.length, std::uint64_t(n), &cells) ||
                         cells >= levenshtein::kReleaseLockFrom;
    if (release) {
        // Nothing borrowed from the caller's list is read without the lock:
        // the same items (no Python code ran since the views were taken) are
        // owned by a tuple first.
        seq.own_items();
        nb::gil_scoped_release unlocked;
        osa_many_kernel(q.data, q.length, views.data.data(), views.lengths.data(), n, nullptr,
                        out.data());
    } else {
        osa_many_kernel(q.data, q.length, views.data.data(), views.lengths.data(), n, nullptr,
                        out.data());
    }
    return true;
}
#endif

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
    std::vector<std::int64_t> out;
#if defined(KELVRO_VARNEL)
    if (vector_road(query, seq, out)) return out;
#endif
    // Per target; the token road may run Python code (hashing, equality),
    // so the items are owned first.
    seq.own_items();
    out.resize(seq.size);
    // A short byte query's table is built once for all byte targets.
    std::uint64_t table[256];
    ByteView q{};
    if (is_byte_compatible(query)) q = metrics::view_of(query);
    const bool shared_table = q.length >= 1 && q.length <= 64;
    if (shared_table) fill_osa_table(table, q.data, q.length);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        std::uint64_t d;
        if (shared_table && is_byte_compatible(target)) {
            const ByteView t = metrics::view_of(target);
            d = osa_with_table(table, q.length, t.data, t.length);
        } else {
            d = pair_distance(query, target);
        }
        out[i] = static_cast<std::int64_t>(d);
    }
    return out;
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
    std::vector<double> out(seq.size);
#if defined(KELVRO_VARNEL)
    // Sizes are the arguments' len().
    const std::vector<std::int64_t> d = scores_of(query, seq);
    const std::uint64_t s = object_length(query);
    for (std::size_t i = 0; i < seq.size; ++i) {
        const std::uint64_t t = object_length(seq.items[i]);
        out[i] = metrics::normalized_similarity(static_cast<std::uint64_t>(d[i]), s > t ? s : t);
    }
#else
    // Sizes are the byte lengths or token counts of each pair.
    seq.own_items();
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = damerau_levenshtein_normalized_score_impl(query, seq.items[i]);
#endif
    return out;
}

}  // namespace

std::vector<std::int64_t> damerau_levenshtein_scores_impl(nb::handle query, nb::handle targets) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return scores_of(q.ptr(), seq);
}

std::vector<double> damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                               nb::handle targets) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return normalized_of(q.ptr(), seq);
}

}  // namespace osa

static Int64Array damerau_levenshtein_scores_binding(nb::handle query, nb::handle targets) {
    return to_int64_ndarray(osa::damerau_levenshtein_scores_impl(query, targets));
}

static Float64Array damerau_levenshtein_normalized_scores_binding(nb::handle query,
                                                                  nb::handle targets) {
    return to_float64_ndarray(osa::damerau_levenshtein_normalized_scores_impl(query, targets));
}

static nb::list damerau_levenshtein_top_k_binding(nb::handle query, nb::handle targets,
                                                  std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const std::vector<std::int64_t> scores = osa::scores_of(q.ptr(), seq);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::lower_is_better);
}

static nb::list damerau_levenshtein_normalized_top_k_binding(nb::handle query,
                                                             nb::handle targets,
                                                             std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const std::vector<double> scores = osa::normalized_of(q.ptr(), seq);
    return select_top_k_f64(seq.items, scores, k, TopKOrder::higher_is_better);
}

void bind_damerau_levenshtein_scores(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_scores", &damerau_levenshtein_scores_binding,
                  reg::kInt64Array, nullptr, "targets");
}

void bind_damerau_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_normalized_scores",
                  &damerau_levenshtein_normalized_scores_binding, reg::kFloat64Array, nullptr,
                  "targets");
}

void bind_damerau_levenshtein_top_k(nb::module_& m) {
    reg::def_top_k(m, "damerau_levenshtein_top_k", &damerau_levenshtein_top_k_binding);
}

void bind_damerau_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "damerau_levenshtein_normalized_top_k",
                   &damerau_levenshtein_normalized_top_k_binding);
}

}  // namespace kelvro
