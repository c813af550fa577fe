// Two lists or tuples of ints (word ids, say) compared item by item: an
// exact int equals another exactly when their values are equal, so for
// ints that fit 64 bits the values themselves serve as the pair's tokens,
// without the dictionary that numbers the items of any other sequence.
// Reading them runs no Python code.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "metrics/exact_items.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::metrics {

// The items of an exact list or tuple of exact ints of 64 bits at most, as
// their values (two's complement); false at the first item that is not one.
inline bool int_items(PyObject* seq, std::vector<std::uint64_t>& out) {
    if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    PyObject* const* items = PySequence_Fast_ITEMS(seq);
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!exact_int_value(items[i], out[i])) return false;
    return true;
}

// kernel(query values, target values) when both arguments are such
// sequences, with their lengths in `sizes`; true then, false (nothing
// done) otherwise.
template <class R, class Kernel>
bool run_int_tokens(PyObject* query, PyObject* target, Kernel&& kernel, R& result,
                    PairSizes* sizes) {
    std::vector<std::uint64_t> q, t;
    if (!int_items(query, q) || !int_items(target, t)) return false;
    if (sizes) {
        sizes->query = q.size();
        sizes->target = t.size();
    }
    result = kernel(q, t);
    return true;
}

}  // namespace kelvro::metrics
