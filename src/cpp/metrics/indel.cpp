// The indel_* functions: pairwise, normalised, one query against many
// targets and top-k.  The lock is held throughout, also around the vector
// kernel.

#include "metrics/indel.hpp"

#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace indel {

namespace {

std::uint64_t pair_distance(PyObject* query, PyObject* target) {
    return metrics::run_pair_metric(
        query, target, kMismatchMessage, &indel_bytes,
        [](const auto& q, const auto& t) -> std::uint64_t {
            using T = typename std::decay_t<decltype(q)>::value_type;
            std::int64_t d;
            if constexpr (sizeof(T) == 1) d = indel_distance_u8(q, t);
            else if constexpr (sizeof(T) == 2) d = indel_distance_u16(q, t);
            else if constexpr (sizeof(T) == 4) d = indel_distance_u32(q, t);
            else d = indel_distance_u64(q, t);
            return static_cast<std::uint64_t>(d);
        });
}

// 1 - d / (q + t); 1.0 when both lengths are 0.
double similarity(std::uint64_t d, std::uint64_t q, std::uint64_t t) {
    return metrics::normalized_similarity(d, q + t);
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
    std::vector<std::int64_t> out;
    ByteView q{};
    if (is_byte_compatible(query)) q = metrics::view_of(query);
    const bool short_bytes = q.length >= 1 && q.length <= 64;
#if defined(KELVRO_VARNEL)
    ByteTargets views;
    if (short_bytes && gather_byte_targets(seq, views)) {
        out.assign(seq.size, 0);
        indel_many_kernel(q.data, q.length, views.data.data(), views.lengths.data(), seq.size,
                          out.data());
        return out;
    }
#endif
    // Per target; the token road may run Python code (hashing, equality),
    // so the items are owned first.  A short byte query's table is built
    // once for all byte targets.
    seq.own_items();
    out.resize(seq.size);
    std::uint64_t table[256];
    if (short_bytes) fill_indel_table(table, q.data, q.length);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        std::uint64_t d;
        if (short_bytes && is_byte_compatible(target)) {
            const ByteView t = metrics::view_of(target);
            d = t.length == 0 ? q.length
                              : indel_word_run([&table](std::uint8_t c) { return table[c]; },
                                               q.length, t.data, t.length);
        } else {
            d = pair_distance(query, target);
        }
        out[i] = static_cast<std::int64_t>(d);
    }
    return out;
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
    const std::vector<std::int64_t> d = scores_of(query, seq);
    const std::uint64_t q = object_length(query);
    std::vector<double> out(seq.size);
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = similarity(static_cast<std::uint64_t>(d[i]), q, object_length(seq.items[i]));
    return out;
}

}  // namespace

std::int64_t indel_score_impl(nb::handle query, nb::handle target) {
    return static_cast<std::int64_t>(pair_distance(query.ptr(), target.ptr()));
}

std::vector<std::int64_t> indel_scores_impl(nb::handle query, nb::handle targets) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return scores_of(q.ptr(), seq);
}

std::vector<double> indel_normalized_scores_impl(nb::handle query, nb::handle targets) {
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    return normalized_of(q.ptr(), seq);
}

}  // namespace indel

static double indel_normalized_score_binding(nb::handle query, nb::handle target) {
    // A one-shot iterator is read once, so that its len() is known.
    nb::object q = materialise_query(query);
    nb::object t = materialise_query(target);
    const std::uint64_t d = static_cast<std::uint64_t>(indel::indel_score_impl(q, t));
    return indel::similarity(d, object_length(q.ptr()), object_length(t.ptr()));
}

static Int64Array indel_scores_binding(nb::handle query, nb::handle targets) {
    return to_int64_ndarray(indel::indel_scores_impl(query, targets));
}

static Float64Array indel_normalized_scores_binding(nb::handle query, nb::handle targets) {
    return to_float64_ndarray(indel::indel_normalized_scores_impl(query, targets));
}

static nb::list indel_top_k_binding(nb::handle query, nb::handle targets, std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const std::vector<std::int64_t> scores = indel::scores_of(q.ptr(), seq);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::lower_is_better);
}

static nb::list indel_normalized_top_k_binding(nb::handle query, nb::handle targets,
                                               std::uint64_t k) {
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    nb::object q = materialise_query(query);
    const std::vector<double> scores = indel::normalized_of(q.ptr(), seq);
    return select_top_k_f64(seq.items, scores, k, TopKOrder::higher_is_better);
}

void bind_indel_score(nb::module_& m) {
    reg::def_pair(m, "indel_score", &indel::indel_score_impl, "int",
                  "Indel distance (insertions + deletions only, no substitutions).\n\n"
                  "Equals ``|query| + |target| - 2 * LCS(query, target)``. Lower is\n"
                  "more similar; 0 means identical.");
}

void bind_indel_normalized_score(nb::module_& m) {
    reg::def_pair(m, "indel_normalized_score", &indel_normalized_score_binding, "float",
                  "Indel similarity in [0, 1] (1 = identical).\n\n"
                  "``1 - indel_score / (|query| + |target|)``. Bounded above by\n"
                  "``2 * min(|q|, |t|) / (|q| + |t|)`` for any pair.");
}

void bind_indel_scores(nb::module_& m) {
    reg::def_pair(m, "indel_scores", &indel_scores_binding, reg::kInt64Array, nullptr,
                  "targets");
}

void bind_indel_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "indel_normalized_scores", &indel_normalized_scores_binding,
                  reg::kFloat64Array, nullptr, "targets");
}

void bind_indel_top_k(nb::module_& m) { reg::def_top_k(m, "indel_top_k", &indel_top_k_binding); }

void bind_indel_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "indel_normalized_top_k", &indel_normalized_top_k_binding);
}

}  // namespace kelvro
