// The substitution-matrix drivers of the generic backend (the eight
// *_score_matrix / *_scores_matrix functions): scalar two-row kernels with no
// profile and no cache.  The list forms score target by target, each pair
// with its own checks and cell width.
#include "core/backend.hpp"

#if defined(KELVRO_GENERIC)

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "align/matrix_inputs.hpp"
#include "backend_generic/matrix_kernels.hpp"
#include "core/byte_view.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace backend_generic {

namespace {

template <bool Local>
std::int64_t linear_score(PyObject* query, PyObject* target, PyObject* matrix,
                          std::uint64_t stride, std::int64_t gap, Checkpoint& checkpoint) {
    const MatrixPairInputs p =
        matrix_pair_inputs(query, target, matrix, stride, kMatrixPairMessage, gap, gap);
    const std::uint8_t *q = p.query.data, *t = p.target.data;
    const std::size_t m = p.query.length, n = p.target.length;
    const std::int8_t* entries = matrix_entries(p.matrix);
    return visit_kernel_width(p.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        return Local ? matrix_local_linear_kernel<Cell>(q, m, t, n, entries, stride,
                                                        static_cast<Cell>(gap), &checkpoint)
                     : matrix_global_linear_kernel<Cell>(q, m, t, n, entries, stride,
                                                         static_cast<Cell>(gap), &checkpoint);
    }, UnsupportedWidth{"unsupported kernel width"});
}

// Affine cells are 64-bit whatever the bound; a bound of 2^63 or more is
// refused (OverflowError) so that every cell value stays exact.
template <bool Local>
std::int64_t affine_score(PyObject* query, PyObject* target, PyObject* matrix,
                          std::uint64_t stride, std::int64_t open, std::int64_t extend,
                          Checkpoint& checkpoint) {
    const MatrixPairInputs p =
        matrix_pair_inputs(query, target, matrix, stride, kMatrixAffinePairMessage, open, extend);
    const std::uint8_t *q = p.query.data, *t = p.target.data;
    const std::size_t m = p.query.length, n = p.target.length;
    const std::int8_t* entries = matrix_entries(p.matrix);
    return Local ? matrix_local_affine_score_generic(q, m, t, n, entries, stride, open, extend,
                                                     &checkpoint)
                 : matrix_global_affine_score_generic(q, m, t, n, entries, stride, open, extend,
                                                      &checkpoint);
}

// One score per item of `targets` (a list, a tuple or any iterable), in
// order; `score` runs the checks of every pair.  The checkpoint is reached
// between targets (and by `score` within a long pair), where a signal
// handler may change the caller's list: the items are read from a tuple of
// the call's own.
template <class Score>
std::vector<std::int64_t> per_target(nb::handle targets, Checkpoint& checkpoint, Score&& score) {
    const nb::object owner = owned_tuple(targets, kTargetsSequenceMessage);
    PyObject* seq = owner.ptr();
    const Py_ssize_t count = PyTuple_GET_SIZE(seq);
    std::vector<std::int64_t> scores;
    scores.reserve(static_cast<std::size_t>(count));
    TargetWork work(checkpoint);
    for (Py_ssize_t i = 0; i < count; ++i) {
        scores.push_back(score(PyTuple_GET_ITEM(seq, i)));
        work.done(TargetWork::kUnsizedTarget);
    }
    return scores;
}

}  // namespace

}  // namespace backend_generic

using backend_generic::per_target;

std::int64_t matrix_linear_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap, Checkpoint& checkpoint) {
    const bool local = kind == AlignmentKind::local;
    return local ? backend_generic::linear_score<true>(query_indices.ptr(), target_indices.ptr(),
                                                       matrix_buffer.ptr(), stride, gap,
                                                       checkpoint)
                 : backend_generic::linear_score<false>(query_indices.ptr(), target_indices.ptr(),
                                                        matrix_buffer.ptr(), stride, gap,
                                                        checkpoint);
}

std::vector<std::int64_t> matrix_linear_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap,
                                               Checkpoint& checkpoint) {
    return per_target(targets, checkpoint, [&](PyObject* t) {
        return matrix_linear_score(kind, query_indices, t, matrix_buffer, stride, gap,
                                   checkpoint);
    });
}

std::int64_t matrix_affine_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap_open,
                                 std::int64_t gap_extend, Checkpoint& checkpoint) {
    const bool local = kind == AlignmentKind::local;
    return local ? backend_generic::affine_score<true>(query_indices.ptr(), target_indices.ptr(),
                                                       matrix_buffer.ptr(), stride, gap_open,
                                                       gap_extend, checkpoint)
                 : backend_generic::affine_score<false>(query_indices.ptr(),
                                                        target_indices.ptr(),
                                                        matrix_buffer.ptr(), stride, gap_open,
                                                        gap_extend, checkpoint);
}

std::vector<std::int64_t> matrix_affine_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap_open,
                                               std::int64_t gap_extend, Checkpoint& checkpoint) {
    return per_target(targets, checkpoint, [&](PyObject* t) {
        return matrix_affine_score(kind, query_indices, t, matrix_buffer, stride, gap_open,
                                   gap_extend, checkpoint);
    });
}

}  // namespace kelvro

#endif  // KELVRO_GENERIC
