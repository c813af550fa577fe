// Levenshtein distance between Python arguments: the pair cores that the
// bindings, the one-to-many road and the many-to-many engines share.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>

#include "metrics/exact_items.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::levenshtein {

namespace nb = nanobind;

inline constexpr const char* kMismatchMessage =
    "levenshtein: mismatched token widths from preprocess";

// An item as a 32-bit unit, value + 2^31, where it is an exact int in
// [-2^31, 2^31) (equal units: equal values); false for any other item.
// Runs no Python code.
inline bool int_unit(PyObject* item, std::uint32_t& unit) {
    std::uint64_t value;
    if (!metrics::exact_int_value(item, value)) return false;
    value += std::uint64_t(1) << 31;
    if (value >> 32) return false;
    unit = static_cast<std::uint32_t>(value);
    return true;
}

// The items of an exact list or tuple as int_unit units; false at the
// first item that has none.
inline bool int_units(PyObject* seq, std::uint32_t* units) {
    PyObject* const* items = PySequence_Fast_ITEMS(seq);
    const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(seq));
    for (std::uint64_t i = 0; i < n; ++i)
        if (!int_unit(items[i], units[i])) return false;
    return true;
}

inline bool exact_list_or_tuple(PyObject* o) {
    return PyList_CheckExact(o) || PyTuple_CheckExact(o);
}

// Distance of one pair by the byte road or the token road; cutoff -1 = none.
// `sizes` receives the sizes a normalised score divides by.
std::uint64_t pair_distance(PyObject* query, PyObject* target, std::int64_t cutoff,
                            metrics::PairSizes* sizes = nullptr);

// The similarity levenshtein_normalized_score returns.
double levenshtein_normalized_score_impl(nb::handle query, nb::handle target,
                                         std::int64_t cutoff);

}  // namespace kelvro::levenshtein
