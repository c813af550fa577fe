// The Farrar striped score kernels over 8-bit channel pairs: local and
// global, linear and affine, at lane widths 8, 16, 32 and 64 bits.
//
// Layers per family: a kernel over a filled state (allocates nothing and
// never fails), a driver per width (shortcut, build, run, free) and one
// dispatcher that visits the pair's KernelWidth.  Only _varnel has
// them; the closed-form shortcuts (closed_form.hpp) are in both builds.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>

#include "core/kernel_width.hpp"
#include "farrar/farrar_states.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

// ---- local linear ---------------------------------------------------------

// Fill a local linear state the way the drivers and the prepared writer do:
// closed-form shortcut first; profile, offsets and work columns only when
// the kernel has to run.
template <class T>
void fill_local_linear_state(FarrarLinearState<T>& state, const ChannelPairU8& pair,
                             std::int64_t match, std::int64_t mismatch, std::int64_t gap);

template <class T>
std::int64_t farrar_local_kernel(FarrarLinearState<T>& state);
// The form for a query of exactly 1,024 tokens and a gap score <= 0
// (64, 128, 256 segments at widths 8, 16, 32).
template <class T>
std::int64_t farrar_local_fixed_kernel(FarrarLinearState<T>& state);

// 8-bit lanes that saturate at 127 instead of wrapping, for gap scores <= 0
// whose score bound needs wider lanes (saturating_first.hpp): a result below
// 127 is the exact score, 127 means "at least 127".  The run stops at the
// first column whose best reaches 127; with `saturated_column` it stores
// that column there and leaves the (exact) H column before it in
// h_previous, from which a wider run resumes.
std::int64_t farrar_local_kernel_saturating_i8(FarrarLinearState<std::int8_t>& state,
                                               std::uint64_t* saturated_column = nullptr);

// The local score of a filled state `state` resumed at column `column` of
// its target from the H column before it that a saturating run of the same
// pair left in `from` (no closed form known there); the result is the
// pair's score.
template <class T>
std::int64_t farrar_local_resume_from_i8(FarrarLinearState<T>& state,
                                         const FarrarLinearState<std::int8_t>& from,
                                         std::uint64_t column);

template <class T>
std::int64_t farrar_local_score_t(const ChannelPairU8& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap);

std::int64_t farrar_local_score(const ChannelPairU8& pair, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap);

// farrar_local_score, through saturating 8-bit lanes first where
// saturating_lanes_first allows it (saturating_first.hpp): `request` is the
// width the caller was given (0 = none).
std::int64_t farrar_local_score_saturating_first(const ChannelPairU8& pair, std::int64_t match,
                                                 std::int64_t mismatch, std::int64_t gap,
                                                 std::int32_t request);

// ---- global linear --------------------------------------------------------

template <class T>
void fill_global_linear_state(FarrarLinearState<T>& state, const ChannelPairU8& pair,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap);

template <class T>
std::int64_t farrar_global_kernel(FarrarLinearState<T>& state);

template <class T>
std::int64_t farrar_global_score_t(const ChannelPairU8& pair, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap);

std::int64_t farrar_global_score(const ChannelPairU8& pair, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap);

// ---- affine states and local affine ---------------------------------------

template <class T>
FarrarAffineState<T> farrar_affine_state(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend);

template <class T>
std::int64_t farrar_local_affine_kernel(FarrarAffineState<T>& state,
                                        const std::uint64_t* offsets, std::uint64_t count);

// The affine twin of farrar_local_kernel_saturating_i8, for
// open <= extend <= 0; a stopped run also leaves the E column it read in
// e_column (`saturated_column` counts into `offsets`).
std::int64_t farrar_local_affine_kernel_saturating_i8(FarrarAffineState<std::int8_t>& state,
                                                      const std::uint64_t* offsets,
                                                      std::uint64_t count,
                                                      std::uint64_t* saturated_column = nullptr);

// The affine twin of farrar_local_resume_from_i8: `state` resumed at
// offsets[column] from the H and E columns a saturating run over the same
// pair (and the same offsets) left in `from`.
template <class T>
std::int64_t farrar_local_affine_resume_from_i8(FarrarAffineState<T>& state,
                                                const FarrarAffineState<std::int8_t>& from,
                                                const std::uint64_t* offsets,
                                                std::uint64_t count, std::uint64_t column);

template <class T>
std::int64_t farrar_local_affine_score_t(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend);

std::int64_t farrar_local_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend);

// The affine twin of farrar_local_score_saturating_first.
std::int64_t farrar_local_affine_score_saturating_first(const ChannelPairU8& pair,
                                                        std::int64_t match,
                                                        std::int64_t mismatch,
                                                        std::int64_t gap_open,
                                                        std::int64_t gap_extend,
                                                        std::int32_t request);

// ---- global affine --------------------------------------------------------

// H0 into h_previous and E0 into e_column (copied from the cached boundary
// when the state has one).
template <class T>
void farrar_global_affine_boundary(FarrarAffineState<T>& state);

// A local affine state plus the cached boundary.
template <class T>
FarrarAffineState<T> farrar_global_affine_state(const ChannelPairU8& pair, std::int64_t match,
                                                std::int64_t mismatch, std::int64_t gap_open,
                                                std::int64_t gap_extend);

// General (any query length), unpadded (the query fills every lane) and
// square (unpadded, and as long as the target) kernels.
template <class T>
std::int64_t farrar_global_affine_kernel(FarrarAffineState<T>& state);
template <class T>
std::int64_t farrar_global_affine_kernel_unpadded(FarrarAffineState<T>& state);
template <class T>
std::int64_t farrar_global_affine_kernel_square(FarrarAffineState<T>& state);

// The shape rule: general, square or unpadded kernel for this state.
template <class T>
std::int64_t farrar_global_affine_run(FarrarAffineState<T>& state);

template <class T>
std::int64_t farrar_global_affine_score_t(const ChannelPairU8& pair, std::int64_t match,
                                          std::int64_t mismatch, std::int64_t gap_open,
                                          std::int64_t gap_extend);

std::int64_t farrar_global_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend);

inline constexpr const char* kFarrarWidthMessage = "unsupported Farrar score width";
inline constexpr const char* kGlobalFarrarWidthMessage = "unsupported global Farrar score width";
inline constexpr const char* kAffineFarrarWidthMessage = "unsupported affine Farrar score width";
inline constexpr const char* kGlobalAffineFarrarWidthMessage =
    "unsupported global affine Farrar score width";

}  // namespace kelvro

#endif  // KELVRO_VARNEL
