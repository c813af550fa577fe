// jaro_similarities, jaro_winkler_similarities and their top-k forms.

#include "metrics/jaro_many.hpp"

#include "core/byte_view.hpp"
#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/jaro.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace jaro {

std::vector<double> jaro_similarities_impl(PyObject* query, TargetSequence& targets) {
    std::vector<double> out(targets.size);
    // A byte query of at most 64 bytes builds its table once for every
    // short byte target.
    std::uint64_t table[256];
    ByteView q{};
    const bool byte_query = is_byte_compatible(query);
    if (byte_query) q = metrics::view_of(query);
    const bool shared_table = byte_query && q.length <= 64;
    if (shared_table) fill_jaro_table(table, q.data, q.length);
    for (std::size_t i = 0; i < targets.size; ++i) {
        PyObject* target = targets.items[i];
        if (shared_table && is_byte_compatible(target)) {
            const ByteView t = metrics::view_of(target);
            if (t.length <= 64) {
                out[i] = jaro_single_word_table(table, q.data, q.length, t.data, t.length);
                continue;
            }
        }
        out[i] = jaro_similarity_impl(query, target);
    }
    return out;
}

std::vector<double> jaro_winkler_similarities_impl(PyObject* query, TargetSequence& targets,
                                                   std::uint64_t prefix_cap,
                                                   double prefix_weight,
                                                   double prefix_threshold) {
    std::vector<double> out = jaro_similarities_impl(query, targets);
    for (std::size_t i = 0; i < targets.size; ++i) {
        const double j = out[i];
        if (prefix_threshold > j) continue;
        out[i] = winkler_boost(j, common_prefix_length_impl(query, targets.items[i], prefix_cap),
                               prefix_weight);
    }
    return out;
}

#if defined(KELVRO_VARNEL)
std::vector<double> jaro_similarities_simd(PyObject* query, const TargetSequence& targets) {
    std::vector<double> out;
    if (!is_byte_compatible(query)) return out;
    const ByteView q = metrics::view_of(query);
    if (q.length > kVectorLimit) return out;
    const std::size_t n = targets.size;
    std::vector<const std::uint8_t*> data(n);
    std::vector<std::uint64_t> lengths(n);
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = targets.items[i];
        if (!is_byte_compatible(item)) return out;
        const ByteView t = metrics::view_of(item);
        if (t.length > kVectorLimit) return out;
        data[i] = t.data;
        lengths[i] = t.length;
        if (t.length > longest) longest = t.length;
    }
    out.assign(n, 0.0);
    jaro_many_driver(q.data, q.length, data.data(), lengths.data(), n, longest, out.data());
    return out;
}

std::vector<double> jaro_winkler_similarities_simd(PyObject* query,
                                                   const TargetSequence& targets,
                                                   std::uint64_t prefix_cap,
                                                   double prefix_weight,
                                                   double prefix_threshold) {
    std::vector<double> out = jaro_similarities_simd(query, targets);
    if (out.empty()) return out;
    const ByteView q = metrics::view_of(query);
    for (std::size_t i = 0; i < targets.size; ++i) {
        const double j = out[i];
        if (prefix_threshold > j) continue;
        const ByteView t = metrics::view_of(targets.items[i]);
        out[i] = winkler_boost(j, common_prefix(q.data, q.length, t.data, t.length, prefix_cap),
                               prefix_weight);
    }
    return out;
}
#endif

namespace {

std::vector<double> jaro_scores(PyObject* query, TargetSequence& targets) {
#if defined(KELVRO_VARNEL)
    std::vector<double> out = jaro_similarities_simd(query, targets);
    if (!out.empty()) return out;
#endif
    return jaro_similarities_impl(query, targets);
}

std::vector<double> jaro_winkler_scores(PyObject* query, TargetSequence& targets,
                                        std::uint64_t prefix_cap, double prefix_weight,
                                        double prefix_threshold) {
#if defined(KELVRO_VARNEL)
    std::vector<double> out = jaro_winkler_similarities_simd(query, targets, prefix_cap,
                                                             prefix_weight, prefix_threshold);
    if (!out.empty()) return out;
#endif
    return jaro_winkler_similarities_impl(query, targets, prefix_cap, prefix_weight,
                                          prefix_threshold);
}

}  // namespace

}  // namespace jaro

static Float64Array jaro_similarities_binding(nb::handle query, nb::handle targets) {
    return to_float64_ndarray(metrics::score_targets(query, targets, jaro::jaro_scores));
}

static Float64Array jaro_winkler_similarities_binding(nb::handle query, nb::handle targets,
                                                      double prefix_weight,
                                                      double prefix_threshold,
                                                      std::uint64_t prefix_cap) {
    return to_float64_ndarray(
        metrics::score_targets(query, targets, [&](PyObject* q, TargetSequence& seq) {
            return jaro::jaro_winkler_scores(q, seq, prefix_cap, prefix_weight,
                                             prefix_threshold);
        }));
}

static nb::list jaro_winkler_top_k_binding(nb::handle query, nb::handle targets,
                                           std::uint64_t k, double prefix_weight,
                                           double prefix_threshold, std::uint64_t prefix_cap) {
    return metrics::top_k_of(query, targets, k, [&](PyObject* q, TargetSequence& seq) {
        return jaro::jaro_winkler_scores(q, seq, prefix_cap, prefix_weight, prefix_threshold);
    });
}

void bind_jaro_similarities(nb::module_& m) {
    reg::def_pair(m, "jaro_similarities", &jaro_similarities_binding, reg::kFloat64Array,
                  nullptr, "targets");
}

void bind_jaro_winkler_similarities(nb::module_& m) {
    reg::def_jaro_winkler(m, "jaro_winkler_similarities", &jaro_winkler_similarities_binding,
                          reg::kFloat64Array, nullptr, "targets");
}

void bind_jaro_top_k(nb::module_& m) {
    reg::def_top_k(m, "jaro_top_k", &metrics::top_k<&jaro::jaro_scores>);
}

void bind_jaro_winkler_top_k(nb::module_& m) {
    const auto sig = reg::render_signature("jaro_winkler_top_k",
                                           {{"query", "object"},
                                            {"targets", "object"},
                                            {"k", "int", "5"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"}},
                                           2, "list");
    reg::define(m, "jaro_winkler_top_k", &jaro_winkler_top_k_binding, sig, nullptr,
                nb::arg("query").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("k") = std::uint64_t(5), nb::arg("prefix_weight") = 0.1,
                nb::arg("prefix_threshold") = 0.7, nb::arg("prefix_cap") = std::uint64_t(4));
}

}  // namespace kelvro
