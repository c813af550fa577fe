// Python entry points of the striped score engine: the one-shot
// smith_waterman_farrar_score, which always takes the 8-bit channel roads
// (positive gap scores included), and the prepared scores, which do all the
// work before the kernel run once so that the score can be asked for again.
// Both modules compile these bindings; the drivers are the backend's
// (alignment_drivers.hpp).  The prepared affine scores are _varnel's only.
#include <nanobind/nanobind.h>

#include <cstdint>

#include "align/alignment_drivers.hpp"
#include "core/calling_thread.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

// These functions turn Python arguments into a score or a prepared object, and the bind functions
// below publish them on the module. An entry function converts the width, then the scores, and
// passes borrowed object pointers to a driver. The one-shot road polls for signals while it runs;
// the prepared road splits into a prepare call that returns an object and a reader that takes only
// that object. Sequences, scores and width are therefore fixed at prepare time.
std::int64_t smith_waterman_farrar_score(nb::object query, nb::object target,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap_score, nb::object gap_open_score,
                                         nb::object gap_extend_score, nb::object width) {
    // Converted before the scores, so when both are bad the width error is the one the caller
    // sees.
    const auto w = width_argument<FarrarWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    // A long pair looks for signals within the pair: Ctrl-C raises there.
    SignalPoll poll;
    // The checkpoint is built over poll, so poll is declared first and destroyed last; both
    // outlive the kernel call.
    SignalCheckpoint checkpoint(poll);
    return farrar_score(query.ptr(), target.ptr(), s, w, checkpoint);
}

PreparedFarrarScore prepare_smith_waterman_farrar_score(
    nb::object query, nb::object target, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
    nb::object width) {
    const auto w = width_argument<FarrarWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    // Tested on the resolved scores and before any sequence is read: open -2 with extend -2
    // passes, open -3 with extend -1 raises.
    if (!s.linear())
        raise_value_error(
            "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
            "gap_extend_score must match");
    return prepare_farrar_score(query.ptr(), target.ptr(), s, w);
}

#if defined(KELVRO_VARNEL)

// The kind is a template argument so that the local and global functions keep the same Python
// arguments; it is fixed where the function is registered.
template <AlignmentKind Kind>
PreparedAffineScore prepare_affine(nb::object query, nb::object target, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap_score,
                                   nb::object gap_open_score, nb::object gap_extend_score,
                                   nb::object width) {
    const auto w = width_argument<FarrarWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    // No linear check here: equal and unequal open and extend scores both go through the affine
    // state.
    return prepare_affine_score(Kind, query.ptr(), target.ptr(), s, w);
}

// Kind selects the recurrence of this read and need not equal the kind used to prepare. The object
// comes by non-const reference because the kernels run on the state stored inside it.
template <AlignmentKind Kind>
std::int64_t prepared_affine(PreparedAffineScore& prepared) {
    return prepared_affine_score(Kind, prepared);
}

#endif  // KELVRO_VARNEL

}  // namespace

void bind_smith_waterman_farrar_score(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_farrar_score", &smith_waterman_farrar_score, "int");
}

void bind_class_prepared_smith_waterman_farrar_score(nb::module_& m) {
    // No constructor is bound, so Python code gets an instance only from the prepare function. The
    // type must be registered before such a call returns, or nanobind cannot convert the result.
    nb::class_<PreparedFarrarScore>(m, "_PreparedSmithWatermanFarrarScore");
}

void bind__prepare_smith_waterman_farrar_score(nb::module_& m) {
    reg::def_alignment(m, "_prepare_smith_waterman_farrar_score",
                       &prepare_smith_waterman_farrar_score, "_PreparedSmithWatermanFarrarScore");
}

void bind__smith_waterman_farrar_score_prepared(nb::module_& m) {
    reg::def_prepared(m, "_smith_waterman_farrar_score_prepared", &prepared_farrar_score,
                      "_PreparedSmithWatermanFarrarScore", "int");
}

#if defined(KELVRO_VARNEL)

void bind_class_prepared_affine_score(nb::module_& m) {
    // One class serves local and global objects, so a type check cannot tell them apart.
    nb::class_<PreparedAffineScore>(m, "_PreparedAffineScore");
}

// The striped-named local functions are the same functions under a second
// name.
void bind__prepare_smith_waterman_affine_score(nb::module_& m) {
    reg::def_alignment(m, "_prepare_smith_waterman_affine_score",
                       &prepare_affine<AlignmentKind::local>, "_PreparedAffineScore");
}

void bind__smith_waterman_affine_score_prepared(nb::module_& m) {
    reg::def_prepared(m, "_smith_waterman_affine_score_prepared",
                      &prepared_affine<AlignmentKind::local>, "_PreparedAffineScore", "int");
}

void bind__prepare_smith_waterman_affine_farrar_score(nb::module_& m) {
    // Same instantiation as the name without farrar, so an object from either prepare function can
    // be read through either reader.
    reg::def_alignment(m, "_prepare_smith_waterman_affine_farrar_score",
                       &prepare_affine<AlignmentKind::local>, "_PreparedAffineScore");
}

void bind__smith_waterman_affine_farrar_score_prepared(nb::module_& m) {
    reg::def_prepared(m, "_smith_waterman_affine_farrar_score_prepared",
                      &prepared_affine<AlignmentKind::local>, "_PreparedAffineScore", "int");
}

void bind__prepare_needleman_wunsch_affine_score(nb::module_& m) {
    reg::def_alignment(m, "_prepare_needleman_wunsch_affine_score",
                       &prepare_affine<AlignmentKind::global>, "_PreparedAffineScore");
}

void bind__needleman_wunsch_affine_score_prepared(nb::module_& m) {
    // Also accepts an object made by a local prepare function, and then returns its global score.
    reg::def_prepared(m, "_needleman_wunsch_affine_score_prepared",
                      &prepared_affine<AlignmentKind::global>, "_PreparedAffineScore", "int");
}

#endif  // KELVRO_VARNEL

}  // namespace kelvro
