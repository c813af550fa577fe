// jaro_similarity and jaro_winkler_similarity.

#include "metrics/jaro.hpp"

#include "core/signature.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_table_kernels.hpp"
#include "metrics/pair_ids.hpp"
#include "metrics/short_str_pair.hpp"

namespace kelvro {

namespace jaro {

namespace {

// The Jaro value of two byte strings (or strings of byte ids).
const auto jaro_of_bytes = [](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
                              std::uint64_t n) {
    return m <= 64 && n <= 64 ? jaro_single_word(q, m, t, n) : jaro_bytes(q, m, t, n);
};

// The Jaro value of a pair as with_pair_symbols gives it.
template <class A, class B>
double jaro_in_place(const A* q, std::uint64_t m, const B* t, std::uint64_t n) {
    if constexpr (sizeof(A) == 1 && sizeof(B) == 1) {
        return jaro_of_bytes(q, m, t, n);
    } else {
        if constexpr (std::is_same_v<A, B>) {
            // 32-bit ids (more than 255 symbols on the numbering side).
            if (m > 64) return jaro_flags(q, m, t, n);
        }
        // The query's one-word table as the trimmed roads of OSA and Indel
        // choose it.
        return metrics::run_short_side(
            q, m, t, n, [](const auto& masks, const A* a, std::uint64_t na, const B* b,
                           std::uint64_t nb) { return jaro_one_word(masks, a, na, b, nb); });
    }
}

// The Jaro cell of the token-width table.
const auto jaro_cell = [](const auto& q, const auto& t) {
    return metrics::width_cell<&jaro_similarity_u8, &jaro_similarity_u16, &jaro_similarity_u32,
                               &jaro_similarity_u64, double>(q, t);
};

}  // namespace

double jaro_similarity_impl(PyObject* query, PyObject* target) {
    double result;
    if (metrics::with_pair_symbols<true>(
            query, target,
            [](const auto* q, std::uint64_t m, const auto* t, std::uint64_t n) {
                return jaro_in_place(q, m, t, n);
            },
            result, nullptr))
        return result;
    return metrics::run_token_road(query, target, kMismatchMessage, jaro_cell);
}

// The Jaro value and the prefix come from one reading of the pair: in place
// (bytes, code units or ids), else from one tokenisation.
double jaro_winkler_similarity_impl(PyObject* query, PyObject* target, double prefix_weight,
                                    double prefix_threshold, std::uint64_t prefix_cap) {
    const auto winkler = [&](double j, auto&& prefix) {
        return prefix_threshold > j ? j : winkler_boost(j, prefix(), prefix_weight);
    };
    double result;
    if (metrics::with_pair_symbols<true>(
            query, target,
            [&](const auto* q, std::uint64_t m, const auto* t, std::uint64_t n) {
                return winkler(jaro_in_place(q, m, t, n),
                               [&] { return common_prefix(q, m, t, n, prefix_cap); });
            },
            result, nullptr))
        return result;
    // The road above did not take the pair: the token road, for both.
    return metrics::run_token_road(
        query, target, kMismatchMessage, [&](const auto& q, const auto& t) -> double {
            return winkler(jaro_cell(q, t), [&] {
                return metrics::width_cell<&common_prefix_length_u8, &common_prefix_length_u16,
                                           &common_prefix_length_u32, &common_prefix_length_u64>(
                    q, t, prefix_cap);
            });
        });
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
