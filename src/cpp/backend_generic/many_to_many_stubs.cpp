// The matrix engines of the generic build: same arguments as the threaded
// engines, the scorer is resolved, and the call ends in NotImplementedError.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>

#include "cdist_runtime.hpp"

#if defined(KELVRO_GENERIC)

#include "core/signature.hpp"

namespace kelvro::backend_generic {

namespace {

[[noreturn]] void not_implemented(const char* message) {
    PyErr_SetString(PyExc_NotImplementedError, message);
    throw nb::python_error();
}

void cdist_stub(nb::handle, nb::handle, nb::handle scorer, nb::handle, std::uint64_t, double,
                double, std::uint64_t) {
    resolve_scorer(scorer,
                   "cdist scorer must be a Scorer enum value or a known kelvro scoring function "
                   "(e.g. kelvro.levenshtein_scores).");
    not_implemented(
        "cdist is not implemented for this backend; use a SIMD-capable backend (any "
        "non-generic).");
}

void cdist_above_threshold_stub(nb::handle, nb::handle, nb::handle scorer, double, nb::handle,
                                std::uint64_t, double, double, std::uint64_t) {
    resolve_scorer(scorer,
                   "cdist_above_threshold scorer must be a normalized Scorer enum value or a "
                   "known kelvro scoring function (e.g. kelvro.jaro_similarities).");
    not_implemented(
        "cdist_above_threshold is not implemented for this backend; use a SIMD-capable "
        "backend (any non-generic).");
}

void cdist_top_k_stub(nb::handle, nb::handle, nb::handle scorer, std::uint64_t, nb::handle,
                      std::uint64_t, bool, double, double, std::uint64_t) {
    resolve_scorer(scorer,
                   "cdist_top_k scorer must be a normalized Scorer enum value or a known kelvro "
                   "scoring function.");
    not_implemented(
        "cdist_top_k is not implemented for this backend; use a SIMD-capable backend (any "
        "non-generic).");
}

}  // namespace

}  // namespace kelvro::backend_generic

namespace kelvro {

void bind_cdist(nb::module_& m) {
    const auto sig = reg::render_signature("cdist",
                                           {{"queries", "object"},
                                            {"targets", "object"},
                                            {"scorer", "object"},
                                            {"tqdm", "object", "None"},
                                            {"cpu_count", "int", "1"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"}},
                                           2, "None");
    reg::define(m, "cdist", &backend_generic::cdist_stub, sig, nullptr,
                nb::arg("queries").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("scorer").none(), nb::arg("tqdm").none() = nb::none(),
                nb::arg("cpu_count") = std::uint64_t(1), nb::arg("prefix_weight") = 0.1,
                nb::arg("prefix_threshold") = 0.7, nb::arg("prefix_cap") = std::uint64_t(4));
}

void bind_cdist_above_threshold(nb::module_& m) {
    const auto sig = reg::render_signature("cdist_above_threshold",
                                           {{"queries", "object"},
                                            {"targets", "object"},
                                            {"scorer", "object"},
                                            {"threshold", "float"},
                                            {"tqdm", "object", "None"},
                                            {"cpu_count", "int", "1"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"}},
                                           2, "None");
    reg::define(m, "cdist_above_threshold", &backend_generic::cdist_above_threshold_stub, sig,
                nullptr, nb::arg("queries").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("scorer").none(), nb::arg("threshold"),
                nb::arg("tqdm").none() = nb::none(), nb::arg("cpu_count") = std::uint64_t(1),
                nb::arg("prefix_weight") = 0.1, nb::arg("prefix_threshold") = 0.7,
                nb::arg("prefix_cap") = std::uint64_t(4));
}

void bind_cdist_top_k(nb::module_& m) {
    const auto sig = reg::render_signature("cdist_top_k",
                                           {{"queries", "object"},
                                            {"targets", "object"},
                                            {"scorer", "object"},
                                            {"k", "int"},
                                            {"tqdm", "object", "None"},
                                            {"cpu_count", "int", "1"},
                                            {"reject_duplicates", "bool", "False"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"}},
                                           2, "None");
    reg::define(m, "cdist_top_k", &backend_generic::cdist_top_k_stub, sig, nullptr,
                nb::arg("queries").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("scorer").none(), nb::arg("k"), nb::arg("tqdm").none() = nb::none(),
                nb::arg("cpu_count") = std::uint64_t(1), nb::arg("reject_duplicates") = false,
                nb::arg("prefix_weight") = 0.1, nb::arg("prefix_threshold") = 0.7,
                nb::arg("prefix_cap") = std::uint64_t(4));
}

}  // namespace kelvro

#endif
