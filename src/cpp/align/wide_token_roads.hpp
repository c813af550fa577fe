// The wide-token roads of the pairwise score dispatchers.
//
// Contract of all four: when (query, target) belongs to a wide-token road
// they score it and return the score (or raise, as the converters do);
// when it does not they return std::nullopt, having computed and raised
// nothing and holding no buffer.  A dispatcher calls the one of its gap model
// and locality first and takes its own roads only on std::nullopt:
//
//     if (auto s = local_linear_score_wide(q, t, match, mismatch, gap, width, cp)) return *s;
//
// A pair belongs to a wide road when
//   - both arguments export a buffer of the same element type, that type
//     having 2, 4 or 8-byte elements (int16/uint16/float16, int32/uint32/
//     float32, int64/uint64/float64): the raw element bit patterns are the
//     tokens; or
//   - both are `str`, not both of the one-byte storage kind, with more than
//     256 distinct code points together: 16-bit dense ids up to 65,535
//     distinct code points, 32-bit code points beyond.
// Any sign of gap scores is scored by the striped kernels here.  `width` is
// the request (0 = automatic), validated against the score bound.  The
// kernel lanes are as wide as the score bound needs (or as a wider `width`
// requests), whatever the token width: no lane ever wraps, and short inputs
// run 8 or 16 lanes per vector even with 64-bit tokens.  A long pair
// reaches the checkpoint (when given) within the pair.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>
#include <optional>

#include "align/wide_token_farrar.hpp"

namespace kelvro {

std::optional<std::int64_t> local_linear_score_wide(PyObject* query, PyObject* target,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap, std::uint32_t width,
                                                    Checkpoint* checkpoint);
std::optional<std::int64_t> global_linear_score_wide(PyObject* query, PyObject* target,
                                                     std::int64_t match, std::int64_t mismatch,
                                                     std::int64_t gap, std::uint32_t width,
                                                     Checkpoint* checkpoint);
std::optional<std::int64_t> local_affine_score_wide(PyObject* query, PyObject* target,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap_open,
                                                    std::int64_t gap_extend,
                                                    std::uint32_t width, Checkpoint* checkpoint);
std::optional<std::int64_t> global_affine_score_wide(PyObject* query, PyObject* target,
                                                     std::int64_t match, std::int64_t mismatch,
                                                     std::int64_t gap_open,
                                                     std::int64_t gap_extend,
                                                     std::uint32_t width, Checkpoint* checkpoint);

// The score of a pair already tokenised (16-, 32- or 64-bit tokens, its score
// bound set) at the lanes the bound needs or `width` (the request, 0 =
// none) asks for.
template <class Tok>
std::int64_t wide_pair_score(const ChannelPair<Tok>& pair, WideJob job, const WideScores& s,
                             std::int32_t width, Checkpoint* checkpoint);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
