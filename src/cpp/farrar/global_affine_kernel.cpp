// Farrar global affine kernels (Needleman-Wunsch, gap of length k scores
// open + (k - 1) * extend), their first-column boundary and the global
// state builder.  The lane minimum stands for minus infinity.
#include "farrar/farrar_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "farrar/closed_form.hpp"
#include "farrar/kernel_support.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

using farrar_support::LaneOps;
using farrar_support::RealLanes;
using farrar_support::V;
using farrar_support::ColumnRange;
using farrar_support::lane_value;

namespace {

// H0 = open + p * extend, E0 = H0 + open for query positions (computed in
// 64 bits; the score bound, or a saturating run's band, keeps them inside
// the lanes); the lane minimum past the query end.
template <class T>
void fill_affine_boundary(T* h0, T* e0, T open, T extend, std::uint64_t m, std::size_t S) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    for (std::size_t i = 0; i < S; ++i)
        for (std::size_t k = 0; k < L; ++k) {
            const std::uint64_t p = k * S + i;
            if (p < m) {
                const std::int64_t h = gap_run_score(open, extend, p + 1);
                h0[i * L + k] = static_cast<T>(h);
                e0[i * L + k] = static_cast<T>(h + open);
            } else {
                h0[i * L + k] = LaneOps<T>::lane_min;
                e0[i * L + k] = LaneOps<T>::lane_min;
            }
        }
}

enum class Shape { general, unpadded, square };

}  // namespace

template <class T>
void farrar_global_affine_boundary(FarrarAffineState<T>& st) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    const std::size_t S = static_cast<std::size_t>(st.segments);
    const std::size_t column = checked_product(S, L);
    st.h_previous.resize(column);
    st.e_column.resize(column);
    if (column == 0) return;
    if (st.cached_h0.size() == column && st.cached_e0.size() == column) {
        std::copy(st.cached_h0.data(), st.cached_h0.data() + column, st.h_previous.data());
        std::copy(st.cached_e0.data(), st.cached_e0.data() + column, st.e_column.data());
        return;
    }
    fill_affine_boundary<T>(st.h_previous.data(), st.e_column.data(), st.gap_open,
                            st.gap_extend, st.query_length, S);
}

template <class T>
FarrarAffineState<T> farrar_global_affine_state(const ChannelPairU8& pair, std::int64_t match,
                                                std::int64_t mismatch, std::int64_t gap_open,
                                                std::int64_t gap_extend) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    FarrarAffineState<T> st = farrar_affine_state<T>(pair, match, mismatch, gap_open, gap_extend);
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if (S == 0) return st;
    const std::size_t column = checked_product(S, L);
    st.cached_h0.assign(column, 0);
    st.cached_e0.assign(column, 0);
    fill_affine_boundary<T>(st.cached_h0.data(), st.cached_e0.data(), st.gap_open,
                            st.gap_extend, st.query_length, S);
    return st;
}

namespace {

// How F + extend keeps minus infinity where F may hold it: a saturating add
// (8- and 16-bit lanes, extend <= 0), an explicit test, or a plain add when
// minus infinity is a soft value far below every score (64-bit lanes with
// small scores, see global_affine_kernel).
enum class FAdd { saturate, sentinel, plain };

template <class T, class O, FAdd Mode>
inline V f_extend(V F, V vext, V vmin) {
    if constexpr (Mode == FAdd::saturate) return O::adds(F, vext);
    else if constexpr (Mode == FAdd::sentinel) return _mm_blendv_epi8(O::add(F, vext), F, O::eq(F, vmin));
    else return O::add(F, vext);
}

// One target column of the global affine recurrence.  H, E and the diagonal
// hold minus infinity only in lanes past the query end, whose values never
// reach a query position, so only F (minus infinity in lanes 1.. of the
// first segment) needs the sentinel rule here.  With OpenBelowExtend (open
// <= extend) F's gap opened from H is taken from max(diagonal sum, E): the
// one from F itself, F + open, never beats F + extend (nor, where F is
// minus infinity, the other term), so F's chain waits on two operations per
// segment instead of three.  With Saturate (16-bit lanes, a saturating run)
// every sum saturates; with Watch the column's H values are folded into
// `range`.
template <class T, class O, FAdd Mode, bool OpenBelowExtend, bool Saturate, bool Watch>
inline V global_affine_column(const T* __restrict row, const T* __restrict prev,
                              T* __restrict cur, T* __restrict e_col, std::size_t S, V F,
                              V diag, V vopen, V vext, V vmin, std::size_t split,
                              ColumnRange& range) {
    constexpr std::size_t L = O::lanes;
    auto plus = [](V a, V b) { return Saturate ? O::adds(a, b) : O::add(a, b); };
    auto segment = [&](std::size_t i, V& lo, V& hi) {
        const V e = O::load(e_col + i * L);
        const V Xe = O::max(plus(diag, O::load(row + i * L)), e);
        const V H = O::max(Xe, F);
        O::store(cur + i * L, H);
        if constexpr (Watch) {
            lo = O::min(lo, H);
            hi = O::max(hi, H);
        }
        const V ho = plus(H, vopen);
        O::store(e_col + i * L, O::max(plus(e, vext), ho));
        F = O::max(f_extend<T, O, Mode>(F, vext, vmin), OpenBelowExtend ? plus(Xe, vopen) : ho);
        diag = O::load(prev + i * L);
    };
    std::size_t i = 0;
    if constexpr (Watch) {
#pragma GCC unroll 4
        for (; i < split; ++i) segment(i, range.lo_high, range.hi_high);
    }
#pragma GCC unroll 4
    for (; i < S; ++i) segment(i, range.lo_low, range.hi_low);
    return F;
}

// The score of global_affine_impl from its final H column (of `cells`
// lane values, S segments).
template <class T, Shape K>
std::int64_t global_affine_score_of(const T* column_h, std::size_t cells, std::size_t S,
                                    std::uint64_t m) {
    if constexpr (K == Shape::square) return column_h[cells - 1];
    else return farrar_support::striped_at(column_h, S, m - 1);
}

// Columns first .. stop - 1 of global_affine_impl: true when a watching run
// stopped (see there); a block that reaches the last column stores the
// score in `score`.  (e_column is the state's own throughout.)
template <class T, class O, Shape K, bool Soft, bool Saturate, bool Watch>
[[gnu::always_inline]] inline bool global_affine_columns(FarrarAffineState<T>& st,
                                                         std::uint64_t first, std::uint64_t stop,
                                                         std::uint64_t* saturated_at,
                                                         std::int64_t& score) {
    constexpr std::size_t L = O::lanes;
    constexpr T kMin =
        Soft ? static_cast<T>(-(std::int64_t(1) << (8 * sizeof(T) - 3))) : O::lane_min;
    const T open = st.gap_open, ext = st.gap_extend;
    const std::uint64_t m = st.query_length;
    const std::size_t S = static_cast<std::size_t>(st.segments);
    const std::size_t column = S * L;
    T* prev = st.h_previous.data();
    T* cur = st.h_current.data();
    T* e_col = st.e_column.data();
    const std::uint64_t count = st.column_offsets.size();
    const bool closed_form = open <= ext && ext <= 0;
    const bool saturate = sizeof(T) <= 2 && ext <= 0;
    const V vopen = O::set1(open), vext = O::set1(ext), vmin = O::set1(kMin);
    const V vdiff = O::set1(static_cast<T>(open - ext));
    const V min_above_lane0 = O::shift_up(vmin);
    const RealLanes<T> real(m, S);
    const V vlow = O::set1(lane_value<Saturate, T>(O::lane_min + kGlobalMargin));
    const V vhigh = O::set1(lane_value<Saturate, T>(std::numeric_limits<T>::max() -
                                                     kGlobalMargin));
    const farrar_support::GlobalCarry<T, O, Saturate> lane_carry(
        static_cast<std::int64_t>(ext) * static_cast<std::int64_t>(S), kMin);
    const T* profile = st.profile.data();
    for (std::uint64_t c = first; c < stop; ++c) {
        const T* row = farrar_support::column_row(st, profile, st.column_offsets[c]);
        const std::int64_t cc = static_cast<std::int64_t>(c);
        const T top = lane_value<Saturate, T>(2 * std::int64_t(open) + cc * std::int64_t(ext));
        const T corner =
            c == 0 ? T(0)
                   : lane_value<Saturate, T>(std::int64_t(open) + (cc - 1) * std::int64_t(ext));
        V F = _mm_or_si128(min_above_lane0, O::lane0(top));
        const V diag =
            _mm_or_si128(O::shift_up(O::load(prev + (S - 1) * L)), O::lane0(corner));
        ColumnRange range;
        auto column_pass = [&](auto mode, auto open_below_extend) {
            return global_affine_column<T, O, decltype(mode)::value,
                                        decltype(open_below_extend)::value, Saturate,
                                        Watch>(
                row, prev, cur, e_col, S, F, diag, vopen, vext, vmin, real.split, range);
        };
        auto columns = [&](auto mode) {
            return open <= ext ? column_pass(mode, std::true_type{})
                               : column_pass(mode, std::false_type{});
        };
        using Plain = std::integral_constant<FAdd, FAdd::plain>;
        using Saturating = std::integral_constant<FAdd, FAdd::saturate>;
        using Sentinel = std::integral_constant<FAdd, FAdd::sentinel>;
        if constexpr (Soft)
            F = columns(Plain{});
        else
            F = saturate ? columns(Saturating{}) : columns(Sentinel{});
        // The carry's own chain: saturating where the run saturates.
        constexpr FAdd kCarry = Saturate ? FAdd::saturate : Soft ? FAdd::plain : FAdd::sentinel;
        if (closed_form) {
            // Carry across lanes (GlobalCarry), then one sweep that
            // follows only the carry's own chain G + extend (where G
            // raised H, H + open <= G + extend; elsewhere H + open is
            // already in the column pass's F) and ends where G neither
            // beats H nor H + open - extend in any query lane.
            V G = lane_carry(F);
            for (std::size_t i = 0; i < S; ++i) {
                const V h = O::load(cur + i * L);
                const V rise = O::gt(G, h);
                const V beyond = _mm_or_si128(rise, O::gt(G, O::add(h, vdiff)));
                if (!O::any(_mm_and_si128(beyond, real.at(i)))) break;
                const V hn = O::max(h, G);
                const V hn_open = O::add(hn, vopen);
                if (O::any(rise)) {
                    O::store(cur + i * L, hn);
                    O::store(e_col + i * L, O::max(O::load(e_col + i * L), hn_open));
                }
                G = f_extend<T, O, kCarry>(G, vext, vmin);
            }
        } else {
            // Other gap scores: the carried F runs down the column,
            // entering the next lane after the last segment (at most L
            // rounds); where it raises H it may reopen a gap, elsewhere
            // only F + extend is new.  It stops at the first segment where
            // no query lane rises and F + extend <= H + open in every
            // query lane (the column pass's F dominates from there on).
            F = _mm_or_si128(O::shift_up(F), O::lane0(kMin));
            std::size_t i = 0, rounds = 1;
            for (;;) {
                const V h = O::load(cur + i * L);
                const V rise = O::gt(F, h);
                const V hn = O::max(h, F);
                const V hn_open = O::add(hn, vopen);
                const V f_ext = f_extend<T, O, kCarry>(F, vext, vmin);
                const V live = _mm_or_si128(rise, O::gt(f_ext, hn_open));
                if (!O::any(_mm_and_si128(live, real.at(i)))) break;
                if (O::any(rise)) {
                    O::store(cur + i * L, hn);
                    O::store(e_col + i * L, O::max(O::load(e_col + i * L), hn_open));
                }
                F = _mm_blendv_epi8(f_ext, O::max(f_ext, hn_open), rise);
                if (++i == S) {
                    i = 0;
                    if (++rounds > L) break;
                    F = _mm_or_si128(O::shift_up(F), O::lane0(kMin));
                }
            }
        }
        std::swap(prev, cur);
        if constexpr (Watch) {
            // The sweep only raises H, and never above the column's
            // highest value: the range of the pass holds.
            if (c + 1 < count && range.template outside<T, O>(real, vlow, vhigh)) {
                *saturated_at = c + 1;
                farrar_support::keep_previous_column(st, prev, column);
                return true;
            }
        }
    }
    if (stop < count) farrar_support::keep_previous_column(st, prev, column);
    else score = global_affine_score_of<T, K>(prev, column, S, m);
    return false;
}

// Soft: minus infinity is -2^(bits - 3) instead of the lane minimum, far
// enough below every score (all below 2^(bits - 5) in magnitude, checked by
// the caller) that plain additions never reach the lane minimum; F needs no
// sentinel test, and 64-bit lanes may compare by the sign of a difference.
// `first`: the column to start at; from the matrix edge when 0, else from
// h_previous and e_column holding the H and E columns before it (a resumed
// run).  Saturate (16-bit lanes, open <= extend <= 0, scores within a
// signed byte, the first column inside the band; global_saturating_start):
// every sum saturates, and with Watch, after the first column whose H
// values leave the band of kGlobalMargin, the run stores the next column in
// `saturated_at`, leaves that column's H in h_previous and its E in
// e_column, and returns (a run whose band is known to hold runs without
// Watch).  The state's checkpoint is reached between blocks of columns.
template <class T, class O, Shape K, bool Soft, bool Saturate = false, bool Watch = Saturate>
std::int64_t global_affine_impl(FarrarAffineState<T>& st, std::uint64_t first = 0,
                                std::uint64_t* saturated_at = nullptr) {
    static_assert(!Saturate || sizeof(T) == 2, "saturating global runs are 16 bits wide");
    constexpr std::size_t L = O::lanes;
    constexpr T kMin =
        Soft ? static_cast<T>(-(std::int64_t(1) << (8 * sizeof(T) - 3))) : O::lane_min;
    const T open = st.gap_open, ext = st.gap_extend;
    const std::uint64_t m = st.query_length, n = st.target_length;
    // An empty side: one gap along the other, in 64 bits (a saturating
    // 16-bit run over an empty query starts whatever the target's length).
    if constexpr (K != Shape::square) {
        if (m == 0 || n == 0) return gap_run_score(open, ext, m == 0 ? n : m);
    }
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if (S == 0) return 0;
    const std::size_t column = checked_product(S, L);
    if (first == 0) farrar_global_affine_boundary(st);
    if (st.h_current.size() < column) st.h_current.resize(column);
    std::fill(st.h_current.data(), st.h_current.data() + column, kMin);
    const std::uint64_t count = st.column_offsets.size();
    if (count == 0 || st.profile.empty())
        return global_affine_score_of<T, K>(st.h_previous.data(), column, S, m);
    std::int64_t score = 0;
    bool stopped = false;
    run_row_blocks(st.checkpoint, column, first, count, [&](std::uint64_t from, std::uint64_t to) {
        stopped = global_affine_columns<T, O, K, Soft, Saturate, Watch>(st, from, to,
                                                                      saturated_at, score);
        return stopped;
    });
    return stopped ? 0 : score;
}

template <class T, Shape K>
std::int64_t global_affine_kernel(FarrarAffineState<T>& st, std::uint64_t first = 0) {
    if constexpr (sizeof(T) >= 4) {
        constexpr unsigned limit_bits = 8 * sizeof(T) - 5;
        if (st.segments != 0 &&
            farrar_support::small_state_values<T>(st, st.column_offsets.size(), st.gap_open,
                                                  st.gap_extend, limit_bits)) {
            if constexpr (sizeof(T) == 8)
                return global_affine_impl<T, backend_varnel::detail::SmallLaneOps64, K, true>(
                    st, first);
            else
                return global_affine_impl<T, LaneOps<T>, K, true>(st, first);
        }
    }
    return global_affine_impl<T, LaneOps<T>, K, false>(st, first);
}

// The shape rule: general, square or unpadded kernel for this state, from
// column `first` (see global_affine_impl); Saturate: the saturating run,
// watching its columns when given `saturated_at`.
template <class T, bool Saturate = false>
std::int64_t global_affine_shaped(FarrarAffineState<T>& st, std::uint64_t first,
                                  std::uint64_t* saturated_at = nullptr) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    const std::uint64_t m = st.query_length;
    auto run = [&](auto shape) {
        constexpr Shape K = decltype(shape)::value;
        if constexpr (Saturate) {
            if (saturated_at)
                return global_affine_impl<T, LaneOps<T>, K, false, true>(st, first, saturated_at);
            return global_affine_impl<T, LaneOps<T>, K, false, true, false>(st, first);
        } else {
            return global_affine_kernel<T, K>(st, first);
        }
    };
    if (m == 0 || m != st.segments * L)
        return run(std::integral_constant<Shape, Shape::general>{});
    if (m == st.target_length) return run(std::integral_constant<Shape, Shape::square>{});
    return run(std::integral_constant<Shape, Shape::unpadded>{});
}

}  // namespace

template <class T>
std::int64_t farrar_global_affine_run(FarrarAffineState<T>& st) {
    return global_affine_shaped(st, 0);
}

template <class T>
std::int64_t farrar_global_affine_run_saturating(FarrarAffineState<T>& st,
                                                 std::uint64_t* saturated_column) {
    static_assert(sizeof(T) == 2, "saturating global runs are 16 bits wide");
    return global_affine_shaped<T, true>(st, 0, saturated_column);
}

template <class T, class From>
std::int64_t farrar_global_affine_resume(FarrarAffineState<T>& st,
                                         const FarrarAffineState<From>& from,
                                         std::uint64_t column) {
    static_assert(sizeof(From) < sizeof(T), "a run resumes from narrower lanes");
    if (st.segments == 0 || st.query_length == 0 || st.column_offsets.empty())
        return farrar_global_affine_run(st);
    farrar_support::restripe(st.h_previous.data(), st.segments, from.h_previous.data(),
                             from.segments, st.query_length);
    farrar_support::restripe(st.e_column.data(), st.segments, from.e_column.data(),
                             from.segments, st.query_length);
    return global_affine_shaped(st, column);
}

template <class T>
std::int64_t farrar_global_affine_score_t(const ChannelPairU8& pair, std::int64_t match,
                                          std::int64_t mismatch, std::int64_t gap_open,
                                          std::int64_t gap_extend, Checkpoint* checkpoint) {
    LentState<FarrarAffineState<T>> st(checkpoint);
    fill_affine_state(*st, pair, match, mismatch, gap_open, gap_extend);
    return farrar_global_affine_run(*st);
}

std::int64_t farrar_global_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        return farrar_global_affine_score_t<decltype(lane)>(pair, match, mismatch, gap_open,
                                                            gap_extend, checkpoint);
    }, UnsupportedWidth{kGlobalAffineFarrarWidthMessage});
}

std::int64_t farrar_global_affine_score_saturating_first(const ChannelPairU8& pair,
                                                         std::int64_t match,
                                                         std::int64_t mismatch,
                                                         std::int64_t gap_open,
                                                         std::int64_t gap_extend,
                                                         std::int32_t request,
                                                         Checkpoint* checkpoint) {
    const KernelWidth start = global_saturating_start(pair.width, request, match, mismatch,
                                                      gap_open, gap_extend, pair.query.size());
    if (start == 0)
        return farrar_global_affine_score(pair, match, mismatch, gap_open, gap_extend,
                                          checkpoint);
    const bool watch = global_watch(match, mismatch, pair.query.size(), pair.target.size(),
                                    gap_open, gap_extend);
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        LentRungs<FarrarAffineState, T> rungs(checkpoint);
        return climb<T, std::int16_t>(start, [&](auto u, auto from, std::uint64_t column,
                                                 auto saturate) {
            auto& state = filled_affine_rung<decltype(u), decltype(from)>(
                rungs, pair, match, mismatch, gap_open, gap_extend);
            return global_affine_rung<decltype(saturate)::value>(
                state, rungs.template at<decltype(from)>(), column, watch);
        });
    }, UnsupportedWidth{kGlobalAffineFarrarWidthMessage});
}

#define KELVRO_INSTANTIATE(T)                                                                  \
    template void farrar_global_affine_boundary<T>(FarrarAffineState<T>&);                     \
    template FarrarAffineState<T> farrar_global_affine_state<T>(                               \
        const ChannelPairU8&, std::int64_t, std::int64_t, std::int64_t, std::int64_t);         \
    template std::int64_t farrar_global_affine_run<T>(FarrarAffineState<T>&);                  \
    template std::int64_t farrar_global_affine_score_t<T>(                                     \
        const ChannelPairU8&, std::int64_t, std::int64_t, std::int64_t, std::int64_t,           \
        Checkpoint*);
KELVRO_INSTANTIATE(std::int8_t)
KELVRO_INSTANTIATE(std::int16_t)
KELVRO_INSTANTIATE(std::int32_t)
KELVRO_INSTANTIATE(std::int64_t)
#undef KELVRO_INSTANTIATE

template std::int64_t farrar_global_affine_run_saturating<std::int16_t>(
    FarrarAffineState<std::int16_t>&, std::uint64_t*);
template std::int64_t farrar_global_affine_resume<std::int32_t, std::int16_t>(
    FarrarAffineState<std::int32_t>&, const FarrarAffineState<std::int16_t>&, std::uint64_t);
template std::int64_t farrar_global_affine_resume<std::int64_t, std::int16_t>(
    FarrarAffineState<std::int64_t>&, const FarrarAffineState<std::int16_t>&, std::uint64_t);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
