// levenshtein_scores, levenshtein_normalized_scores and their top-k forms.

#include "metrics/levenshtein_many.hpp"

#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace levenshtein {

namespace {

#if defined(KELVRO_VARNEL)
// The vector road: a byte-like query of 1..256 bytes and byte-like targets.
// Returns false (nothing written) when some target is not byte-like.
bool vector_road(PyObject* query, TargetSequence& seq, std::int64_t cutoff,
                 std::vector<std::int64_t>& out) {
    if (!is_byte_compatible(query)) return false;
    const ByteView q = metrics::view_of(query);
    if (q.length == 0 || q.length > 256) return false;
    ByteTargets views;
    if (!gather_byte_targets(seq, views)) return false;
    const std::size_t n = seq.size;

    std::uint64_t cells;
    const bool release = __builtin_mul_overflow(q.length, std::uint64_t(n), &cells) ||
                         cells >= kReleaseLockFrom;
    // With the lock released nothing may be borrowed from the caller's list:
    // the same items (no Python code ran since the views were taken) are
    // owned by a tuple first.
    if (release) seq.own_items();
    std::vector<std::int64_t> cutoffs;
    if (cutoff >= 0) cutoffs.assign(n, cutoff);
    out.assign(n, 0);
    const std::int64_t* cut = cutoff >= 0 ? cutoffs.data() : nullptr;
    if (release) {
        nb::gil_scoped_release unlocked;
        levenshtein_many_kernel(q.data, q.length, views.data.data(), views.lengths.data(), n,
                                cut, out.data());
    } else {
        levenshtein_many_kernel(q.data, q.length, views.data.data(), views.lengths.data(), n,
                                cut, out.data());
    }
    return true;
}
#endif

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq,
                                    std::int64_t cutoff) {
    std::vector<std::int64_t> out;
#if defined(KELVRO_VARNEL)
    if (vector_road(query, seq, cutoff, out)) return out;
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
    if (shared_table) fill_single_word_table(table, q.data, q.length);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        std::uint64_t d;
        if (shared_table && is_byte_compatible(target)) {
            const ByteView t = metrics::view_of(target);
            d = single_word_with_table(table, q.length, t.data, t.length, cutoff);
        } else {
            d = pair_distance(query, target, cutoff);
        }
        out[i] = static_cast<std::int64_t>(d);
    }
    return out;
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq, std::int64_t cutoff) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> d = scores_of(query, seq, cutoff);
    std::vector<double> out(seq.size);
    const std::uint64_t s = object_length(query);
    for (std::size_t i = 0; i < seq.size; ++i) {
        const std::uint64_t t = object_length(seq.items[i]);
        out[i] = metrics::normalized_similarity(static_cast<std::uint64_t>(d[i]),
                                                s > t ? s : t);
    }
    return out;
#else
    seq.own_items();
    std::vector<double> out(seq.size);
    for (std::size_t i = 0; i < seq.size; ++i) {
        metrics::PairSizes sizes;
        const std::uint64_t d = pair_distance(query, seq.items[i], cutoff, &sizes);
        out[i] = metrics::normalized_similarity(
            d, sizes.query > sizes.target ? sizes.query : sizes.target);
    }
    return out;
#endif
}

}  // namespace

std::vector<std::int64_t> levenshtein_scores_impl(nb::handle query, nb::handle targets,
                                                  std::int64_t cutoff) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return scores_of(q.ptr(), seq, cutoff < 0 ? -1 : cutoff);
}

std::vector<double> levenshtein_normalized_scores_impl(nb::handle query, nb::handle targets,
                                                       std::int64_t cutoff) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return normalized_of(q.ptr(), seq, cutoff < 0 ? -1 : cutoff);
}

}  // namespace levenshtein

static Int64Array levenshtein_scores_binding(nb::handle query, nb::handle targets,
                                             nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return to_int64_ndarray(levenshtein::levenshtein_scores_impl(query, targets, cutoff));
}

static Float64Array levenshtein_normalized_scores_binding(nb::handle query, nb::handle targets,
                                                          nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return to_float64_ndarray(
        levenshtein::levenshtein_normalized_scores_impl(query, targets, cutoff));
}

static nb::list levenshtein_top_k_binding(nb::handle query, nb::handle targets,
                                          std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    std::vector<std::int64_t> scores = levenshtein::scores_of(q.ptr(), seq, -1);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::lower_is_better);
}

static nb::list levenshtein_normalized_top_k_binding(nb::handle query, nb::handle targets,
                                                     std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    std::vector<double> scores = levenshtein::normalized_of(q.ptr(), seq, -1);
    return select_top_k_f64(seq.items, scores, k, TopKOrder::higher_is_better);
}

void bind_levenshtein_scores(nb::module_& m) {
    reg::def_pair_cutoff(m, "levenshtein_scores", &levenshtein_scores_binding,
                              reg::kInt64Array, nullptr, "targets");
}

void bind_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair_cutoff(m, "levenshtein_normalized_scores",
                              &levenshtein_normalized_scores_binding, reg::kFloat64Array,
                              nullptr, "targets");
}

void bind_levenshtein_top_k(nb::module_& m) {
    reg::def_top_k(m, "levenshtein_top_k", &levenshtein_top_k_binding,
                             "Top-k targets by lowest Levenshtein distance (ascending).\n\n"
                             "Returns ``list[(target, score, index)]`` of at most ``k`` "
                             "entries.\nDistances are int64.");
}

void bind_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "levenshtein_normalized_top_k",
                             &levenshtein_normalized_top_k_binding);
}

}  // namespace kelvro
