// Python entry points of the generic backend's alignment scores:
// smith_waterman_score, needleman_wunsch_score, their per-target *_scores
// loops and smith_waterman_top_k.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "align/alignment_top_k.hpp"
#include "backend_generic/score_dispatch.hpp"
#include "core/backend.hpp"
#include "core/errors.hpp"
#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace backend_generic {

namespace {

// Every target is scored against the query on its own (own tokens, own width).
std::vector<std::int64_t> scores_per_target(bool global, nb::handle query,
                                            const TargetSequence& seq, std::int64_t match,
                                            std::int64_t mismatch, std::int64_t open,
                                            std::int64_t extend, std::int32_t width) {
    std::vector<std::int64_t> scores;
    scores.reserve(seq.size);
    for (std::size_t i = 0; i < seq.size; ++i)
        scores.push_back(pair_score_generic(global, query.ptr(), seq.items[i], match, mismatch,
                                            open, extend, width));
    return scores;
}

}  // namespace

std::vector<std::int64_t> local_scores_per_target_generic(nb::handle query, nb::handle targets,
                                                          std::int64_t match,
                                                          std::int64_t mismatch,
                                                          std::int64_t open, std::int64_t extend,
                                                          std::int32_t width) {
    const TargetSequence seq = owned_alignment_targets(targets);
    const nb::object q = materialise_query(query);
    return scores_per_target(false, q, seq, match, mismatch, open, extend, width);
}

std::vector<std::int64_t> global_scores_per_target_generic(nb::handle query, nb::handle targets,
                                                           std::int64_t match,
                                                           std::int64_t mismatch,
                                                           std::int64_t open,
                                                           std::int64_t extend,
                                                           std::int32_t width) {
    const TargetSequence seq = owned_alignment_targets(targets);
    const nb::object q = materialise_query(query);
    return scores_per_target(true, q, seq, match, mismatch, open, extend, width);
}

nb::list smith_waterman_top_k_impl_generic(nb::handle query, nb::handle targets, std::uint64_t k,
                                           std::int64_t match, std::int64_t mismatch,
                                           std::int64_t gap_score, nb::handle gap_open_score,
                                           nb::handle gap_extend_score, nb::handle width) {
    const TargetSequence seq = owned_alignment_targets(targets);
    const std::int32_t w = requested_width(width);
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    const nb::object q = materialise_query(query);
    const std::vector<std::int64_t> scores =
        scores_per_target(false, q, seq, match, mismatch, gaps.open, gaps.extend, w);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::higher_is_better);
}

namespace {

template <bool Global>
std::int64_t score_impl(nb::object query, nb::object target, std::int64_t match,
                        std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                        nb::object gap_extend_score, nb::object width) {
    const std::int32_t w = requested_width(width);
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    return pair_score_generic(Global, query.ptr(), target.ptr(), match, mismatch, gaps.open,
                              gaps.extend, w);
}

template <bool Global>
Int64Array scores_impl(nb::object query, nb::object targets, std::int64_t match,
                       std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                       nb::object gap_extend_score, nb::object width) {
    const std::int32_t w = requested_width(width);
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    std::vector<std::int64_t> scores =
        Global ? global_scores_per_target_generic(query, targets, match, mismatch, gaps.open,
                                                  gaps.extend, w)
               : local_scores_per_target_generic(query, targets, match, mismatch, gaps.open,
                                                 gaps.extend, w);
    return to_int64_ndarray(std::move(scores));
}

}  // namespace

}  // namespace backend_generic

// ---- Python registration (compiled into _generic only) ----------------------

void bind_smith_waterman_score(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_score", &backend_generic::score_impl<false>, "int");
}

void bind_needleman_wunsch_score(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_score", &backend_generic::score_impl<true>, "int");
}

void bind_smith_waterman_scores(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_scores", &backend_generic::scores_impl<false>,
                       reg::kInt64Array, "targets");
}

void bind_needleman_wunsch_scores(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_scores", &backend_generic::scores_impl<true>,
                       reg::kInt64Array, "targets");
}

void bind_smith_waterman_top_k(nb::module_& m) {
    def_smith_waterman_top_k(
        m, [](nb::object query, nb::object targets, std::uint64_t k, std::int64_t match,
              std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
              nb::object gap_extend_score, nb::object width) {
            return backend_generic::smith_waterman_top_k_impl_generic(
                query, targets, k, match, mismatch, gap_score, gap_open_score, gap_extend_score,
                width);
        });
}

}  // namespace kelvro
