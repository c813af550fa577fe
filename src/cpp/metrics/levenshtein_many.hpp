// Levenshtein distance of one query against many targets: the cores shared
// by the *_scores / *_top_k functions and the many-to-many engines, and (in
// _varnel) the two-lane vector kernel over byte strings.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/backend.hpp"
#include "core/checkpoint.hpp"

namespace kelvro::levenshtein {

namespace nb = nanobind;

// One distance per target, in target order; cutoff -1 = none.
std::vector<std::int64_t> levenshtein_scores_impl(nb::handle query, nb::handle targets,
                                                  std::int64_t cutoff);
std::vector<double> levenshtein_normalized_scores_impl(nb::handle query, nb::handle targets,
                                                       std::int64_t cutoff);

#if defined(KELVRO_VARNEL)
// Distances of a byte query of any length to n byte targets, two targets per
// 128-bit register up to 256 query bytes, one at a time beyond; the query's
// table is built once per call.  cutoffs: null for none, else n per-target cut-offs
// (negative entries mean none).  Touches no Python object.  A target that
// runs alone reaches the checkpoint (when given) within the pair.
void levenshtein_many_kernel(const std::uint8_t* query, std::uint64_t m,
                             const std::uint8_t* const* targets, const std::uint64_t* lengths,
                             std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out,
                             Checkpoint* checkpoint = nullptr);
#endif

}  // namespace kelvro::levenshtein
