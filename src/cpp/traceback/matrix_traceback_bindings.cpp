// Python entry points of the substitution-matrix tracebacks (both builds):
// smith_waterman_path_info_matrix, smith_waterman_affine_path_info_matrix,
// needleman_wunsch_path_info_matrix, needleman_wunsch_affine_path_info_matrix.
// _varnel runs the striped road where it serves the pair, the scalar
// tracebacks otherwise; _generic runs the scalar tracebacks.  A call looks
// for signals within a long fill: Ctrl-C raises there.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string_view>

#include "align/matrix_inputs.hpp"
#include "core/alignment_paths.hpp"
#include "core/backend.hpp"
#include "core/byte_view.hpp"
#include "core/calling_thread.hpp"
#include "core/result_classes.hpp"
#include "core/signature.hpp"
#include "traceback/matrix_striped_traceback.hpp"
#include "traceback/matrix_traceback.hpp"

namespace kelvro {

namespace {

// Passed to matrix_pair_inputs by the linear entry points; kAffineTraceMessage differs from it
// only in naming the affine mode.
constexpr const char* kLinearTraceMessage =
    "matrix-mode traceback expects byte-compatible inputs (bytes or 1-byte unicode); use "
    "SubstitutionMatrix.encode to map sequences to alphabet indices.";
constexpr const char* kAffineTraceMessage =
    "matrix-mode affine traceback expects byte-compatible inputs (bytes or 1-byte unicode); "
    "use SubstitutionMatrix.encode to map sequences to alphabet indices.";

// The string_view points into r.operations, so r has to stay alive until make_alignment_path
// returns; the temporaries passed in below do, as they last to the end of the full expression.
AlignmentPath to_path(const MatrixTraceResult& r) {
    return make_alignment_path(r.score, r.query_start, r.query_end, r.target_start,
                               r.target_end, std::string_view(r.operations));
}

// Local selects Smith-Waterman (true) or Needleman-Wunsch (false). The inputs are gathered once
// and serve both roads: the striped one is tried first where it is built, and control falls
// through to the scalar call when it declines the pair.
template <bool Local>
AlignmentPath linear_path_info(nb::handle query_indices, nb::handle target_indices,
                               nb::handle matrix_buffer, std::uint64_t stride,
                               std::int64_t gap) {
    // The single gap is passed as both opening and extension, because a gap of k symbols scores
    // open + (k - 1) * extend: with gap = -2 and k = 3 that is -2 + 2 * -2 = -6, the linear cost.
    const MatrixPairInputs in = matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(),
                                                   matrix_buffer.ptr(), stride,
                                                   kLinearTraceMessage, gap, gap);
    // The checkpoint is built on poll, so poll is declared first and is destroyed last.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
#if defined(KELVRO_VARNEL)
    // The two tests decline for different reasons: striped_trace_takes refuses by side lengths and
    // gap sign before any work, while an empty optional means a global pair found no lane width
    // with room for minus infinity. Either way the scalar call below gets the same inputs and
    // checkpoint.
    if (striped_trace_takes<true>(in.query.length, in.target.length, gap, gap))
        if (auto p = striped_matrix_traceback<Local, true>(in, stride, gap, gap, &checkpoint))
            return to_path(*p);
#endif
    // Both functions share one signature, so the conditional yields a single pointer type.
    const auto trace = Local ? &matrix_local_traceback : &matrix_global_traceback;
    return to_path(trace(in.query.data, in.query.length, in.target.data, in.target.length, gap,
                         matrix_entries(in.matrix), stride, &checkpoint));
}

template <bool Local>
AlignmentPath affine_path_info(nb::handle query_indices, nb::handle target_indices,
                               nb::handle matrix_buffer, std::uint64_t stride,
                               std::int64_t gap_open, std::int64_t gap_extend) {
    // Here opening and extension are separate, and both go in with the inputs so that what is
    // derived from the gap scores covers the pair of them.
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(),
                           stride, kAffineTraceMessage, gap_open, gap_extend);
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
#if defined(KELVRO_VARNEL)
    // The false argument selects the affine limit of kScalarTraceLimit and has to agree with the
    // false given to striped_matrix_traceback, which picks the affine flag layout.
    if (striped_trace_takes<false>(in.query.length, in.target.length, gap_open, gap_extend))
        if (auto p = striped_matrix_traceback<Local, false>(in, stride, gap_open, gap_extend,
                                                            &checkpoint))
            return to_path(*p);
#endif
    const auto trace = Local ? &matrix_local_affine_traceback : &matrix_global_affine_traceback;
    // The scalar affine functions take gap_extend after stride, not beside gap_open as the striped
    // road does. All three are 64-bit integers that convert silently, so a swapped order would
    // still compile.
    return to_path(trace(in.query.data, in.query.length, in.target.data, in.target.length,
                         gap_open, matrix_entries(in.matrix), stride, gap_extend, &checkpoint));
}

}  // namespace

void bind_smith_waterman_path_info_matrix(nb::module_& m) {
    reg::def_matrix_linear(m, "smith_waterman_path_info_matrix", &linear_path_info<true>,
                           "AlignmentPath");
}

void bind_smith_waterman_affine_path_info_matrix(nb::module_& m) {
    reg::def_matrix_affine(m, "smith_waterman_affine_path_info_matrix", &affine_path_info<true>,
                           "AlignmentPath");
}

void bind_needleman_wunsch_path_info_matrix(nb::module_& m) {
    reg::def_matrix_linear(m, "needleman_wunsch_path_info_matrix", &linear_path_info<false>,
                           "AlignmentPath");
}

void bind_needleman_wunsch_affine_path_info_matrix(nb::module_& m) {
    reg::def_matrix_affine(m, "needleman_wunsch_affine_path_info_matrix",
                           &affine_path_info<false>, "AlignmentPath");
}

}  // namespace kelvro
