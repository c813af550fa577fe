// The generic backend's Farrar-family local linear score: a closed-form
// cascade, then a scalar two-row kernel whose cells are as wide as the
// pair's KernelWidth.  Serves the one-shot, per-target and prepared forms.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/checkpoint.hpp"
#include "core/kernel_width.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

struct AlignmentScores;

namespace backend_generic {

namespace detail {

// Native value of _PreparedSmithWatermanFarrarScore: the converted pair and
// the scores, never changed after preparation.
struct PreparedFarrarScore {
    ChannelPairU8 pair;
    std::int64_t match_score = 0;
    std::int64_t mismatch_score = 0;
    std::int64_t gap_score = 0;

    PreparedFarrarScore() = default;
    PreparedFarrarScore(ChannelPairU8&& p, std::int64_t match, std::int64_t mismatch,
                        std::int64_t gap)
        : pair(std::move(p)), match_score(match), mismatch_score(mismatch), gap_score(gap) {}
    PreparedFarrarScore(const PreparedFarrarScore&) = default;
    // The moved-from value keeps its scalars and holds empty token vectors.
    PreparedFarrarScore(PreparedFarrarScore&& o) noexcept
        : pair(std::move(o.pair)),
          match_score(o.match_score),
          mismatch_score(o.mismatch_score),
          gap_score(o.gap_score) {
        o.pair.query.clear();
        o.pair.target.clear();
    }
    PreparedFarrarScore& operator=(const PreparedFarrarScore&) = default;
    PreparedFarrarScore& operator=(PreparedFarrarScore&&) noexcept = default;
};

}  // namespace detail

// True when no byte value occurs in both arrays.
bool disjoint_byte_sets(const std::uint8_t* a, std::size_t a_len, const std::uint8_t* b,
                        std::size_t b_len);

// Cascade, then the kernel of pair.width (RuntimeError "unsupported Farrar
// score width" for any other width); a long pair reaches the checkpoint
// (when given) within the pair.  one_pair: the kernel scores a cell on a
// branch, as for a pair scored on its own; else on a select, as for the
// varied pairs of a batch (local_linear_kernel's Branch).
std::int64_t farrar_local_score_generic(const ChannelPairU8& pair, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap,
                                        Checkpoint* checkpoint = nullptr,
                                        bool one_pair = true);

// The channel pair of query and target, then the cascade and kernel (linear
// gaps) or the scalar affine score: smith_waterman_farrar_score (one_pair)
// and each target of smith_waterman_farrar_scores.
std::int64_t farrar_channel_score(PyObject* query, PyObject* target,
                                  const AlignmentScores& scores, std::int32_t width,
                                  Checkpoint* checkpoint, bool one_pair);

}  // namespace backend_generic

}  // namespace kelvro
