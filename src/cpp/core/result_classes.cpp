// AlignmentResult and AlignmentPath as Python classes: their reprs, their
// read-only fields, and the garbage-collection hooks of AlignmentResult
// (its rows may hold the caller's items).
#include "core/result_classes.hpp"

#include <nanobind/stl/string.h>

#include <sstream>
#include <utility>

namespace kelvro {

// Prints the spans half-open, as in query=[0, 3), and leaves out the aligned rows, so no __repr__
// of a caller's items runs here.
std::string alignment_result_repr(const AlignmentResult& r) {
    std::ostringstream os;
    os << "AlignmentResult(score=" << r.score << ", query=[" << r.query_start << ", "
       << r.query_end << "), target=[" << r.target_start << ", " << r.target_end
       << "), operations='" << r.operations << "')";
    return os.str();
}

// Shows the cigar where the other repr shows the operations; the operations and the counts are
// left to their attributes.
std::string alignment_path_repr(const AlignmentPath& p) {
    std::ostringstream os;
    os << "AlignmentPath(score=" << p.score << ", query=[" << p.query_start << ", "
       << p.query_end << "), target=[" << p.target_start << ", " << p.target_end
       << "), cigar='" << p.cigar << "')";
    return os.str();
}

namespace {

// AlignmentResult holds two arbitrary Python objects (the aligned rows), so
// it takes part in garbage collection: a cycle through a row is found and
// broken like any other.
int alignment_result_traverse(PyObject* self, visitproc visit, void* arg) {
    // An instance of a heap type holds a reference to its type, which the collector must be told
    // of. This comes before the readiness check because that reference exists even when the record
    // is not constructed.
    Py_VISIT(Py_TYPE(self));
    // The collector can meet an instance whose C++ constructor has not run; its row fields are
    // then raw memory and must not be read.
    if (!nb::inst_ready(self)) return 0;
    const AlignmentResult* r = nb::inst_ptr<AlignmentResult>(self);
    // Py_VISIT skips a null pointer and returns from this function at once when the visitor gives
    // a nonzero result.
    Py_VISIT(r->aligned_query.ptr());
    Py_VISIT(r->aligned_target.ptr());
    return 0;
}

// Drops the rows (they become None, the record stays valid).
int alignment_result_clear(PyObject* self) {
    // Without a constructed record there are no rows to let go of, and exchanging them would
    // release garbage pointers.
    if (!nb::inst_ready(self)) return 0;
    AlignmentResult* r = nb::inst_ptr<AlignmentResult>(self);
    // The old rows move into locals and are released only on return, when both fields already hold
    // None. Releasing a row can run Python code, such as a finalizer, that reads this same record;
    // it then finds None and not a dying object. A second call merely swaps None for None.
    nb::object query = std::exchange(r->aligned_query, nb::none());
    nb::object target = std::exchange(r->aligned_target, nb::none());
    return 0;
}

// The zero entry ends the table.
PyType_Slot alignment_result_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(alignment_result_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(alignment_result_clear)},
    {0, nullptr},
};

}  // namespace

// The init types follow the order of the record's eight-argument constructor. Each default is
// written twice, as a value in nb::arg and as text in nb::sig, so a change to one needs the same
// change in the other. The rows are read through getters that return a new reference, so a row a
// caller has fetched outlives the record.
void bind_alignment_result(nb::module_& m) {
    nb::class_<AlignmentResult>(m, "AlignmentResult", nb::type_slots(alignment_result_slots))
        .def(nb::init<std::int64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                      std::uint64_t, nb::object, nb::object, std::string>(),
             nb::arg("score") = std::int64_t(0), nb::arg("query_start") = std::uint64_t(0),
             nb::arg("query_end") = std::uint64_t(0), nb::arg("target_start") = std::uint64_t(0),
             nb::arg("target_end") = std::uint64_t(0), nb::arg("aligned_query") = nb::none(),
             nb::arg("aligned_target") = nb::none(), nb::arg("operations") = "",
             nb::sig("def __init__(self, score: int = 0, query_start: int = 0, "
                     "query_end: int = 0, target_start: int = 0, target_end: int = 0, "
                     "aligned_query: object = None, aligned_target: object = None, "
                     "operations: str = '') -> None"))
        .def_ro("score", &AlignmentResult::score)
        .def_ro("query_start", &AlignmentResult::query_start)
        .def_ro("query_end", &AlignmentResult::query_end)
        .def_ro("target_start", &AlignmentResult::target_start)
        .def_ro("target_end", &AlignmentResult::target_end)
        .def_prop_ro(
            "aligned_query", [](const AlignmentResult& r) { return r.aligned_query; },
            nb::sig("def aligned_query(self) -> object"))
        .def_prop_ro(
            "aligned_target", [](const AlignmentResult& r) { return r.aligned_target; },
            nb::sig("def aligned_target(self) -> object"))
        .def_ro("operations", &AlignmentResult::operations)
        .def("__repr__", &alignment_result_repr);
}

// No constructor is bound, so instances come from C++ code only. The record holds just numbers and
// strings, so it cannot be part of a reference cycle through its fields and needs no collector
// slots.
void bind_alignment_path(nb::module_& m) {
    nb::class_<AlignmentPath>(m, "AlignmentPath")
        .def_ro("score", &AlignmentPath::score)
        .def_ro("query_start", &AlignmentPath::query_start)
        .def_ro("query_end", &AlignmentPath::query_end)
        .def_ro("target_start", &AlignmentPath::target_start)
        .def_ro("target_end", &AlignmentPath::target_end)
        .def_ro("operations", &AlignmentPath::operations)
        .def_ro("cigar", &AlignmentPath::cigar)
        .def_ro("matches", &AlignmentPath::matches)
        .def_ro("mismatches", &AlignmentPath::mismatches)
        .def_ro("insertions", &AlignmentPath::insertions)
        .def_ro("deletions", &AlignmentPath::deletions)
        .def_ro("aligned_length", &AlignmentPath::aligned_length)
        .def("__repr__", &alignment_path_repr);
}

}  // namespace kelvro
