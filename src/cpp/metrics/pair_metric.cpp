/*
 * Sets Python errors for the metric roads and folds cut-off arguments into one signed integer.
 */
#include "metrics/pair_metric.hpp"

namespace kelvro::metrics {

void raise_runtime_error(const char* message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    // The exception captures the pending Python error, so that must be set first.
    throw nb::python_error();
}

std::int64_t convert_cutoff(nb::handle score_cutoff) {
    if (score_cutoff.is_none()) return -1;
    const std::int64_t value = nb::cast<std::int64_t>(score_cutoff);
    // -7 becomes -1, while 0 stays a real cut-off.
    return value < 0 ? -1 : value;
}

}  // namespace kelvro::metrics
