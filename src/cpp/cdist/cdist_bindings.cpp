// Python entry points cdist, cdist_above_threshold and cdist_top_k of both
// builds: the argument lists, the scorer resolution with each function's
// message, then the build's engine (cdist/engines.hpp).

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>

#include "cdist/engines.hpp"
#include "cdist/scorer_ids.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

// The SIMD engines return their results; the generic ones always raise.
#if defined(KELVRO_VARNEL)
constexpr const char* kEngineReturn = "object";
#else
// Goes only into the rendered signature text; the bindings' C++ return type is nb::object either
// way.
constexpr const char* kEngineReturn = "None";
#endif

// Names are attached to these parameters by position in bind_cdist. Two neighbouring doubles or
// integers swapped on one side only would still compile, so both orders must change together.
nb::object cdist_binding(nb::handle queries, nb::handle targets, nb::handle scorer,
                         nb::handle tqdm, std::uint64_t cpu_count, double prefix_weight,
                         double prefix_threshold, std::uint64_t prefix_cap) {
    // The engine takes a numeric id, never the Python scorer object, so the resolution has to come
    // first.
    const std::int32_t id = resolve_scorer(
        scorer,
        "cdist scorer must be a Scorer enum value or a known kelvro scoring function "
        "(e.g. kelvro.levenshtein_scores).");
    // The handles go on untouched because the engine compares their pointers: the same object
    // passed as queries and targets selects its symmetric mode. Converting or copying either here
    // would lose that.
    return cdist_engine(queries, targets, id, tqdm, cpu_count, prefix_weight, prefix_threshold,
                        prefix_cap);
}

// threshold is the score cut-off and is separate from prefix_threshold, which travels with the
// other prefix parameters.
nb::object cdist_above_threshold_binding(nb::handle queries, nb::handle targets,
                                         nb::handle scorer, double threshold, nb::handle tqdm,
                                         std::uint64_t cpu_count, double prefix_weight,
                                         double prefix_threshold, std::uint64_t prefix_cap) {
    const std::int32_t id = resolve_scorer(
        scorer,
        "cdist_above_threshold scorer must be a normalized Scorer enum value or a known "
        "kelvro scoring function (e.g. kelvro.jaro_similarities).");
    // threshold follows the id here, ahead of tqdm, as in the Python argument list. It and the two
    // prefix doubles share a type, so the compiler would not notice them exchanged.
    return cdist_above_threshold_engine(queries, targets, id, threshold, tqdm, cpu_count,
                                        prefix_weight, prefix_threshold, prefix_cap);
}

nb::object cdist_top_k_binding(nb::handle queries, nb::handle targets, nb::handle scorer,
                               std::uint64_t k, nb::handle tqdm, std::uint64_t cpu_count,
                               bool reject_duplicates, double prefix_weight,
                               double prefix_threshold, std::uint64_t prefix_cap) {
    // Only the message differs from the other two bindings, so that an error names the function
    // the user called.
    const std::int32_t id = resolve_scorer(
        scorer,
        "cdist_top_k scorer must be a normalized Scorer enum value or a known kelvro scoring "
        "function.");
    // k, cpu_count and prefix_cap are all 64-bit integers and reject_duplicates converts silently
    // to a number, so the order of this call needs care when a parameter is added.
    return cdist_top_k_engine(queries, targets, id, k, tqdm, cpu_count, reject_duplicates,
                              prefix_weight, prefix_threshold, prefix_cap);
}

}  // namespace

void bind_cdist(nb::module_& m) {
    // The defaults here are text for the signature, while the nb::arg values below are what a call
    // really receives; a changed default must be changed in both. The 2 matches the two arguments
    // ahead of nb::kw_only().
    const auto sig = reg::render_signature("cdist",
                                           {{"queries", "object"},
                                            {"targets", "object"},
                                            {"scorer", "object"},
                                            {"tqdm", "object", "None"},
                                            {"cpu_count", "int", "1"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"}},
                                           2, kEngineReturn);
    // nanobind rejects None for an annotated argument unless it is marked none(). With the mark, a
    // None scorer reaches resolve_scorer and a None tqdm reaches the engine, which then starts no
    // progress bar.
    reg::define(m, "cdist", &cdist_binding, sig, nullptr, nb::arg("queries").none(),
                nb::arg("targets").none(), nb::kw_only(), nb::arg("scorer").none(),
                nb::arg("tqdm").none() = nb::none(), nb::arg("cpu_count") = std::uint64_t(1),
                nb::arg("prefix_weight") = 0.1, nb::arg("prefix_threshold") = 0.7,
                nb::arg("prefix_cap") = std::uint64_t(4));
}

void bind_cdist_above_threshold(nb::module_& m) {
    // threshold is listed without a default, in step with its bare nb::arg below, so callers must
    // give it by keyword.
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
                                           2, kEngineReturn);
    // threshold lacks none(), so None is refused during argument conversion, before the binding
    // runs. The unsigned cpu_count and prefix_cap likewise refuse negative numbers there.
    reg::define(m, "cdist_above_threshold", &cdist_above_threshold_binding, sig, nullptr,
                nb::arg("queries").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("scorer").none(), nb::arg("threshold"),
                nb::arg("tqdm").none() = nb::none(), nb::arg("cpu_count") = std::uint64_t(1),
                nb::arg("prefix_weight") = 0.1, nb::arg("prefix_threshold") = 0.7,
                nb::arg("prefix_cap") = std::uint64_t(4));
}

void bind_cdist_top_k(nb::module_& m) {
    // The entries keep the parameter order of cdist_top_k_binding, with k directly after scorer
    // and reject_duplicates between cpu_count and the prefix parameters.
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
                                           2, kEngineReturn);
    // k has no default and must be given by keyword; being unsigned it cannot be negative, but 0
    // passes through to the engine. The false for reject_duplicates has to agree with the "False"
    // in the signature text.
    reg::define(m, "cdist_top_k", &cdist_top_k_binding, sig, nullptr,
                nb::arg("queries").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("scorer").none(), nb::arg("k"), nb::arg("tqdm").none() = nb::none(),
                nb::arg("cpu_count") = std::uint64_t(1), nb::arg("reject_duplicates") = false,
                nb::arg("prefix_weight") = 0.1, nb::arg("prefix_threshold") = 0.7,
                nb::arg("prefix_cap") = std::uint64_t(4));
}

}  // namespace kelvro
