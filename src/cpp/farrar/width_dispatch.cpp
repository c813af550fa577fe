/*
 * Raises a Python RuntimeError by throwing a C++ exception, under KELVRO_VARNEL only.
 */
#include "farrar/farrar_kernels.hpp"

#if defined(KELVRO_VARNEL)

namespace kelvro {

void raise_unsupported_width(const char* message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw nb::python_error();
}

}  // namespace kelvro

#endif
