// Farrar striped scoring of one pair of wide tokens (16-, 32- or 64-bit).
// The prepare members fill the states of the striped engine from a
// wide-token ChannelPair (profile rows from the distinct-token index, one
// column offset per target position, zeroed work columns); the score members
// prepare, run the kernel of the lane type and free.
//
// Tokens are only compared for equality while the profile is built, so the
// lane type `Lane` (int8 .. int64) is the caller's choice, made from the
// pair's score bound like the 8-bit channel road's width.  The members read
// only the two token vectors of the pair.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>

#include "align/wide_token_profile.hpp"
#include "farrar/farrar_states.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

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

template <class Lane, class Tok>
std::int64_t farrar_wide_local_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                     std::int64_t mismatch, std::int64_t gap);
template <class Lane, class Tok>
std::int64_t farrar_wide_global_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap);
template <class Lane, class Tok>
std::int64_t farrar_wide_local_affine_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                            std::int64_t mismatch, std::int64_t gap_open,
                                            std::int64_t gap_extend);
template <class Lane, class Tok>
std::int64_t farrar_wide_global_affine_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                             std::int64_t mismatch, std::int64_t gap_open,
                                             std::int64_t gap_extend);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
