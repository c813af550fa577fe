// The matrix engines of the generic build: the entry points
// (cdist/cdist_bindings.cpp) resolve the scorer as in the SIMD build,
// and the engine ends the call in NotImplementedError.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>

#include "cdist/engines.hpp"

#if defined(KELVRO_GENERIC)

namespace kelvro {

namespace {

[[noreturn]] void not_implemented(const char* name) {
    PyErr_Format(PyExc_NotImplementedError,
                 "%s is not implemented for this backend; use a SIMD-capable backend (any "
                 "non-generic).",
                 name);
    throw nb::python_error();
}

}  // namespace

nb::object cdist_engine(nb::handle, nb::handle, std::int32_t, nb::handle, std::uint64_t, double,
                        double, std::uint64_t) {
    not_implemented("cdist");
}

nb::object cdist_above_threshold_engine(nb::handle, nb::handle, std::int32_t, double, nb::handle,
                                        std::uint64_t, double, double, std::uint64_t) {
    not_implemented("cdist_above_threshold");
}

nb::object cdist_top_k_engine(nb::handle, nb::handle, std::int32_t, std::uint64_t, nb::handle,
                              std::uint64_t, bool, double, double, std::uint64_t) {
    not_implemented("cdist_top_k");
}

}  // namespace kelvro

#endif
