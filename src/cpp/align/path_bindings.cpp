// Python entry points of the alignment paths: smith_waterman_path_info,
// needleman_wunsch_path_info (the path) and smith_waterman_path,
// needleman_wunsch_path (its aligned rows).  Both modules compile these
// bindings; the drivers are the backend's (alignment_drivers.hpp).
#include <nanobind/nanobind.h>

#include <cstdint>

#include "align/alignment_drivers.hpp"
#include "core/calling_thread.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

// The path (`Rows` false) or the aligned rows of the alignment.
template <AlignmentKind Kind, bool Rows>
auto path(nb::object query, nb::object target, std::int64_t match, std::int64_t mismatch,
          std::int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
          nb::object width) {
    const auto w = width_argument<PairWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    // A long pair looks for signals within its passes: Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    if constexpr (Rows) return aligned_rows(Kind, query.ptr(), target.ptr(), s, w, checkpoint);
    else return alignment_path(Kind, query.ptr(), target.ptr(), s, w, checkpoint);
}

}  // namespace

void bind_smith_waterman_path(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_path", &path<AlignmentKind::local, true>,
                       "AlignmentResult");
}

void bind_smith_waterman_path_info(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_path_info", &path<AlignmentKind::local, false>,
                       "AlignmentPath");
}

void bind_needleman_wunsch_path(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_path", &path<AlignmentKind::global, true>,
                       "AlignmentResult");
}

void bind_needleman_wunsch_path_info(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_path_info", &path<AlignmentKind::global, false>,
                       "AlignmentPath");
}

}  // namespace kelvro
