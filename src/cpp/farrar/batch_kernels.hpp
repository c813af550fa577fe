// Striped scores of one query against every target of a batch: the query's
// profile is built once over the symbols of all targets and each target runs
// the pairwise kernel over it, so every score is the pairwise kernel's score
// for that target (SIMD module only).  Gap scores are at most 0.  The
// checkpoint is reached between targets (every few of them, by their work)
// and within a long target.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <vector>

#include "core/batch_channels.hpp"
#include "core/checkpoint.hpp"
#include "core/kernel_width.hpp"

namespace kelvro {

inline constexpr const char* kBatchFarrarWidthMessage = "unsupported batch Farrar score width";
inline constexpr const char* kBatchAffineFarrarWidthMessage =
    "unsupported batch affine Farrar score width";

// One score per target, in batch order.
std::vector<std::int64_t> farrar_local_batch_score(const ChannelBatchU8& batch,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap, Checkpoint& checkpoint);
// The local batches climbing through saturating narrow lanes from lanes of
// `start` bits (local_saturating_start, saturating_first.hpp): a target
// that saturates resumes on the next width from the column where it did.
std::vector<std::int64_t> farrar_local_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch, std::int64_t gap,
    KernelWidth start, Checkpoint& checkpoint);
std::vector<std::int64_t> farrar_local_affine_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, KernelWidth start, Checkpoint& checkpoint);
std::vector<std::int64_t> farrar_global_batch_score(const ChannelBatchU8& batch,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap, Checkpoint& checkpoint);
std::vector<std::int64_t> farrar_local_affine_batch_score(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, Checkpoint& checkpoint);
// The global batches climbing through saturating 16-bit lanes from `start`
// (global_saturating_start): a target whose column leaves the lanes' band
// resumes at the batch's width after it.
std::vector<std::int64_t> farrar_global_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch, std::int64_t gap,
    KernelWidth start, Checkpoint& checkpoint);
std::vector<std::int64_t> farrar_global_affine_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, KernelWidth start, Checkpoint& checkpoint);
std::vector<std::int64_t> farrar_global_affine_batch_score(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, Checkpoint& checkpoint);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
