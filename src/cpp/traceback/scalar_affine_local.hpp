// Local (Smith-Waterman) score with affine gaps, one scalar cell at a time
// over rolling rows: the road for positive gap-open or gap-extend scores,
// where the striped kernels are not used.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "core/backend.hpp"

namespace kelvro {

// Members per cell width: 8-bit channel tokens (equal tokens = equal
// symbols), the four scores narrowed to the cell type.  Cells wrap; the
// caller's width keeps every finite value in range.
std::int64_t sw_affine_scalar_score_i8(const std::uint8_t* query, std::size_t qlen,
                                       const std::uint8_t* target, std::size_t tlen,
                                       std::int8_t match, std::int8_t mismatch,
                                       std::int8_t gap_open, std::int8_t gap_extend);
std::int64_t sw_affine_scalar_score_i16(const std::uint8_t* query, std::size_t qlen,
                                        const std::uint8_t* target, std::size_t tlen,
                                        std::int16_t match, std::int16_t mismatch,
                                        std::int16_t gap_open, std::int16_t gap_extend);
std::int64_t sw_affine_scalar_score_i32(const std::uint8_t* query, std::size_t qlen,
                                        const std::uint8_t* target, std::size_t tlen,
                                        std::int32_t match, std::int32_t mismatch,
                                        std::int32_t gap_open, std::int32_t gap_extend);
std::int64_t sw_affine_scalar_score_i64(const std::uint8_t* query, std::size_t qlen,
                                        const std::uint8_t* target, std::size_t tlen,
                                        std::int64_t match, std::int64_t mismatch,
                                        std::int64_t gap_open, std::int64_t gap_extend);

#if defined(KELVRO_VARNEL)
// Builds the 8-bit channel pair (validating `width` and the score bound) and
// runs the member of its kernel width.
std::int64_t sw_affine_score_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width);
#endif

}  // namespace kelvro
