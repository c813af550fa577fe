// OSA distance between Python arguments: the pair cores shared by the
// bindings, the one-to-many road and the many-to-many engines, and the
// one-to-many cores.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/backend.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::osa {

namespace nb = nanobind;

// Distance of one pair by the byte road or the token road; `sizes` receives
// the sizes a normalised score divides by.
std::uint64_t pair_distance(PyObject* query, PyObject* target,
                            metrics::PairSizes* sizes = nullptr);

// The similarity damerau_levenshtein_normalized_score returns.
double damerau_levenshtein_normalized_score_impl(nb::handle query, nb::handle target);

// One distance (similarity) per target, in target order.
std::vector<std::int64_t> damerau_levenshtein_scores_impl(nb::handle query, nb::handle targets);
std::vector<double> damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                               nb::handle targets);

#if defined(KELVRO_VARNEL)
// Distances of a byte query to n byte targets, two targets per 128-bit
// register for queries of 1..256 bytes, one at a time beyond; the query's
// table is built once per call.  cutoffs: null for none, else one per target, and then
// out[i] = min(distance, cutoffs[i] + 1) when query and target are
// non-empty; an empty target gives m.  Touches no Python object;
// re-entrant.
void osa_many_kernel(const std::uint8_t* query, std::uint64_t m,
                     const std::uint8_t* const* targets, const std::uint64_t* lengths,
                     std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out);
#endif

}  // namespace kelvro::osa
