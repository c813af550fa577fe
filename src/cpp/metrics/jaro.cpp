// jaro_similarity and jaro_winkler_similarity.

#include "metrics/jaro.hpp"

#include "core/signature.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace jaro {

double jaro_similarity_impl(PyObject* query, PyObject* target) {
    return metrics::run_pair_metric(
        query, target, kMismatchMessage,
        [](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t, std::uint64_t n) {
            return m <= 64 && n <= 64 ? jaro_single_word(q, m, t, n) : jaro_bytes(q, m, t, n);
        },
        [](const auto& q, const auto& t) {
            return metrics::width_cell<&jaro_similarity_u8, &jaro_similarity_u16,
                                       &jaro_similarity_u32, &jaro_similarity_u64, double>(q, t);
        });
}

std::uint64_t common_prefix_length_impl(PyObject* query, PyObject* target,
                                        std::uint64_t prefix_cap) {
    return metrics::run_pair_metric(
        query, target, kMismatchMessage,
        [prefix_cap](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
                     std::uint64_t n) { return common_prefix(q, m, t, n, prefix_cap); },
        [prefix_cap](const auto& q, const auto& t) {
            return metrics::width_cell<&common_prefix_length_u8, &common_prefix_length_u16,
                                       &common_prefix_length_u32, &common_prefix_length_u64>(
                q, t, prefix_cap);
        });
}

// Both arguments are read twice (the Jaro value, then the prefix): a one-shot
// iterator is read once into a list first.
double jaro_winkler_similarity_impl(PyObject* query, PyObject* target, double prefix_weight,
                                    double prefix_threshold, std::uint64_t prefix_cap) {
    const nb::object q = materialise_query(query);
    const nb::object t = materialise_query(target);
    const double j = jaro_similarity_impl(q.ptr(), t.ptr());
    if (prefix_threshold > j) return j;
    return winkler_boost(j, common_prefix_length_impl(q.ptr(), t.ptr(), prefix_cap),
                         prefix_weight);
}

}  // namespace jaro

static double jaro_similarity_binding(nb::handle query, nb::handle target) {
    return jaro::jaro_similarity_impl(query.ptr(), target.ptr());
}

static double jaro_winkler_similarity_binding(nb::handle query, nb::handle target,
                                              double prefix_weight, double prefix_threshold,
                                              std::uint64_t prefix_cap) {
    return jaro::jaro_winkler_similarity_impl(query.ptr(), target.ptr(), prefix_weight,
                                              prefix_threshold, prefix_cap);
}

void bind_jaro_similarity(nb::module_& m) {
    reg::def_pair(m, "jaro_similarity", &jaro_similarity_binding, "float",
                  "Jaro similarity in [0, 1] (1 = identical, 0 = no matches in window).");
}

void bind_jaro_winkler_similarity(nb::module_& m) {
    reg::def_jaro_winkler(
        m, "jaro_winkler_similarity", &jaro_winkler_similarity_binding, "float",
        "Jaro-Winkler similarity in [0, 1].\n\n"
        "``L * prefix_weight * (1 - jaro)`` is added to the base Jaro score when\n"
        "the base score is at least ``prefix_threshold``, where ``L`` is the\n"
        "common-prefix length capped at ``prefix_cap`` characters.");
}

}  // namespace kelvro
