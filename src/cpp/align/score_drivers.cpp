// One query against many targets: smith_waterman_scores,
// needleman_wunsch_scores, smith_waterman_farrar_scores and
// smith_waterman_top_k of the SIMD module.
//
// The road is chosen from the gap scores alone.  With no positive gap score
// the batch road scores every target against one striped profile of the
// query, built over the symbols of all targets: 8-bit channels (bytes, str
// of at most 256 code points in all, int8/uint8 arrays, sequences of
// hashable items), or 16-, 32- or 64-bit tokens (arrays of 2-, 4- or 8-byte
// elements, str batches beyond 256 code points).  A positive gap score sends
// each target through its own per-target road (the 8-bit striped kernels
// only for smith_waterman_farrar_scores).  Every entry is the pairwise score.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "align/alignment_top_k.hpp"
#include "align/score_dispatch.hpp"
#include "align/wide_token_batch.hpp"
#include "core/batch_channels.hpp"
#include "core/errors.hpp"
#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "farrar/batch_kernels.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar_preprocess.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace {

struct BatchScores {
    std::int64_t match;
    std::int64_t mismatch;
    std::int64_t open;
    std::int64_t extend;
    std::uint32_t width;

    bool linear() const { return open == extend; }
    // No positive gap score: the batch road.
    bool batch_road() const { return open <= 0 && extend <= 0; }
};

std::int64_t local_pair_score(PyObject* q, PyObject* t, const BatchScores& s) {
    if (s.linear()) return local_linear_score(q, t, s.match, s.mismatch, s.open, s.width);
    return local_affine_score(q, t, s.match, s.mismatch, s.open, s.extend, s.width);
}

std::int64_t global_pair_score(PyObject* q, PyObject* t, const BatchScores& s) {
    if (s.linear()) return global_linear_score(q, t, s.match, s.mismatch, s.open, s.width);
    return global_affine_score(q, t, s.match, s.mismatch, s.open, s.extend, s.width);
}

// The 8-bit striped kernels only: no wide-token road, no scalar road.
std::int64_t farrar_pair_score(PyObject* q, PyObject* t, const BatchScores& s) {
    ChannelPairU8 pair = preprocess_pair(q, t, s.match, s.mismatch, s.open, s.extend,
                                         static_cast<std::int32_t>(s.width));
    if (s.linear()) return farrar_local_score(pair, s.match, s.mismatch, s.open);
    return farrar_local_affine_score(pair, s.match, s.mismatch, s.open, s.extend);
}

template <class PairScore>
std::vector<std::int64_t> score_each(nb::handle query, const TargetSequence& seq,
                                     const BatchScores& s, PairScore pair_score) {
    std::vector<std::int64_t> scores;
    scores.reserve(seq.size);
    for (std::size_t i = 0; i < seq.size; ++i)
        scores.push_back(pair_score(query.ptr(), seq.items[i], s));
    return scores;
}

enum class BatchKind { local, global, farrar };

// The batch road: one striped profile of the query over the symbols of all
// targets, 8-bit channels for class 0 and wide tokens otherwise.  The
// symbols of an 8-bit batch share one id space, so more than 256 of them in
// all is refused with the channel's ValueError.
std::vector<std::int64_t> shared_profile_scores(bool global, PyObject* query,
                                                const TargetSequence& seq, const BatchScores& s) {
    const int batch_class = classify_batch_tokens(query, seq.items, seq.size);
    if (batch_class != 0) {
        const WideJob job = global ? (s.linear() ? WideJob::global_linear : WideJob::global_affine)
                                   : (s.linear() ? WideJob::local_linear : WideJob::local_affine);
        return wide_token_batch_scores(batch_class, query, seq.items, seq.size, job,
                                       {s.match, s.mismatch, s.open, s.extend}, s.width);
    }
    ChannelBatchU8 batch = tokenise_batch_u8(query, seq.items, seq.size);
    set_batch_width(batch, s.match, s.mismatch, s.open, s.extend,
                    static_cast<std::int32_t>(s.width));
    if (s.linear())
        return global ? farrar_global_batch_score(batch, s.match, s.mismatch, s.open)
                      : farrar_local_batch_score(batch, s.match, s.mismatch, s.open);
    return global ? farrar_global_affine_batch_score(batch, s.match, s.mismatch, s.open,
                                                     s.extend)
                  : farrar_local_affine_batch_score(batch, s.match, s.mismatch, s.open,
                                                    s.extend);
}

std::vector<std::int64_t> batch_scores(BatchKind kind, nb::handle query,
                                       const TargetSequence& seq, const BatchScores& s) {
    const nb::object q = materialise_query(query);
    const bool global = kind == BatchKind::global;
    if (s.batch_road()) return shared_profile_scores(global, q.ptr(), seq, s);
    if (global) return score_each(q, seq, s, global_pair_score);
    if (kind == BatchKind::farrar) return score_each(q, seq, s, farrar_pair_score);
    return score_each(q, seq, s, local_pair_score);
}

template <BatchKind Kind>
Int64Array scores_impl(nb::object query, nb::object targets, std::int64_t match,
                       std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                       nb::object gap_extend_score, nb::object width) {
    const std::uint32_t w = unsigned_width_argument(width);
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    const TargetSequence seq = owned_alignment_targets(targets);
    const BatchScores s{match, mismatch, gaps.open, gaps.extend, w};
    return to_int64_ndarray(batch_scores(Kind, query, seq, s));
}

nb::list smith_waterman_top_k_impl(nb::object query, nb::object targets, std::uint64_t k,
                                   std::int64_t match, std::int64_t mismatch,
                                   std::int64_t gap_score, nb::object gap_open_score,
                                   nb::object gap_extend_score, nb::object width) {
    const TargetSequence seq = owned_alignment_targets(targets);
    const std::uint32_t w = unsigned_width_argument(width);
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    const BatchScores s{match, mismatch, gaps.open, gaps.extend, w};
    const std::vector<std::int64_t> scores = batch_scores(BatchKind::local, query, seq, s);
    return select_top_k_i64(seq.items, scores, k, TopKOrder::higher_is_better);
}

}  // namespace

void bind_smith_waterman_scores(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_scores", &scores_impl<BatchKind::local>,
                       reg::kInt64Array, "targets");
}

void bind_needleman_wunsch_scores(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_scores", &scores_impl<BatchKind::global>,
                       reg::kInt64Array, "targets");
}

void bind_smith_waterman_farrar_scores(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_farrar_scores", &scores_impl<BatchKind::farrar>,
                       reg::kInt64Array, "targets");
}

void bind_smith_waterman_top_k(nb::module_& m) {
    def_smith_waterman_top_k(m, &smith_waterman_top_k_impl);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
