// What both modules' alignment-score entry points share: the owned target
// sequence of a *_scores / *_top_k call and the registration of
// smith_waterman_top_k.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>

#include "core/signature.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace nb = nanobind;

// `targets` read once into an owned sequence; a single str or bytes is
// refused first.
inline TargetSequence owned_alignment_targets(nb::handle targets) {
    refuse_single_text_targets(targets);
    return materialise_targets(targets);
}

// smith_waterman_top_k(query, targets, *, k, match_score, mismatch_score,
// gap_score, gap_open_score, gap_extend_score, width) -> list, bound to fn.
template <class F>
void def_smith_waterman_top_k(nb::module_& m, F&& fn) {
    const char* name = "smith_waterman_top_k";
    auto sig = reg::render_signature(name,
                                     {{"query", "object"},
                                      {"targets", "object"},
                                      {"k", "int", "5"},
                                      {"match_score", "int", "2"},
                                      {"mismatch_score", "int", "-1"},
                                      {"gap_score", "int", "-1"},
                                      {"gap_open_score", "object", "None"},
                                      {"gap_extend_score", "object", "None"},
                                      {"width", "object", "None"}},
                                     2, "list");
    reg::define(m, name, std::forward<F>(fn), sig, nullptr, nb::arg("query").none(),
                nb::arg("targets").none(), nb::kw_only(), nb::arg("k") = std::uint64_t(5),
                nb::arg("match_score") = std::int64_t(2),
                nb::arg("mismatch_score") = std::int64_t(-1),
                nb::arg("gap_score") = std::int64_t(-1),
                nb::arg("gap_open_score").none() = nb::none(),
                nb::arg("gap_extend_score").none() = nb::none(),
                nb::arg("width").none() = nb::none());
}

}  // namespace kelvro
