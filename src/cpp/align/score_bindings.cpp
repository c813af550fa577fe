// Python entry points of the alignment scores, one pair or one query against
// many targets: smith_waterman_score, needleman_wunsch_score, their *_scores
// forms, smith_waterman_farrar_scores and smith_waterman_top_k.  Both modules
// compile these bindings; the drivers are the backend's (alignment_drivers.hpp).
#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "core/byte_view.hpp"
#include "core/calling_thread.hpp"
#include "core/errors.hpp"
#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace {

// `targets` read once into an owned sequence; a single str or bytes is
// refused first.
TargetSequence owned_alignment_targets(nb::handle targets) {
    refuse_single_text_targets(targets);
    return materialise_targets(targets);
}

// The query of a batch as the scores read it: its own copy
// (materialise_query), and of an array one export (pin_buffer), which every
// pair of a road that scores target by target then reads, whatever the
// object's __buffer__ answers the next time.  (A target takes part in one
// pair only: the batch road reads it once, and the pair roads pin it.)
nb::object scored_query(nb::handle query) {
    return pin_buffer(materialise_query(query));
}

// The targets as the scores read them: each target's own copy
// (materialise_query), taken before any target is tokenised, so that an
// item's __hash__ or __eq__ run for one target (or for the query) cannot
// empty another before it is read.  `seq` keeps the caller's targets (the
// top-k lists hold them).
TargetSequence scored_targets(const TargetSequence& seq) {
    nb::object tuple = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(seq.size)));
    if (!tuple.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < seq.size; ++i)
        PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(i),
                         materialise_query(seq.items[i]).release().ptr());
    TargetSequence out;
    out.items = &PyTuple_GET_ITEM(tuple.ptr(), 0);
    out.size = seq.size;
    out.sequence = std::move(tuple);
    return out;
}

template <AlignmentKind Kind>
std::int64_t score(nb::object query, nb::object target, std::int64_t match,
                   std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                   nb::object gap_extend_score, nb::object width) {
    const auto w = width_argument<PairWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    // One export of an array argument for every road of the pair (the
    // wide-token road probes it before the channel road does).
    const nb::object q = pin_buffer(query), t = pin_buffer(target);
    // A long pair looks for signals within the pair: Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return pair_score(Kind, q.ptr(), t.ptr(), s, w, checkpoint);
}

template <BatchKind Kind>
nb::object scores(nb::object query, nb::object targets, std::int64_t match,
                  std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                  nb::object gap_extend_score, nb::object width) {
    const auto w = width_argument<PairWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    const TargetSequence seq = owned_alignment_targets(targets);
    const nb::object q = scored_query(query);
    // Signals are looked for between targets and within a long one: Ctrl-C
    // raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return to_int64_ndarray(batch_scores(Kind, q.ptr(), scored_targets(seq), s, w, checkpoint));
}

// The targets are read before the other arguments are converted.
nb::list smith_waterman_top_k(nb::object query, nb::object targets, std::uint64_t k,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap_score,
                              nb::object gap_open_score, nb::object gap_extend_score,
                              nb::object width) {
    const TargetSequence seq = owned_alignment_targets(targets);
    const auto w = width_argument<PairWidth>(width);
    const AlignmentScores s =
        alignment_scores(match, mismatch, gap_score, gap_open_score, gap_extend_score);
    const nb::object q = scored_query(query);
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    const std::vector<std::int64_t> scores =
        batch_scores(BatchKind::local, q.ptr(), scored_targets(seq), s, w, checkpoint);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::higher_is_better);
}

}  // namespace

void bind_smith_waterman_score(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_score", &score<AlignmentKind::local>, "int");
}

void bind_needleman_wunsch_score(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_score", &score<AlignmentKind::global>, "int");
}

void bind_smith_waterman_scores(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_scores", &scores<BatchKind::local>, reg::kInt64Array,
                       "targets");
}

void bind_needleman_wunsch_scores(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_scores", &scores<BatchKind::global>,
                       reg::kInt64Array, "targets");
}

void bind_smith_waterman_farrar_scores(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_farrar_scores", &scores<BatchKind::farrar>,
                       reg::kInt64Array, "targets");
}

void bind_smith_waterman_top_k(nb::module_& m) {
    reg::def_alignment_top_k(m, "smith_waterman_top_k", &smith_waterman_top_k);
}

}  // namespace kelvro
