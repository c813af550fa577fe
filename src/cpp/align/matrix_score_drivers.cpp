// The substitution-matrix drivers of _varnel, on the striped engine:
// smith_waterman_score_matrix, needleman_wunsch_score_matrix, their affine
// forms and the *_scores_matrix batch forms of all four.  A pair is checked
// once (matrix_pair_inputs), a batch converts every target before the first
// run; the profile of a kernel width is kept in a per-operation slot.  Local
// scores whose bound needs more than 8 bits run saturating 8-bit lanes
// first, and at the bound's width only when they reach 127.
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
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

constexpr const char* kMatrixLocalWidthMessage = "unsupported matrix-mode Farrar score width";
constexpr const char* kMatrixGlobalWidthMessage =
    "unsupported matrix-mode global Farrar score width";
constexpr const char* kMatrixGlobalAffineWidthMessage =
    "unsupported matrix-mode global affine Farrar score width";

constexpr bool is_local_op(MatrixOp op) {
    return op == MatrixOp::local || op == MatrixOp::local_batch ||
           op == MatrixOp::affine_local || op == MatrixOp::affine_local_batch;
}

// The RuntimeError of a width the kernels do not have (no matrix_width
// gives one).
constexpr const char* width_message(MatrixOp op) {
    if (is_affine_op(op)) return kMatrixGlobalAffineWidthMessage;
    return is_local_op(op) ? kMatrixLocalWidthMessage : kMatrixGlobalWidthMessage;
}

// The kernel of the operation over its filled state.  The global affine
// kernels pick general, unpadded or square by the state's shape; the slots
// never hold a cached boundary, so every run builds it.
template <MatrixOp Op, class T>
std::int64_t run(MatrixSlotState<Op, T>& st) {
    if constexpr (is_affine_op(Op) && is_local_op(Op))
        return farrar_local_affine_kernel(st, st.column_offsets.data(), st.column_offsets.size());
    else if constexpr (is_affine_op(Op))
        return farrar_global_affine_run(st);
    else if constexpr (is_local_op(Op))
        return farrar_local_kernel(st);
    else
        return farrar_global_kernel(st);
}

// The local kernels on saturating 8-bit lanes (saturating_first.hpp), and
// the run of a wider state resumed from where they reached 127.
template <MatrixOp Op>
std::int64_t run_saturating(MatrixSlotState<Op, std::int8_t>& st, std::uint64_t& column) {
    if constexpr (is_affine_op(Op))
        return farrar_local_affine_kernel_saturating_i8(st, st.column_offsets.data(),
                                                        st.column_offsets.size(), &column);
    else
        return farrar_local_kernel_saturating_i8(st, &column);
}

template <MatrixOp Op, class T>
std::int64_t resume(MatrixSlotState<Op, T>& st, const MatrixSlotState<Op, std::int8_t>& narrow,
                    std::uint64_t column) {
    if constexpr (is_affine_op(Op))
        return farrar_local_affine_resume_from_i8(st, narrow, st.column_offsets.data(),
                                                  st.column_offsets.size(), column);
    else
        return farrar_local_resume_from_i8(st, narrow, column);
}

// Whether a local operation runs saturating 8-bit lanes first (there is no
// width argument; matrix entries are signed bytes, so only the gaps and the
// bound's width decide).
template <MatrixOp Op>
bool saturating_first(KernelWidth width, const MatrixStats& stats, std::int64_t gap_open,
                      std::int64_t gap_extend) {
    return is_local_op(Op) && saturating_lanes_first(width, 0, stats.smallest, stats.smallest,
                                                     gap_open, gap_extend);
}

// The operation's slot of lane type T filled with the profile of query and
// target.  Linear operations read `gap_open` as the gap.
template <MatrixOp Op, class T>
MatrixSlotState<Op, T>& pair_state(const MatrixPairInputs& in, std::uint64_t stride,
                                   std::int64_t gap_open, std::int64_t gap_extend) {
    MatrixSlotState<Op, T>& st = matrix_slot<Op, T>();
    const std::int8_t* matrix = matrix_entries(in.matrix);
    if constexpr (is_affine_op(Op))
        matrix_affine_profile_with_fill<T>(st, in.query.data, in.query.length, in.target.data,
                                           in.target.length, matrix, stride, gap_open,
                                           gap_extend, in.stats.smallest);
    else
        matrix_profile_with_fill<T>(st, in.query.data, in.query.length, in.target.data,
                                    in.target.length, matrix, stride, gap_open,
                                    in.stats.smallest);
    return st;
}

// One pair: the profile, then the kernel at the bound's width (local
// operations through saturating 8-bit lanes first).
template <MatrixOp Op>
std::int64_t pair_score(const MatrixPairInputs& in, std::uint64_t stride, std::int64_t gap_open,
                        std::int64_t gap_extend) {
    if (!saturating_first<Op>(in.width, in.stats, gap_open, gap_extend))
        return visit_kernel_width(in.width, [&](auto lane, auto) -> std::int64_t {
            using T = decltype(lane);
            return run<Op, T>(pair_state<Op, T>(in, stride, gap_open, gap_extend));
        }, UnsupportedWidth{width_message(Op)});
    auto& narrow = pair_state<Op, std::int8_t>(in, stride, gap_open, gap_extend);
    std::uint64_t column = 0;
    return saturating_first_score([&] { return run_saturating<Op>(narrow, column); }, [&] {
        return visit_kernel_width(in.width, [&](auto lane, auto) -> std::int64_t {
            using T = decltype(lane);
            return resume<Op, T>(pair_state<Op, T>(in, stride, gap_open, gap_extend), narrow,
                                 column);
        }, UnsupportedWidth{width_message(Op)});
    });
}

// The operation's slot of lane type T filled with the query's profile over
// every alphabet index; matrix_target_columns then points it at a target.
template <MatrixOp Op, class T>
MatrixSlotState<Op, T>& full_state(const MatrixBatchInputs& in, std::uint64_t stride,
                                   std::int64_t gap_open, std::int64_t gap_extend) {
    MatrixSlotState<Op, T>& st = matrix_slot<Op, T>();
    const std::int8_t* matrix = matrix_entries(in.matrix);
    if constexpr (is_affine_op(Op))
        matrix_affine_profile_full_with_fill<T>(st, in.query.data, in.query.length, matrix,
                                                stride, gap_open, gap_extend, in.stats.smallest);
    else
        matrix_profile_full_with_fill<T>(st, in.query.data, in.query.length, matrix, stride,
                                         gap_open, in.stats.smallest);
    return st;
}

// One query against many targets: every input converted and checked first,
// the query's profile built once at the width of the longest target, then
// the target columns and the kernel per target.  Local operations run each
// target on saturating 8-bit lanes first and resume the ones that reach 127
// on a second profile at that width, built when the first one does.
template <MatrixOp Op>
std::vector<std::int64_t> batch_scores(nb::handle query_indices, nb::handle targets,
                                       nb::handle matrix_buffer, std::uint64_t stride,
                                       std::int64_t gap_open, std::int64_t gap_extend) {
    constexpr bool affine = is_affine_op(Op);
    const MatrixBatchInputs in = matrix_batch_inputs(
        query_indices.ptr(), targets.ptr(), matrix_buffer.ptr(), stride,
        affine ? kMatrixAffineBatchMessage : kMatrixBatchMessage,
        affine ? kMatrixAffineTargetMessage : kMatrixTargetMessage);
    const KernelWidth width = matrix_width(in.query.length, in.targets.longest,
                                           in.stats.magnitude, gap_open, gap_extend);
    const bool narrow_first = saturating_first<Op>(width, in.stats, gap_open, gap_extend);
    return visit_kernel_width(width, [&](auto lane, auto) {
        using T = decltype(lane);
        std::vector<std::int64_t> scores;
        scores.reserve(in.targets.targets.size());
        if (!narrow_first) {
            MatrixSlotState<Op, T>& st = full_state<Op, T>(in, stride, gap_open, gap_extend);
            for (const auto& t : in.targets.targets) {
                matrix_target_columns(st, t.data(), t.size());
                scores.push_back(run<Op, T>(st));
            }
            return scores;
        }
        auto& narrow = full_state<Op, std::int8_t>(in, stride, gap_open, gap_extend);
        MatrixSlotState<Op, T>* wide = nullptr;
        const auto& targets = in.targets.targets;
        return saturating_first_scores(
            targets.size(),
            [&](std::size_t i) {
                matrix_target_columns(narrow, targets[i].data(), targets[i].size());
                return narrow_run(
                    [&](std::uint64_t& column) { return run_saturating<Op>(narrow, column); });
            },
            [&] { wide = &full_state<Op, T>(in, stride, gap_open, gap_extend); },
            [&](std::size_t i, std::uint64_t column) {
                matrix_target_columns(*wide, targets[i].data(), targets[i].size());
                return resume<Op, T>(*wide, narrow, column);
            });
    }, UnsupportedWidth{width_message(Op)});
}

}  // namespace

std::int64_t matrix_linear_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap) {
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(), stride,
                           kMatrixPairMessage, gap, gap);
    if (kind == AlignmentKind::local) return pair_score<MatrixOp::local>(in, stride, gap, gap);
    return pair_score<MatrixOp::global>(in, stride, gap, gap);
}

std::vector<std::int64_t> matrix_linear_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap) {
    if (kind == AlignmentKind::local)
        return batch_scores<MatrixOp::local_batch>(query_indices, targets, matrix_buffer, stride,
                                                   gap, gap);
    return batch_scores<MatrixOp::global_batch>(query_indices, targets, matrix_buffer, stride,
                                                gap, gap);
}

std::int64_t matrix_affine_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap_open,
                                 std::int64_t gap_extend) {
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(), stride,
                           kMatrixAffinePairMessage, gap_open, gap_extend);
    if (kind == AlignmentKind::local)
        return pair_score<MatrixOp::affine_local>(in, stride, gap_open, gap_extend);
    return pair_score<MatrixOp::affine_global>(in, stride, gap_open, gap_extend);
}

std::vector<std::int64_t> matrix_affine_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap_open,
                                               std::int64_t gap_extend) {
    if (kind == AlignmentKind::local)
        return batch_scores<MatrixOp::affine_local_batch>(query_indices, targets, matrix_buffer,
                                                          stride, gap_open, gap_extend);
    return batch_scores<MatrixOp::affine_global_batch>(query_indices, targets, matrix_buffer,
                                                       stride, gap_open, gap_extend);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
