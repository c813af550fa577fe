// Python entry points of the substitution-matrix scores: the
// *_score_matrix functions (one pair) and their *_scores_matrix forms (one
// query against many targets), linear and affine.  Both modules compile
// these bindings; the drivers are the backend's (alignment_drivers.hpp).
#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "core/calling_thread.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

// Each function looks for signals between targets and within a long pair:
// Ctrl-C raises there.

template <AlignmentKind Kind>
std::int64_t linear_score(nb::handle query_indices, nb::handle target_indices,
                          nb::handle matrix_buffer, std::uint64_t stride, std::int64_t gap) {
    // Declared before the checkpoint that is constructed from it, and therefore destroyed after
    // it.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    // The query goes first because it picks the matrix row: with stride 4, query index 1 against
    // target index 2 reads entry 1 * 4 + 2 = 6, while swapped arguments would read entry 9, which
    // may differ unless the matrix is symmetric.
    return matrix_linear_score(Kind, query_indices, target_indices, matrix_buffer, stride, gap,
                               checkpoint);
}

// Makes one poll and one checkpoint for the whole batch, not one per target. The returned vector
// becomes a Python list through the caster in nanobind/stl/vector.h, so that include has to stay.
template <AlignmentKind Kind>
std::vector<std::int64_t> linear_scores(nb::handle query_indices, nb::handle targets,
                                        nb::handle matrix_buffer, std::uint64_t stride,
                                        std::int64_t gap) {
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return matrix_linear_scores(Kind, query_indices, targets, matrix_buffer, stride, gap,
                                checkpoint);
}

// Both gap scores are std::int64_t, so exchanging them on the way to matrix_affine_score would
// still compile and silently change the scores.
template <AlignmentKind Kind>
std::int64_t affine_score(nb::handle query_indices, nb::handle target_indices,
                          nb::handle matrix_buffer, std::uint64_t stride, std::int64_t gap_open,
                          std::int64_t gap_extend) {
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return matrix_affine_score(Kind, query_indices, target_indices, matrix_buffer, stride,
                               gap_open, gap_extend, checkpoint);
}

template <AlignmentKind Kind>
std::vector<std::int64_t> affine_scores(nb::handle query_indices, nb::handle targets,
                                        nb::handle matrix_buffer, std::uint64_t stride,
                                        std::int64_t gap_open, std::int64_t gap_extend) {
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return matrix_affine_scores(Kind, query_indices, targets, matrix_buffer, stride, gap_open,
                                gap_extend, checkpoint);
}

}  // namespace

// The kind is a template argument, so each instantiation is an ordinary function whose address can
// be registered, and Python callers never pass it.
void bind_smith_waterman_score_matrix(nb::module_& m) {
    reg::def_matrix_linear(m, "smith_waterman_score_matrix", &linear_score<AlignmentKind::local>,
                           "int");
}

// The compiler does not compare the "list[int]" text with the vector that linear_scores returns,
// so a change to one needs the same change to the other.
void bind_smith_waterman_scores_matrix(nb::module_& m) {
    reg::def_matrix_linear(m, "smith_waterman_scores_matrix",
                           &linear_scores<AlignmentKind::local>, "list[int]", "targets");
}

void bind_smith_waterman_affine_score_matrix(nb::module_& m) {
    reg::def_matrix_affine(m, "smith_waterman_affine_score_matrix",
                           &affine_score<AlignmentKind::local>, "int");
}

void bind_smith_waterman_affine_scores_matrix(nb::module_& m) {
    reg::def_matrix_affine(m, "smith_waterman_affine_scores_matrix",
                           &affine_scores<AlignmentKind::local>, "list[int]", "targets");
}

// Needleman-Wunsch aligns both sequences end to end, hence the global kind. The local
// instantiation has the same function type, so putting it here would compile and return
// Smith-Waterman scores under this name.
void bind_needleman_wunsch_score_matrix(nb::module_& m) {
    reg::def_matrix_linear(m, "needleman_wunsch_score_matrix",
                           &linear_score<AlignmentKind::global>, "int");
}

void bind_needleman_wunsch_scores_matrix(nb::module_& m) {
    reg::def_matrix_linear(m, "needleman_wunsch_scores_matrix",
                           &linear_scores<AlignmentKind::global>, "list[int]", "targets");
}

void bind_needleman_wunsch_affine_score_matrix(nb::module_& m) {
    reg::def_matrix_affine(m, "needleman_wunsch_affine_score_matrix",
                           &affine_score<AlignmentKind::global>, "int");
}

// Registered through def_matrix_affine because affine_scores takes two gap scores where
// linear_scores takes one.
void bind_needleman_wunsch_affine_scores_matrix(nb::module_& m) {
    reg::def_matrix_affine(m, "needleman_wunsch_affine_scores_matrix",
                           &affine_scores<AlignmentKind::global>, "list[int]", "targets");
}

}  // namespace kelvro
