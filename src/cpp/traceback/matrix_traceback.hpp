// Full-matrix tracebacks under a substitution matrix: local and global, with a
// linear gap or affine gaps.  Plain 64-bit scalar code, the same in both
// builds.
//
// The matrix is `stride` x `stride` signed bytes, row-major; query index q
// against target index t scores matrix[q * stride + t].  Every index must be
// below `stride` (the entry points check it before calling in here).  A
// diagonal step is '=' when the two indices are equal and 'X' otherwise,
// whatever the matrix says.  The checkpoint (when given) is reached between
// blocks of rows of a long fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/checkpoint.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

// Score, half-open spans and operations (start to end) of one traceback.
using MatrixTraceResult = TracePath;

MatrixTraceResult matrix_local_traceback(const std::uint8_t* query, std::size_t qlen,
                                         const std::uint8_t* target, std::size_t tlen,
                                         std::int64_t gap, const std::int8_t* matrix,
                                         std::uint64_t stride, Checkpoint* checkpoint);

MatrixTraceResult matrix_global_traceback(const std::uint8_t* query, std::size_t qlen,
                                          const std::uint8_t* target, std::size_t tlen,
                                          std::int64_t gap, const std::int8_t* matrix,
                                          std::uint64_t stride, Checkpoint* checkpoint);

MatrixTraceResult matrix_local_affine_traceback(const std::uint8_t* query, std::size_t qlen,
                                                const std::uint8_t* target, std::size_t tlen,
                                                std::int64_t gap_open, const std::int8_t* matrix,
                                                std::uint64_t stride, std::int64_t gap_extend,
                                                Checkpoint* checkpoint);

MatrixTraceResult matrix_global_affine_traceback(const std::uint8_t* query, std::size_t qlen,
                                                 const std::uint8_t* target, std::size_t tlen,
                                                 std::int64_t gap_open,
                                                 const std::int8_t* matrix, std::uint64_t stride,
                                                 std::int64_t gap_extend, Checkpoint* checkpoint);

}  // namespace kelvro
