// Byte snapshots of the matrix engines' inputs and their input checks: the
// 256-byte cap and the equal-length rule of the Hamming scorers.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdio>

#include "cdist/length_bounds.hpp"
#include "cdist/snapshot.hpp"

#if defined(KELVRO_VARNEL)

#include "core/byte_view.hpp"
#include "core/errors.hpp"

namespace kelvro {

namespace {

[[noreturn]] void raise_not_implemented(const char* message) {
    PyErr_SetString(PyExc_NotImplementedError, message);
    throw nb::python_error();
}

template <class... Args>
[[noreturn]] void raise_formatted(PyObject* type, const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    PyErr_SetString(type, text);
    throw nb::python_error();
}

void check_caps(const SequenceSnapshot& s, const char* format) {
    for (std::size_t i = 0; i < s.lengths.size(); ++i)
        if (s.lengths[i] > kSimdLengthCap)
            raise_formatted(PyExc_NotImplementedError, format, i,
                            static_cast<std::size_t>(s.lengths[i]),
                            static_cast<std::size_t>(kSimdLengthCap));
}

// The items of iterator `it` as a new tuple, in one pass; null with the
// error set when the iterator raises.  The count comes from the items
// themselves: no __len__ is asked, so one that lies or raises changes
// nothing.
PyObject* drain_to_tuple(PyObject* it) {
    const nb::object items = nb::steal(PyList_New(0));
    if (!items) return nullptr;
    while (PyObject* item = PyIter_Next(it)) {
        const int appended = PyList_Append(items.ptr(), item);
        Py_DECREF(item);
        if (appended < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return PyList_AsTuple(items.ptr());
}

// Whether the type of `o` makes it not iterable: no __iter__ and no
// sequence protocol, or __iter__ set to None.  (An __iter__ of the caller's
// that raises is the caller's error, not a refusal.)
bool not_iterable_by_type(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    if (PyType_GetSlot(type, Py_tp_iter) == nullptr) return !PySequence_Check(o);
    PyObject* iter = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__iter__");
    if (!iter) {
        PyErr_Clear();
        return false;
    }
    const bool none = iter == Py_None;
    Py_DECREF(iter);
    return none;
}

}  // namespace

bool snapshot(nb::handle seq, SequenceSnapshot& out) {
    PyObject* const o = seq.ptr();
    PyObject* tuple;
    if (PyTuple_CheckExact(o)) {
        tuple = Py_NewRef(o);
    } else if (PyList_CheckExact(o)) {
        tuple = PyList_AsTuple(o);
    } else {
        // Not iterable by its type: refused like an item that is not
        // byte-like.
        if (not_iterable_by_type(o)) return false;
        // What the caller's iteration raises (__iter__, a generator,
        // __next__, __getitem__) is its own error, and propagates as
        // itself.
        const nb::object it = nb::steal(PyObject_GetIter(o));
        if (!it) throw nb::python_error();
        tuple = drain_to_tuple(it.ptr());
    }
    if (!tuple) throw nb::python_error();
    out.tuple = nb::steal(tuple);
    const std::size_t n = static_cast<std::size_t>(PyTuple_GET_SIZE(tuple));
    out.items.resize(n);
    out.data.resize(n);
    out.lengths.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple, i);
        out.items[i] = item;
        ByteView v;
        if (is_bytes(item))
            v = byte_view(item, ByteSource::bytes);
        else if (is_latin1_str(item))
            v = byte_view(item, ByteSource::latin1_str);
        else
            return false;
        out.data[i] = v.data;
        out.lengths[i] = v.length;
    }
    return true;
}

void snapshot_inputs(nb::handle queries, nb::handle targets, bool symmetric, bool hamming,
                     const SnapshotMessages& msg, SequenceSnapshot& q, SequenceSnapshot& t) {
    if (!snapshot(queries, q)) raise_not_implemented(msg.queries_bytes);
    if (symmetric)
        t = q;
    else if (!snapshot(targets, t))
        raise_not_implemented(msg.targets_bytes);
    check_caps(q, msg.query_cap);
    if (!symmetric) check_caps(t, msg.target_cap);
    if (!hamming) return;
    const std::size_t nq = q.lengths.size(), nt = t.lengths.size();
    if (nq == 0 && nt == 0) return;
    const std::uint64_t ref = nq > 0 ? q.lengths[0] : t.lengths[0];
    for (std::size_t i = 1; i < nq; ++i)
        if (q.lengths[i] != ref)
            raise_formatted(PyExc_ValueError, msg.hamming_query, static_cast<std::size_t>(ref),
                            i, static_cast<std::size_t>(q.lengths[i]));
    if (symmetric) return;
    for (std::size_t j = 0; j < nt; ++j)
        if (t.lengths[j] != ref)
            raise_formatted(PyExc_ValueError, msg.hamming_target, static_cast<std::size_t>(ref),
                            j, static_cast<std::size_t>(t.lengths[j]));
}

std::uint64_t total_units(const std::vector<std::uint64_t>& query_lengths,
                          const std::vector<std::uint64_t>& target_lengths, bool symmetric) {
    // A query's pairs sum to max(len_q, 1) times the sum of max(len_t, 1)
    // over its targets (in symmetric mode the ones after it), so the total
    // takes one pass over each side.  The unsigned arithmetic wraps exactly
    // as a pair-by-pair sum would.
    std::uint64_t reach = 0;
    for (const std::uint64_t len : target_lengths) reach += std::max<std::uint64_t>(len, 1);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < query_lengths.size(); ++i) {
        if (symmetric) reach -= std::max<std::uint64_t>(target_lengths[i], 1);
        total += std::max<std::uint64_t>(query_lengths[i], 1) * reach;
    }
    return total;
}

std::vector<std::uint64_t> row_reach(const std::vector<std::uint64_t>& target_lengths,
                                     std::size_t rows, bool symmetric) {
    std::uint64_t reach = 0;
    for (const std::uint64_t len : target_lengths) reach += std::max<std::uint64_t>(len, 1);
    std::vector<std::uint64_t> out(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        if (symmetric) reach -= std::max<std::uint64_t>(target_lengths[r], 1);
        out[r] = reach;
    }
    return out;
}

}  // namespace kelvro

#endif
