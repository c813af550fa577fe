// Inputs of substitution-matrix mode, shared by both builds: the messages,
// the matrix size check, the alphabet-index check, the matrix statistics and
// the score bound that picks the cell width.
//
// A matrix is `stride` x `stride` signed bytes in row-major order; the score
// of query index q against target index t is matrix[q * stride + t].
#pragma once

#include <cstdint>

#include "core/byte_view.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"

namespace kelvro {

inline constexpr const char* kMatrixPairMessage =
    "matrix-mode alignment expects byte-compatible inputs (bytes or 1-byte unicode); use "
    "SubstitutionMatrix.encode to map sequences to alphabet indices.";
inline constexpr const char* kMatrixAffinePairMessage =
    "matrix-mode affine alignment expects byte-compatible inputs (bytes or 1-byte unicode); "
    "use SubstitutionMatrix.encode to map sequences to alphabet indices.";
inline constexpr const char* kMatrixBatchMessage =
    "matrix-mode batch alignment expects byte-compatible query and matrix buffer; use "
    "SubstitutionMatrix.encode to map sequences to alphabet indices.";
inline constexpr const char* kMatrixAffineBatchMessage =
    "matrix-mode affine batch expects byte-compatible query and matrix buffer; use "
    "SubstitutionMatrix.encode to map sequences to alphabet indices.";
inline constexpr const char* kMatrixTargetMessage =
    "every target in matrix-mode batch must be bytes or 1-byte unicode";
inline constexpr const char* kMatrixAffineTargetMessage =
    "every target in matrix-mode affine batch must be bytes or 1-byte unicode";

// ValueError "matrix buffer size %zu does not match stride * stride = %zu"
// unless the matrix holds exactly stride * stride entries.  A product that
// does not fit in 64 bits never matches and is shown exactly.
void check_matrix_size(std::uint64_t matrix_length, std::uint64_t stride);

// ValueError when an index of `sequence` is `stride` or more:
// "alphabet index I in the query|target is not below stride S".
void check_matrix_indices(const std::uint8_t* sequence, std::uint64_t length,
                          std::uint64_t stride, bool is_query);

// The index checks of one pair: made only when both sides are non-empty
// (an empty side looks nothing up).
inline void check_pair_indices(const ByteView& query, const ByteView& target,
                               std::uint64_t stride) {
    if (query.length == 0 || target.length == 0) return;
    check_matrix_indices(query.data, query.length, stride, true);
    check_matrix_indices(target.data, target.length, stride, false);
}

struct MatrixStats {
    std::int8_t smallest = 0;      // the profile fill value; 0 for an empty matrix
    std::uint64_t magnitude = 0;   // largest |entry| (128 for -128); 0 for an empty matrix
};

MatrixStats matrix_stats(const std::uint8_t* matrix, std::uint64_t entries);

// (m + n) * max(magnitude, |gaps|): 0 when a factor is 0, all ones when it
// does not fit in 64 bits.
std::uint64_t matrix_score_bound(std::uint64_t query_length, std::uint64_t target_length,
                                 std::uint64_t magnitude, std::int64_t gap_a,
                                 std::int64_t gap_b);

// The cell width of the bound (OverflowError from 2^63 on).
inline KernelWidth matrix_width(std::uint64_t query_length, std::uint64_t target_length,
                                std::uint64_t magnitude, std::int64_t gap_a,
                                std::int64_t gap_b) {
    return width_for_bound(
        matrix_score_bound(query_length, target_length, magnitude, gap_a, gap_b));
}

// The sizes of pair up to which _varnel's matrix functions run a scalar
// recurrence rather than a striped one (measured per function: below them a
// profile and the fixed costs of a striped column outweigh the cells they
// save): a query of at most `query` tokens whatever the target, or of at
// most `short_query` tokens against a target of at most `cells` / m tokens.
struct ScalarRoadLimit {
    std::uint64_t query;
    std::uint64_t short_query;
    std::uint64_t cells;

    constexpr bool takes(std::uint64_t m, std::uint64_t n) const {
        return m <= query || (m <= short_query && n <= cells / m);
    }
};

inline const std::int8_t* matrix_entries(const ByteView& matrix) {
    return reinterpret_cast<const std::int8_t*>(matrix.data);
}

// The checked inputs of one pair.
struct MatrixPairInputs {
    ByteView query;
    ByteView target;
    ByteView matrix;
    MatrixStats stats;
    KernelWidth width;  // of the pair's score bound
};

// Views of the three buffers (TypeError `message`), the size check, the
// index checks, the matrix statistics, then the cell width of the pair's
// score bound under the matrix and the two gap scores (OverflowError from
// 2^63 on).
MatrixPairInputs matrix_pair_inputs(PyObject* query_indices, PyObject* target_indices,
                                    PyObject* matrix_buffer, std::uint64_t stride,
                                    const char* message, std::int64_t gap_a, std::int64_t gap_b);

// The checked inputs of a one-query batch: the query and matrix views, owned
// copies of the targets and the matrix statistics.
struct MatrixBatchInputs {
    ByteView query;
    ByteView matrix;
    TargetByteViews targets;
    MatrixStats stats;
};

// Views of the query and the matrix (TypeError `batch_message`), the size
// check, the targets (TypeError `target_message`) and the index checks of
// every pair with a non-empty query and target.
MatrixBatchInputs matrix_batch_inputs(PyObject* query_indices, PyObject* targets,
                                      PyObject* matrix_buffer, std::uint64_t stride,
                                      const char* batch_message, const char* target_message);

}  // namespace kelvro
