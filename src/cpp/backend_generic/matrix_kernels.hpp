// Scalar substitution-matrix score kernels of the generic backend.  The
// score of query index q against target index t is the signed byte
// matrix[q * stride + t]; every index is below `stride` (checked by the
// callers).  Query positions are the rows (outer loop), target positions the
// columns; one rolling row of cells.
//
// Linear gaps: cells of the width chosen from the score bound (two's
// complement, never wrapping under that bound).  The local kernel lets a gap
// start at the matrix edge.  Affine gaps: the one affine recurrence over
// 64-bit cells (the callers refuse a score bound that reaches 2^63).
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend_generic/linear_kernels.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::backend_generic {

// A long pair reaches the checkpoint (when given) within the pair.
template <class Cell>
std::int64_t matrix_local_linear_kernel(const std::uint8_t* query, std::size_t m,
                                        const std::uint8_t* target, std::size_t n,
                                        const std::int8_t* matrix, std::size_t stride, Cell gap,
                                        Checkpoint* checkpoint = nullptr) {
    return local_linear_rows<Cell>(m, n, gap, matrix_rows<Cell>(query, target, matrix, stride),
                                   checkpoint);
}

template <class Cell>
std::int64_t matrix_global_linear_kernel(const std::uint8_t* query, std::size_t m,
                                         const std::uint8_t* target, std::size_t n,
                                         const std::int8_t* matrix, std::size_t stride, Cell gap,
                                         Checkpoint* checkpoint = nullptr) {
    return global_linear_rows<Cell>(m, n, gap, matrix_rows<Cell>(query, target, matrix, stride),
                                    checkpoint);
}

inline std::int64_t matrix_local_affine_score_generic(const std::uint8_t* q, std::size_t m,
                                                      const std::uint8_t* t, std::size_t n,
                                                      const std::int8_t* matrix,
                                                      std::size_t stride, std::int64_t open,
                                                      std::int64_t extend,
                                                      Checkpoint* checkpoint = nullptr) {
    return affine_dp::score_rows<true>(m, n, open, extend,
                                       matrix_rows<std::int64_t>(q, t, matrix, stride),
                                       checkpoint);
}

inline std::int64_t matrix_global_affine_score_generic(const std::uint8_t* q, std::size_t m,
                                                       const std::uint8_t* t, std::size_t n,
                                                       const std::int8_t* matrix,
                                                       std::size_t stride, std::int64_t open,
                                                       std::int64_t extend,
                                                       Checkpoint* checkpoint = nullptr) {
    return affine_dp::score_rows<false>(m, n, open, extend,
                                        matrix_rows<std::int64_t>(q, t, matrix, stride),
                                        checkpoint);
}

}  // namespace kelvro::backend_generic
