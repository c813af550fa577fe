// Local (Smith-Waterman) score with affine gaps, one scalar cell at a time
// over rolling rows: the road of _varnel for positive gap-open or gap-extend
// scores, where the striped kernels are not used.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/backend.hpp"

namespace kelvro {

#if defined(KELVRO_VARNEL)
// Builds the 8-bit channel pair (validating `width` and the score bound) and
// runs the one affine recurrence at its kernel width: equal tokens are equal
// symbols, the four scores narrowed to the cell type, which holds every
// finite value under the pair's bound.
std::int64_t sw_affine_score_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width);
#endif

}  // namespace kelvro
