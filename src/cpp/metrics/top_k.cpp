// The helpers every one-to-many and top-k entry point shares: the k best
// scores kept in a heap of k entries and returned as (target, score, index)
// tuples, and the reading of `query` and `targets` once into objects of the
// call's own (tuples, one-shot iterators materialised) before any Python
// code of the caller's can run.
#include "metrics/top_k.hpp"

#include <algorithm>

#include "core/byte_view.hpp"
#include "core/errors.hpp"

namespace kelvro {

namespace {

// The overload picks the Python type, int for an integer score and float for a double. The result
// is a new reference, or null with a Python error set, which append_entry checks for.
PyObject* score_object(std::int64_t s) { return PyLong_FromLongLong(s); }
PyObject* score_object(double s) { return PyFloat_FromDouble(s); }

// Takes over the reference to `score` and releases it on every path, while `target` stays borrowed
// from the caller. A null `score` means its conversion failed.
void append_entry(nb::list& out, PyObject* target, PyObject* score, std::uint64_t index) {
    if (!score) throw nb::python_error();
    PyObject* idx = PyLong_FromUnsignedLongLong(index);
    if (!idx) {
        Py_DECREF(score);
        throw nb::python_error();
    }
    Py_INCREF(target);
    PyObject* tuple = PyTuple_Pack(3, target, score, idx);
    // PyTuple_Pack took references of its own, so the ones held here are dropped whether or not it
    // succeeded.
    Py_DECREF(target);
    Py_DECREF(score);
    Py_DECREF(idx);
    if (!tuple) throw nb::python_error();
    const int rc = PyList_Append(out.ptr(), tuple);
    Py_DECREF(tuple);
    if (rc != 0) throw nb::python_error();
}

// Keeps the k best scores in one pass, holding indices rather than Python objects, so reference
// counts are touched only for the entries returned.
template <class Score>
nb::list select_top_k(PyObject* const* targets, const std::vector<Score>& scores,
                      std::uint64_t k, TopKOrder order) {
    nb::list out;
    const std::uint64_t n = scores.size();
    const std::uint64_t kk = std::min(k, n);
    if (kk == 0) return out;
    if (k >= n) {
        for (std::uint64_t i = 0; i < n; ++i)
            append_entry(out, targets[i], score_object(scores[i]), i);
        return out;
    }
    using Entry = TopKEntry<Score>;
    std::vector<Entry> heap(kk);
    for (std::uint64_t i = 0; i < kk; ++i) heap[i] = Entry{scores[i], i};
    // Both orders share this loop: `worse_first` keeps the worst kept score at the front, and
    // `better` tests a newcomer against it. With k = 2 and distances 5, 1, 3 the heap starts as 5,
    // 1; 3 beats 5 and replaces it, and the list comes out as 3, 1.
    auto run = [&](auto worse_first, auto better) {
        std::make_heap(heap.begin(), heap.end(), worse_first);
        for (std::uint64_t i = kk; i < n; ++i) {
            // The comparison is strict, so a score equal to the worst kept one does not displace
            // it.
            if (!better(scores[i], heap.front().score)) continue;
            std::pop_heap(heap.begin(), heap.end(), worse_first);
            heap.back() = Entry{scores[i], i};
            std::push_heap(heap.begin(), heap.end(), worse_first);
        }
    };
    if (order == TopKOrder::lower_is_better)
        run([](const Entry& a, const Entry& b) { return a.score < b.score; },
            [](Score a, Score b) { return a < b; });
    else
        run([](const Entry& a, const Entry& b) { return a.score > b.score; },
            [](Score a, Score b) { return a > b; });
    // Only the first entry has a guaranteed place; the rest are in heap order, not sorted.
    for (const Entry& e : heap)
        append_entry(out, targets[e.index], score_object(e.score), e.index);
    return out;
}

}  // namespace

nb::list select_top_k_i64(PyObject* const* targets, const std::vector<std::int64_t>& scores,
                          std::uint64_t k, TopKOrder order) {
    return select_top_k(targets, scores, k, order);
}

nb::list select_top_k_f64(PyObject* const* targets, const std::vector<double>& scores,
                          std::uint64_t k, TopKOrder order) {
    return select_top_k(targets, scores, k, order);
}

nb::object owned_tuple(nb::handle sequence, const char* message) {
    PyObject* seq = sequence.ptr();
    // Exact types only: a subclass may define its own __iter__, so it is read through the iterator
    // below.
    if (PyTuple_CheckExact(seq)) return nb::borrow(sequence);
    PyObject* tuple;
    if (PyList_CheckExact(seq)) {
        tuple = PyList_AsTuple(seq);
    } else {
        PyObject* it = PyObject_GetIter(seq);
        if (!it) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) raise_type_error(message);
            throw nb::python_error();
        }
        // Getting the iterator and draining it are separate steps, so a TypeError raised by an
        // item's production is not mistaken for a `sequence` that cannot be iterated.
        tuple = PySequence_Tuple(it);
        Py_DECREF(it);
    }
    if (!tuple) throw nb::python_error();
    return nb::steal(tuple);
}

namespace {

// A new tuple of the items, each one-shot iterator replaced by the list of
// what it yields.  Reading an iterator runs Python code; the items are read
// from the tuple `seq` already owns, which that code cannot change.
void materialise_iterator_items(TargetSequence& seq) {
    bool any = false;
    for (std::size_t i = 0; i < seq.size && !any; ++i) any = is_one_shot_iterator(seq.items[i]);
    if (!any) return;
    // `fresh` owns the tuple while it is being filled, so a throw part way releases the entries
    // already stored.
    nb::object fresh = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(seq.size)));
    if (!fresh.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* item = seq.items[i];
        PyObject* entry;
        if (is_one_shot_iterator(item)) {
            entry = PySequence_List(item);
            if (!entry) throw nb::python_error();
        } else {
            entry = Py_NewRef(item);
        }
        // PyTuple_SET_ITEM steals the reference, which is why an item carried over unchanged needs
        // a new one above.
        PyTuple_SET_ITEM(fresh.ptr(), static_cast<Py_ssize_t>(i), entry);
    }
    // The move hands over the pointer and leaves the tuple where it is, so `items` stays valid;
    // the assignment then releases the old tuple.
    seq.items = &PyTuple_GET_ITEM(fresh.ptr(), 0);
    seq.sequence = std::move(fresh);
}

}  // namespace

TargetSequence materialise_targets(nb::handle targets) {
    nb::object tuple = owned_tuple(targets, kTargetsSequenceMessage);
    TargetSequence out;
    out.items = &PyTuple_GET_ITEM(tuple.ptr(), 0);
    out.size = static_cast<std::size_t>(PyTuple_GET_SIZE(tuple.ptr()));
    out.sequence = std::move(tuple);
    materialise_iterator_items(out);
    return out;
}

std::uint64_t object_length(PyObject* object) {
    const Py_ssize_t n = PyObject_Length(object);
    if (n < 0) throw nb::python_error();
    return static_cast<std::uint64_t>(n);
}

// The first three cases read the stored size directly and run no Python code; object_length may
// call a __len__ written in Python.
std::uint64_t metric_size(PyObject* object) {
    if (PyBytes_Check(object)) return static_cast<std::uint64_t>(PyBytes_GET_SIZE(object));
    if (PyUnicode_Check(object)) return static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(object));
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object))
        return static_cast<std::uint64_t>(Py_SIZE(object));
    return object_length(object);
}

// The views point into the items' own storage, so `out` is usable only while `seq` keeps those
// items alive.
bool gather_byte_targets(const TargetSequence& seq, ByteTargets& out) {
    out.data.assign(seq.size, nullptr);
    out.lengths.assign(seq.size, 0);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* item = seq.items[i];
        if (!is_byte_compatible(item)) {
            out.data.clear();
            out.lengths.clear();
            return false;
        }
        const ByteView t =
            byte_view(item, is_bytes(item) ? ByteSource::bytes : ByteSource::latin1_str);
        out.data[i] = t.data;
        out.lengths[i] = t.length;
    }
    return true;
}

// Both types are iterable, so without this check "abc" would be taken as three targets.
void refuse_single_text_targets(nb::handle targets) {
    if (PyUnicode_Check(targets.ptr()) || PyBytes_Check(targets.ptr()))
        raise_type_error(
            "targets must be an iterable of target sequences, not a single str/bytes");
}

bool is_one_shot_iterator(PyObject* object) {
    return !PyBytes_Check(object) && !PyUnicode_Check(object) && !PyObject_CheckBuffer(object) &&
           PyIter_Check(object);
}

nb::object materialise_query(nb::handle query) {
    PyObject* q = query.ptr();
    if (PyBytes_Check(q) || PyUnicode_Check(q) || PyObject_CheckBuffer(q) ||
        PyTuple_CheckExact(q))
        return nb::borrow(query);
    PyObject* it = PyObject_GetIter(q);
    if (!it) {
        // Not iterable: the pair road refuses it with its own message.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        // Returning normally with an exception still set would make the interpreter report a
        // SystemError, so it is cleared first.
        PyErr_Clear();
        return nb::borrow(query);
    }
    PyObject* tuple = PySequence_Tuple(it);
    Py_DECREF(it);
    if (!tuple) throw nb::python_error();
    return nb::steal(tuple);
}

}  // namespace kelvro
