// The score and batch drivers of _varnel: smith_waterman_score,
// needleman_wunsch_score, their *_scores forms, smith_waterman_farrar_scores
// and smith_waterman_top_k.
//
// One pair: linear gaps go to the linear dispatch, affine gaps to the affine
// one (score_dispatch.hpp).  Many targets: the road is chosen from the gap
// scores alone.  With no positive gap score the batch road scores every
// target against one striped profile of the query, built over the symbols of
// all targets: 8-bit channels (bytes, str of at most 256 code points in all,
// int8/uint8 arrays, sequences of hashable items), or 16-, 32- or 64-bit
// tokens (arrays of 2-, 4- or 8-byte elements, str batches beyond 256 code
// points, object batches beyond 256 distinct items).  A positive gap score sends each target through its own pair road
// (the 8-bit striped kernels only for smith_waterman_farrar_scores).  Scores
// with no width given climb through saturating narrow lanes first.
// Every entry is the pairwise score.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <cstdint>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "align/object_token_road.hpp"
#include "align/score_dispatch.hpp"
#include "align/wide_token_batch_road.hpp"
#include "core/batch_channels.hpp"
#include "core/byte_view.hpp"
#include "farrar/batch_kernels.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/saturating_first.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

std::int64_t pair_score(AlignmentKind kind, PyObject* query, PyObject* target,
                        const AlignmentScores& s, PairWidth width, Checkpoint& checkpoint) {
    const bool global = kind == AlignmentKind::global;
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    if (s.linear())
        return global ? global_linear_score(query, target, a, b, o, width, &checkpoint)
                      : local_linear_score(query, target, a, b, o, width, &checkpoint);
    return global ? global_affine_score(query, target, a, b, o, e, width, &checkpoint)
                  : local_affine_score(query, target, a, b, o, e, width, &checkpoint);
}

namespace {

WideJob wide_job(bool global, const AlignmentScores& s) {
    if (global) return s.linear() ? WideJob::global_linear : WideJob::global_affine;
    return s.linear() ? WideJob::local_linear : WideJob::local_affine;
}

// The local scores of an 8-bit batch: climbing through saturating narrow
// lanes when no width was given and the bound needs wider lanes.
std::vector<std::int64_t> channel_local_scores(const ChannelBatchU8& batch,
                                               const AlignmentScores& s, std::int32_t request,
                                               Checkpoint& checkpoint) {
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    // A short query runs on 8-bit lanes first where no target can take its
    // optimum past them (the ceiling against the longest target).
    const std::uint64_t m = batch.query.size();
    std::uint64_t longest = 0;
    for (const auto& t : batch.targets) longest = std::max<std::uint64_t>(longest, t.size());
    const KernelWidth start = local_saturating_start(batch.width, request, a, b, o, e, m,
                                                     local_score_ceiling(a, b, m, longest));
    if (start == 0)
        return s.linear() ? farrar_local_batch_score(batch, a, b, o, checkpoint)
                          : farrar_local_affine_batch_score(batch, a, b, o, e, checkpoint);
    return s.linear()
               ? farrar_local_batch_score_saturating_first(batch, a, b, o, start, checkpoint)
               : farrar_local_affine_batch_score_saturating_first(batch, a, b, o, e, start,
                                                                  checkpoint);
}

// The global twin: climbing through saturating 16-bit lanes.
std::vector<std::int64_t> channel_global_scores(const ChannelBatchU8& batch,
                                                const AlignmentScores& s, std::int32_t request,
                                                Checkpoint& checkpoint) {
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    const KernelWidth start =
        global_saturating_start(batch.width, request, a, b, o, e, batch.query.size());
    if (start == 0)
        return s.linear() ? farrar_global_batch_score(batch, a, b, o, checkpoint)
                          : farrar_global_affine_batch_score(batch, a, b, o, e, checkpoint);
    return s.linear()
               ? farrar_global_batch_score_saturating_first(batch, a, b, o, start, checkpoint)
               : farrar_global_affine_batch_score_saturating_first(batch, a, b, o, e, start,
                                                                   checkpoint);
}

// The batch road: one striped profile of the query over the symbols of all
// targets, 8-bit channels for class 0 and wide tokens otherwise.  Sequences
// of objects with more than 256 distinct items in all take the wide-token
// road too, except for the Farrar kind, whose 8-bit channels refuse them
// with the channel's ValueError.
std::vector<std::int64_t> shared_profile_scores(BatchKind kind, PyObject* query,
                                                const TargetSequence& seq,
                                                const AlignmentScores& s, PairWidth width,
                                                Checkpoint& checkpoint) {
    const bool global = kind == BatchKind::global;
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    // The query's buffer is asked for once: the probe that picks the token
    // class is the one the tokens are copied from.
    BufferProbe query_probe = probe_buffer(query);
    const int batch_class = classify_batch_tokens(query, query_probe, seq.items, seq.size);
    if (batch_class != 0)
        return wide_token_batch_scores(batch_class, query, query_probe, seq.items, seq.size,
                                       wide_job(global, s), {a, b, o, e}, width, checkpoint);
    ChannelBatch<std::uint64_t> wide_objects;
    ChannelBatchU8 batch =
        tokenise_batch_u8(query, query_probe, seq.items, seq.size,
                          kind == BatchKind::farrar ? nullptr : &wide_objects);
    if (wide_objects.symbol_count > 256)
        return object_batch_scores(wide_objects, wide_job(global, s), {a, b, o, e}, width,
                                   checkpoint);
    const auto request = static_cast<std::int32_t>(width);
    set_batch_width(batch, a, b, o, e, request);
    if (!global) return channel_local_scores(batch, s, request, checkpoint);
    return channel_global_scores(batch, s, request, checkpoint);
}

}  // namespace

std::vector<std::int64_t> batch_scores(BatchKind kind, PyObject* query,
                                       const TargetSequence& seq, const AlignmentScores& s,
                                       PairWidth width, Checkpoint& checkpoint) {
    const bool global = kind == BatchKind::global;
    // No positive gap score: the batch road.
    if (s.gaps.open <= 0 && s.gaps.extend <= 0)
        return shared_profile_scores(kind, query, seq, s, width, checkpoint);
    std::vector<std::int64_t> scores;
    scores.reserve(seq.size);
    TargetWork work(checkpoint);
    for (std::size_t i = 0; i < seq.size; ++i) {
        // One export of an array target for the pair's roads.
        const nb::object pinned = pin_buffer(seq.items[i]);
        PyObject* target = pinned.ptr();
        // The Farrar kind: the 8-bit striped kernels only (the converters
        // take the request signed).
        scores.push_back(kind == BatchKind::farrar
                             ? farrar_score(query, target, s, static_cast<FarrarWidth>(width),
                                            checkpoint)
                             : pair_score(global ? AlignmentKind::global : AlignmentKind::local,
                                          query, target, s, width, checkpoint));
        work.done(TargetWork::kUnsizedTarget);
    }
    return scores;
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
