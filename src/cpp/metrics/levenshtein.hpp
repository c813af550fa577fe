// Levenshtein distance between Python arguments: the pair cores that the
// bindings, the one-to-many road and the many-to-many engines share.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>

#include "metrics/pair_metric.hpp"

namespace kelvro::levenshtein {

namespace nb = nanobind;

inline constexpr const char* kMismatchMessage =
    "levenshtein: mismatched token widths from preprocess";

// Distance of one pair by the byte road or the token road; cutoff -1 = none.
// `sizes` receives the sizes a normalised score divides by.
std::uint64_t pair_distance(PyObject* query, PyObject* target, std::int64_t cutoff,
                            metrics::PairSizes* sizes = nullptr);

// The similarity levenshtein_normalized_score returns.
double levenshtein_normalized_score_impl(nb::handle query, nb::handle target,
                                         std::int64_t cutoff);

}  // namespace kelvro::levenshtein
