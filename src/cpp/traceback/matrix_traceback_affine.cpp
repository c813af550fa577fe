// Affine-gap tracebacks under a substitution matrix: the fill and walk of the
// one affine recurrence over 64-bit cells and the rows of the matrix.  The
// entry points refuse a pair whose score bound does not fit in 64 bits.
#include <cstddef>
#include <cstdint>

#include "traceback/affine_recurrence.hpp"
#include "traceback/matrix_traceback.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro {

namespace {

template <bool Local>
MatrixTraceResult affine_traceback(const std::uint8_t* query, std::size_t m,
                                   const std::uint8_t* target, std::size_t n, std::int64_t open,
                                   const std::int8_t* matrix, std::uint64_t stride,
                                   std::int64_t extend, Checkpoint* checkpoint) {
    return affine_dp::path_of<Local>(
        affine_dp::fill_rows<Local>(m, n, open, extend,
                                    matrix_rows<std::int64_t>(query, target, matrix, stride),
                                    checkpoint),
        query, target);
}

}  // namespace

MatrixTraceResult matrix_local_affine_traceback(const std::uint8_t* query, std::size_t qlen,
                                                const std::uint8_t* target, std::size_t tlen,
                                                std::int64_t gap_open, const std::int8_t* matrix,
                                                std::uint64_t stride, std::int64_t gap_extend,
                                                Checkpoint* checkpoint) {
    return affine_traceback<true>(query, qlen, target, tlen, gap_open, matrix, stride,
                                  gap_extend, checkpoint);
}

MatrixTraceResult matrix_global_affine_traceback(const std::uint8_t* query, std::size_t qlen,
                                                 const std::uint8_t* target, std::size_t tlen,
                                                 std::int64_t gap_open,
                                                 const std::int8_t* matrix, std::uint64_t stride,
                                                 std::int64_t gap_extend, Checkpoint* checkpoint) {
    return affine_traceback<false>(query, qlen, target, tlen, gap_open, matrix, stride,
                                   gap_extend, checkpoint);
}

}  // namespace kelvro
