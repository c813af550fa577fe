// Farrar striped scoring of wide tokens (16-, 32- or 64-bit): one pair, or
// one query against every target of a batch.
//
// The prepare members fill the states of the striped engine from the query
// and the target (or all targets): profile rows from the distinct-token index
// (wide_token_profile.hpp), column offsets per target position, zeroed work
// columns.  A batch builds one profile over the tokens of all its targets and
// one state, and per target only loads that target's column offsets and
// length before the kernel runs.
//
// Tokens are only compared for equality while the profile is built, so the
// lane type `Lane` (int8 .. int64) is the caller's choice, made from the score
// bound of the pair (or of the query and the longest target) like the 8-bit
// channel road's width.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <vector>

#include "align/wide_token_profile.hpp"
#include "core/batch_channels.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/farrar_states.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

enum class WideJob { local_linear, global_linear, local_affine, global_affine };

struct WideScores {
    std::int64_t match, mismatch, gap_open, gap_extend;  // linear: open == extend
};

// The width-dispatch message of the striped family that serves a job.
inline const char* wide_width_message(WideJob job) {
    switch (job) {
        case WideJob::local_linear: return kFarrarWidthMessage;
        case WideJob::global_linear: return kGlobalFarrarWidthMessage;
        case WideJob::local_affine: return kAffineFarrarWidthMessage;
        default: return kGlobalAffineFarrarWidthMessage;
    }
}

// Linear gaps: one state serves the local and the global linear kernel.
template <class Lane, class Tok>
FarrarLinearState<Lane> farrar_wide_linear_prepare(const ChannelPair<Tok>& pair,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap);

// Affine gaps: one state serves the local and the global affine kernels
// (the global kernels compute their first-column boundary themselves).
template <class Lane, class Tok>
FarrarAffineState<Lane> farrar_wide_affine_prepare(const ChannelPair<Tok>& pair,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap_open,
                                                   std::int64_t gap_extend);

// The score of one pair; a long pair reaches the checkpoint (when given)
// within the pair.
template <class Lane, class Tok>
std::int64_t farrar_wide_score(const ChannelPair<Tok>& pair, WideJob job, const WideScores& s,
                               Checkpoint* checkpoint);

// One score per target, in target order.  An empty query or target is
// scored by its formula (local 0; global gap * length, or
// open + (length - 1) * extend); no closed-form shortcut is tried.  The
// checkpoint is reached between targets and within a long one.
template <class Lane, class Tok>
std::vector<std::int64_t> farrar_wide_batch_scores(const ChannelBatch<Tok>& batch, WideJob job,
                                                   const WideScores& s, Checkpoint& checkpoint);

// The local score of one pair climbing through saturating narrow lanes
// from lanes of `start` bits (local_saturating_start, saturating_first.hpp)
// to `Lane` lanes, each rung resumed from the column where the one below
// saturated.
template <class Lane, class Tok>
std::int64_t farrar_wide_local_score_saturating_first(const ChannelPair<Tok>& pair, WideJob job,
                                                      const WideScores& s, KernelWidth start,
                                                      Checkpoint* checkpoint);

// One local score per target, each climbing the same way.
template <class Lane, class Tok>
std::vector<std::int64_t> farrar_wide_local_batch_scores_saturating_first(
    const ChannelBatch<Tok>& batch, WideJob job, const WideScores& s, KernelWidth start,
    Checkpoint& checkpoint);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
