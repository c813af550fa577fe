// The substitution-matrix drivers of _varnel, on the striped engine:
// smith_waterman_score_matrix, needleman_wunsch_score_matrix, their affine
// forms and the *_scores_matrix batch forms of all four.  A pair is checked
// once (matrix_pair_inputs), a batch converts every target before the first
// run; the profile of a kernel width is kept in a per-operation slot.
// An affine gap of length L scores gap_open + (L - 1) * gap_extend.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "align/matrix_inputs.hpp"
#include "align/matrix_profile.hpp"
#include "core/byte_view.hpp"
#include "core/kernel_width.hpp"
#include "farrar/farrar_kernels.hpp"

namespace kelvro {

namespace {

constexpr const char* kMatrixLocalWidthMessage = "unsupported matrix-mode Farrar score width";
constexpr const char* kMatrixGlobalWidthMessage =
    "unsupported matrix-mode global Farrar score width";
constexpr const char* kMatrixGlobalAffineWidthMessage =
    "unsupported matrix-mode global affine Farrar score width";

template <MatrixOp Op>
std::int64_t linear_pair(const MatrixPairInputs& in, std::uint64_t stride, std::int64_t gap,
                         const char* message) {
    return visit_kernel_width(in.width, [&](auto lane, auto) -> std::int64_t {
        using T = decltype(lane);
        FarrarLinearState<T>& st = matrix_slot<Op, T>();
        matrix_profile_with_fill<T>(st, in.query.data, in.query.length, in.target.data,
                                    in.target.length, matrix_entries(in.matrix), stride, gap,
                                    in.stats.smallest);
        if constexpr (Op == MatrixOp::local) return farrar_local_kernel(st);
        else return farrar_global_kernel(st);
    }, UnsupportedWidth{message});
}

template <MatrixOp Op>
std::vector<std::int64_t> linear_batch(nb::handle query_indices, nb::handle targets,
                                       nb::handle matrix_buffer, std::uint64_t stride,
                                       std::int64_t gap) {
    const MatrixBatchInputs in =
        matrix_batch_inputs(query_indices.ptr(), targets.ptr(), matrix_buffer.ptr(), stride,
                            kMatrixBatchMessage, kMatrixTargetMessage);
    const KernelWidth width =
        matrix_width(in.query.length, in.targets.longest, in.stats.magnitude, gap, gap);
    const char* message =
        Op == MatrixOp::local_batch ? kMatrixLocalWidthMessage : kMatrixGlobalWidthMessage;
    return visit_kernel_width(width, [&](auto lane, auto) {
        using T = decltype(lane);
        FarrarLinearState<T>& st = matrix_slot<Op, T>();
        matrix_profile_full_with_fill<T>(st, in.query.data, in.query.length,
                                         matrix_entries(in.matrix), stride, gap,
                                         in.stats.smallest);
        std::vector<std::int64_t> scores;
        scores.reserve(in.targets.targets.size());
        for (const auto& t : in.targets.targets) {
            matrix_target_columns(st, t.data(), t.size());
            if constexpr (Op == MatrixOp::local_batch) scores.push_back(farrar_local_kernel(st));
            else scores.push_back(farrar_global_kernel(st));
        }
        return scores;
    }, UnsupportedWidth{message});
}

template <class T>
std::int64_t run_local(FarrarAffineState<T>& st) {
    return farrar_local_affine_kernel(st, st.column_offsets.data(), st.column_offsets.size());
}

// The global kernels pick general, unpadded or square by the state's shape;
// the slots never hold a cached boundary, so every run builds it.
template <class T>
std::int64_t run_global(FarrarAffineState<T>& st) {
    return farrar_global_affine_run(st);
}

template <MatrixOp Op>
std::int64_t affine_pair(const MatrixPairInputs& in, std::uint64_t stride, std::int64_t gap_open,
                         std::int64_t gap_extend) {
    return visit_kernel_width(in.width, [&](auto lane, auto) -> std::int64_t {
        using T = decltype(lane);
        FarrarAffineState<T>& st = matrix_slot<Op, T>();
        matrix_affine_profile_with_fill<T>(st, in.query.data, in.query.length, in.target.data,
                                           in.target.length, matrix_entries(in.matrix), stride,
                                           gap_open, gap_extend, in.stats.smallest);
        if constexpr (Op == MatrixOp::affine_local) return run_local(st);
        else return run_global(st);
    }, UnsupportedWidth{kMatrixGlobalAffineWidthMessage});
}

template <MatrixOp Op>
std::vector<std::int64_t> affine_batch(nb::handle query_indices, nb::handle targets,
                                       nb::handle matrix_buffer, std::uint64_t stride,
                                       std::int64_t gap_open, std::int64_t gap_extend) {
    const MatrixBatchInputs in =
        matrix_batch_inputs(query_indices.ptr(), targets.ptr(), matrix_buffer.ptr(), stride,
                            kMatrixAffineBatchMessage, kMatrixAffineTargetMessage);
    const KernelWidth width = matrix_width(in.query.length, in.targets.longest,
                                           in.stats.magnitude, gap_open, gap_extend);
    return visit_kernel_width(width, [&](auto lane, auto) {
        using T = decltype(lane);
        FarrarAffineState<T>& st = matrix_slot<Op, T>();
        matrix_affine_profile_full_with_fill<T>(st, in.query.data, in.query.length,
                                                matrix_entries(in.matrix), stride, gap_open,
                                                gap_extend, in.stats.smallest);
        std::vector<std::int64_t> scores;
        scores.reserve(in.targets.targets.size());
        for (const auto& t : in.targets.targets) {
            matrix_target_columns(st, t.data(), t.size());
            if constexpr (Op == MatrixOp::affine_local_batch) scores.push_back(run_local(st));
            else scores.push_back(run_global(st));
        }
        return scores;
    }, UnsupportedWidth{kMatrixGlobalAffineWidthMessage});
}

}  // namespace

std::int64_t matrix_linear_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap) {
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(), stride,
                           kMatrixPairMessage, gap, gap);
    if (kind == AlignmentKind::local)
        return linear_pair<MatrixOp::local>(in, stride, gap, kMatrixLocalWidthMessage);
    return linear_pair<MatrixOp::global>(in, stride, gap, kMatrixGlobalWidthMessage);
}

std::vector<std::int64_t> matrix_linear_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap) {
    if (kind == AlignmentKind::local)
        return linear_batch<MatrixOp::local_batch>(query_indices, targets, matrix_buffer, stride,
                                                   gap);
    return linear_batch<MatrixOp::global_batch>(query_indices, targets, matrix_buffer, stride,
                                                gap);
}

std::int64_t matrix_affine_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap_open,
                                 std::int64_t gap_extend) {
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(), stride,
                           kMatrixAffinePairMessage, gap_open, gap_extend);
    if (kind == AlignmentKind::local)
        return affine_pair<MatrixOp::affine_local>(in, stride, gap_open, gap_extend);
    return affine_pair<MatrixOp::affine_global>(in, stride, gap_open, gap_extend);
}

std::vector<std::int64_t> matrix_affine_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap_open,
                                               std::int64_t gap_extend) {
    if (kind == AlignmentKind::local)
        return affine_batch<MatrixOp::affine_local_batch>(query_indices, targets, matrix_buffer,
                                                          stride, gap_open, gap_extend);
    return affine_batch<MatrixOp::affine_global_batch>(query_indices, targets, matrix_buffer,
                                                       stride, gap_open, gap_extend);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
