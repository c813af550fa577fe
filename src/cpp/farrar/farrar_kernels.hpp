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
#include <type_traits>

#include "core/kernel_width.hpp"
#include "farrar/farrar_states.hpp"
#include "farrar/saturating_first.hpp"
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

// Lanes of 8 or 16 bits (T) that saturate at the lane maximum instead of
// wrapping, for gap scores <= 0 whose score bound needs wider lanes
// (saturating_first.hpp): a result below the maximum is the exact score,
// the maximum means "at least the maximum".  The run stops at the first
// column whose best reaches the maximum, stores that column in
// `saturated_column` and leaves the (exact) H column before it in
// h_previous, from which a wider run resumes; `saturated_column` is left
// alone when the run does not stop.
template <class T>
std::int64_t farrar_local_kernel_saturating(FarrarLinearState<T>& state,
                                            std::uint64_t* saturated_column);

// The local score of a filled state `state` resumed at column `column` of
// its target from the H column before it that a run of narrower lanes over
// the same pair left in `from` (no closed form known there).  With
// `saturated_column` (lanes of 16 bits) the run saturates as above and the
// result may stand for more; without, the result is the pair's score.
template <class T, class From>
std::int64_t farrar_local_resume(FarrarLinearState<T>& state, const FarrarLinearState<From>& from,
                                 std::uint64_t column, std::uint64_t* saturated_column = nullptr);

// The one-shot drivers below run on the calling thread; a long pair reaches
// `checkpoint` (when given) within the pair, on states of the call's own.
template <class T>
std::int64_t farrar_local_score_t(const ChannelPairU8& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap,
                                  Checkpoint* checkpoint);

std::int64_t farrar_local_score(const ChannelPairU8& pair, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap,
                                Checkpoint* checkpoint);

// farrar_local_score, through saturating narrow lanes first where
// local_saturating_start allows it (saturating_first.hpp): `request` is
// the width the caller was given (0 = none).
std::int64_t farrar_local_score_saturating_first(const ChannelPairU8& pair, std::int64_t match,
                                                 std::int64_t mismatch, std::int64_t gap,
                                                 std::int32_t request, Checkpoint* checkpoint);

// ---- global linear --------------------------------------------------------

template <class T>
void fill_global_linear_state(FarrarLinearState<T>& state, const ChannelPairU8& pair,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap);

template <class T>
std::int64_t farrar_global_kernel(FarrarLinearState<T>& state);

template <class T>
std::int64_t farrar_global_score_t(const ChannelPairU8& pair, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap,
                                   Checkpoint* checkpoint);

std::int64_t farrar_global_score(const ChannelPairU8& pair, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap,
                                 Checkpoint* checkpoint);

// 16-bit lanes (T) that saturate at both ends, for gap <= 0, scores within
// a signed byte and a first column inside the band (global_saturating_start,
// saturating_first.hpp): the exact score, unless the H values of a column
// leave the band of kGlobalMargin inside the lanes' ends before the last
// column; then the run stores the column after it in `saturated_column`,
// leaves that (exact) column's H in h_previous and its result means
// nothing.  Without `saturated_column` (a band known to hold,
// global_band_holds) the run watches nothing and its result is exact.
template <class T>
std::int64_t farrar_global_kernel_saturating(FarrarLinearState<T>& state,
                                             std::uint64_t* saturated_column);

// The global score of a filled state resumed at column `column` from the H
// column before it that a saturating run over the same pair left in `from`.
template <class T, class From>
std::int64_t farrar_global_resume(FarrarLinearState<T>& state, const FarrarLinearState<From>& from,
                                  std::uint64_t column);

// farrar_global_score, through saturating 16-bit lanes first where
// global_saturating_start allows it; `request` as for the local form.
std::int64_t farrar_global_score_saturating_first(const ChannelPairU8& pair, std::int64_t match,
                                                  std::int64_t mismatch, std::int64_t gap,
                                                  std::int32_t request, Checkpoint* checkpoint);

// ---- affine states and local affine ---------------------------------------

// Fill an affine state for the pair (no cached boundary), reusing its
// buffers: a state with no segments when a side is empty.
template <class T>
void fill_affine_state(FarrarAffineState<T>& state, const ChannelPairU8& pair,
                       std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                       std::int64_t gap_extend);

// The same for a rung of a climb over a non-empty pair, from `from`, the
// state a narrower rung filled for it: the target's symbols are numbered as
// there.
template <class T, class From>
void fill_affine_rung_state(FarrarAffineState<T>& state, const FarrarAffineState<From>& from,
                            const ChannelPairU8& pair, std::int64_t match,
                            std::int64_t mismatch, std::int64_t gap_open,
                            std::int64_t gap_extend);

// The state of lanes U of a one-shot affine climb over `pair` (LentRungs),
// filled: from the matrix edge when From is FromEdge, else numbered as the
// state of the rung below it, of lanes From.
template <class U, class From, class Rungs>
auto& filled_affine_rung(Rungs& rungs, const ChannelPairU8& pair, std::int64_t match,
                         std::int64_t mismatch, std::int64_t gap_open,
                         std::int64_t gap_extend) {
    auto& state = rungs.template at<U>();
    if constexpr (std::is_same_v<From, FromEdge>)
        fill_affine_state(state, pair, match, mismatch, gap_open, gap_extend);
    else
        fill_affine_rung_state(state, rungs.template at<From>(), pair, match, mismatch,
                               gap_open, gap_extend);
    return state;
}

template <class T>
FarrarAffineState<T> farrar_affine_state(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend);

template <class T>
std::int64_t farrar_local_affine_kernel(FarrarAffineState<T>& state,
                                        const std::uint64_t* offsets, std::uint64_t count);

// The affine twins of farrar_local_kernel_saturating and
// farrar_local_resume, for open <= extend <= 0 (`offsets` and `count` are
// the run's column offsets; `column` and `saturated_column` count into
// them).  A stopped run also leaves the E column it read in e_column; a
// resumed one starts from the H and E columns `from` left.
template <class T>
std::int64_t farrar_local_affine_kernel_saturating(FarrarAffineState<T>& state,
                                                   const std::uint64_t* offsets,
                                                   std::uint64_t count,
                                                   std::uint64_t* saturated_column);

template <class T, class From>
std::int64_t farrar_local_affine_resume(FarrarAffineState<T>& state,
                                        const FarrarAffineState<From>& from,
                                        const std::uint64_t* offsets, std::uint64_t count,
                                        std::uint64_t column,
                                        std::uint64_t* saturated_column = nullptr);

template <class T>
std::int64_t farrar_local_affine_score_t(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend, Checkpoint* checkpoint);

std::int64_t farrar_local_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend, Checkpoint* checkpoint);

// The affine twin of farrar_local_score_saturating_first.
std::int64_t farrar_local_affine_score_saturating_first(const ChannelPairU8& pair,
                                                        std::int64_t match,
                                                        std::int64_t mismatch,
                                                        std::int64_t gap_open,
                                                        std::int64_t gap_extend,
                                                        std::int32_t request,
                                                        Checkpoint* checkpoint);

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

// The kernel of the state's shape: general (any query length), unpadded
// (the query fills every lane) or square (unpadded, and as long as the
// target).
template <class T>
std::int64_t farrar_global_affine_run(FarrarAffineState<T>& state);

template <class T>
std::int64_t farrar_global_affine_score_t(const ChannelPairU8& pair, std::int64_t match,
                                          std::int64_t mismatch, std::int64_t gap_open,
                                          std::int64_t gap_extend, Checkpoint* checkpoint);

std::int64_t farrar_global_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, Checkpoint* checkpoint);

// The affine twins of farrar_global_kernel_saturating (the shape rule as in
// farrar_global_affine_run; a stopped run also leaves that column's E in
// e_column) and farrar_global_resume (from the H and E columns `from`
// left), for open <= extend <= 0.
template <class T>
std::int64_t farrar_global_affine_run_saturating(FarrarAffineState<T>& state,
                                                 std::uint64_t* saturated_column);

template <class T, class From>
std::int64_t farrar_global_affine_resume(FarrarAffineState<T>& state,
                                         const FarrarAffineState<From>& from,
                                         std::uint64_t column);

std::int64_t farrar_global_affine_score_saturating_first(const ChannelPairU8& pair,
                                                         std::int64_t match,
                                                         std::int64_t mismatch,
                                                         std::int64_t gap_open,
                                                         std::int64_t gap_extend,
                                                         std::int32_t request,
                                                         Checkpoint* checkpoint);

// ---- rungs of a saturating climb (saturating_first.hpp) -------------------

// The (lanes, narrower lanes) pairs a run resumes across, for the explicit
// instances: X(T, From) for each.  A climb to 32 or 64 bits passes 16-bit
// lanes (NextRung), so nothing resumes them from 8-bit lanes.
#define KELVRO_RESUME_PAIRS(X)          \
    X(std::int16_t, std::int8_t)        \
    X(std::int32_t, std::int16_t)       \
    X(std::int64_t, std::int16_t)

// One rung of a local linear climb over a filled `state`: from the matrix
// edge when `from` is FromEdge, else resumed at `column` from the state a
// narrower rung left; saturating or exact.
template <bool Saturate, class T, class From>
NarrowRun local_linear_rung(FarrarLinearState<T>& state, const From& from, std::uint64_t column) {
    if constexpr (std::is_same_v<From, FromEdge>) {
        if constexpr (Saturate)
            return narrow_run(
                [&](std::uint64_t& c) { return farrar_local_kernel_saturating(state, &c); });
        else
            return {farrar_local_kernel(state)};
    } else if constexpr (Saturate) {
        return narrow_run(
            [&](std::uint64_t& c) { return farrar_local_resume(state, from, column, &c); });
    } else {
        return {farrar_local_resume(state, from, column)};
    }
}

// The affine twin, over the state's own column offsets.
template <bool Saturate, class T, class From>
NarrowRun local_affine_rung(FarrarAffineState<T>& state, const From& from, std::uint64_t column) {
    const std::uint64_t* offsets = state.column_offsets.data();
    const std::uint64_t count = state.column_offsets.size();
    if constexpr (std::is_same_v<From, FromEdge>) {
        if constexpr (Saturate)
            return narrow_run([&](std::uint64_t& c) {
                return farrar_local_affine_kernel_saturating(state, offsets, count, &c);
            });
        else
            return {farrar_local_affine_kernel(state, offsets, count)};
    } else if constexpr (Saturate) {
        return narrow_run([&](std::uint64_t& c) {
            return farrar_local_affine_resume(state, from, offsets, count, column, &c);
        });
    } else {
        return {farrar_local_affine_resume(state, from, offsets, count, column)};
    }
}

// The global twins: a saturating rung starts at the matrix edge (global
// climbs have one saturating rung, of 16 bits) and watches its columns
// unless `watch` is false (global_band_holds), an exact one starts from the
// edge or resumes.
template <bool Saturate, class T, class From>
NarrowRun global_linear_rung(FarrarLinearState<T>& state, const From& from, std::uint64_t column,
                             bool watch = true) {
    if constexpr (std::is_same_v<From, FromEdge>) {
        if constexpr (Saturate)
            return narrow_run([&](std::uint64_t& c) {
                return farrar_global_kernel_saturating(state, watch ? &c : nullptr);
            });
        else
            return {farrar_global_kernel(state)};
    } else {
        static_assert(!Saturate, "a global climb resumes on its last rung only");
        return {farrar_global_resume(state, from, column)};
    }
}

template <bool Saturate, class T, class From>
NarrowRun global_affine_rung(FarrarAffineState<T>& state, const From& from, std::uint64_t column,
                             bool watch = true) {
    if constexpr (std::is_same_v<From, FromEdge>) {
        if constexpr (Saturate)
            return narrow_run([&](std::uint64_t& c) {
                return farrar_global_affine_run_saturating(state, watch ? &c : nullptr);
            });
        else
            return {farrar_global_affine_run(state)};
    } else {
        static_assert(!Saturate, "a global climb resumes on its last rung only");
        return {farrar_global_affine_resume(state, from, column)};
    }
}

inline constexpr const char* kFarrarWidthMessage = "unsupported Farrar score width";
inline constexpr const char* kGlobalFarrarWidthMessage = "unsupported global Farrar score width";
inline constexpr const char* kAffineFarrarWidthMessage = "unsupported affine Farrar score width";
inline constexpr const char* kGlobalAffineFarrarWidthMessage =
    "unsupported global affine Farrar score width";

}  // namespace kelvro

#endif  // KELVRO_VARNEL
