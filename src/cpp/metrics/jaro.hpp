// Jaro and Jaro-Winkler similarity of one pair: the cores shared by the
// Python functions, the one-to-many forms and the many-to-many engines.
#pragma once

#include <Python.h>

#include <cstdint>

namespace kelvro::jaro {

// Byte road when both are byte-like, else the token road.
double jaro_similarity_impl(PyObject* query, PyObject* target);
// The Winkler rule over the Jaro value; the prefix is computed only when
// the boost applies (threshold not greater than the Jaro value).
double jaro_winkler_similarity_impl(PyObject* query, PyObject* target, double prefix_weight,
                                    double prefix_threshold, std::uint64_t prefix_cap);

}  // namespace kelvro::jaro
