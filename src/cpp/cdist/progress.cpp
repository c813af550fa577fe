// The caller's progress object: made by factory(total=...), then update(n)
// per finished row and close() at the end.

#include <Python.h>
#include <nanobind/nanobind.h>

#include "cdist/progress.hpp"
#include "core/calling_thread.hpp"

namespace kelvro {

void ProgressBar::start(nb::handle factory, std::uint64_t total) {
    // With None as the factory, active stays false, so update and close do nothing.
    if (factory.is_none()) return;
    nb::object result = factory(nb::arg("total") = total);
    // A factory may itself return None; the bar then counts as inactive and no method is looked up
    // on it.
    active = !result.is_none();
    bar = std::move(result);
}

void ProgressBar::update(std::uint64_t units) const {
    if (active && units != 0) call_update(bar.ptr(), units);
}

void call_update(PyObject* bar, std::uint64_t units) {
    // The "K" format reads an unsigned long long from the variadic arguments, hence the explicit
    // cast.
    PyObject* result =
        PyObject_CallMethod(bar, "update", "K", static_cast<unsigned long long>(units));
    if (!result) throw nb::python_error();
    Py_DECREF(result);
}

void call_close(PyObject* bar, bool quiet) {
    // The failure leaves the lambda as a flag and is raised after run_or_park returns; Python's
    // error indicator stays set until python_error picks it up.
    bool failed = false;
    auto nothing_left = []() noexcept {};
    run_or_park(
        [&] {
            PyObject* result = PyObject_CallMethod(bar, "close", nullptr);
            if (result) Py_DECREF(result);
            else if (quiet) PyErr_Clear();
            else failed = true;
        },
        nothing_left);
    if (failed) throw nb::python_error();
}

void ProgressBar::close() const {
    if (active) call_close(bar.ptr(), false);
}

}  // namespace kelvro
