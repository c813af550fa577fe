// Farrar local linear kernel: Smith-Waterman with a linear gap score over a
// striped query profile.  A gap may start at the matrix edge: with a
// positive gap score every cell below row 0 and right of column 0 is at
// least gap (its neighbour above is at least 0), so H is floored at
// max(0, gap) and the edge's own gap values need no column of their own.
#include "farrar/farrar_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <array>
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

namespace {

// Segments of the fixed-size form (a query of exactly 1,024 tokens).
template <class T>
inline constexpr std::uint64_t kFixedSegments = 1024 / LaneOps<T>::lanes;

template <class T>
bool work_columns_ready(const FarrarLinearState<T>& s, std::size_t column) {
    return s.h_previous.size() >= column && s.h_current.size() >= column &&
           s.e_column.size() >= column && !s.profile.empty();
}

// One target column for a positive gap: H, E and the in-lane F chain.
// Returns F after the last segment (lane k: the vertical-gap value entering
// lane k + 1) and the raised best.  Since H >= F, max(F + gap, H + gap) is
// H + gap, which keeps the loop-carried chain to one maximum and one
// addition.  H's floor is the gap itself (see the top of the file).
struct ColumnOut {
    V F;
    V best;
};

template <class T, class O, bool Masked>
inline ColumnOut local_linear_column(const T* __restrict row, const T* __restrict prev,
                                     T* __restrict cur, T* __restrict e_col, std::size_t S,
                                     V vgap, V best_in, const RealLanes<T>& real) {
    constexpr std::size_t L = O::lanes;
    const V vzero = O::zero();
    const V high = real.high, low = real.low;
    const std::size_t split = real.split;
    V diag = O::shift_up(O::load(prev + (S - 1) * L));
    V F = vzero;
    V best = vzero;  // this column's own maximum, kept in a register
#pragma GCC unroll 4
    for (std::size_t i = 0; i < S; ++i) {
        const V e = O::load(e_col + i * L);
        V H = O::max(O::max(O::add(diag, O::load(row + i * L)), e), vgap);
        H = O::max(H, F);
        O::store(cur + i * L, H);
        if constexpr (Masked) best = O::max(best, _mm_and_si128(H, i < split ? high : low));
        else best = O::max(best, H);
        const V hg = O::add(H, vgap);
        O::store(e_col + i * L, O::max(O::add(e, vgap), hg));
        F = hg;
        diag = O::load(prev + i * L);
    }
    return {F, O::max(best, best_in)};
}

// The same column for a gap score <= 0.  Then E is H + gap of the previous
// column in the same row (H >= E, so max(E + gap, H + gap) is H + gap): it is
// read from the previous column, which the pass loads anyway for the
// diagonal, instead of a column of its own (one load and one store fewer per
// segment).  In the first column that gives gap instead of the edge's 0,
// which H's floor at 0 absorbs since gap <= 0.  On lanes of 8 and 16 bits,
// E and F are taken with an unsigned saturating subtraction of the gap's
// magnitude (vgap_mag), which floors them at 0: a negative E or F never wins
// against H's floor, and E, F >= 0 make that floor's own maximum redundant.
// The returned F is then floored too (the carry floors it anyway).  With
// Saturate the diagonal sum saturates at the lane maximum instead of
// wrapping (every other value is at most H, so H saturates with it).
template <class T, class O, bool Masked, bool Saturate = false>
inline ColumnOut local_linear_column_nonpositive(const T* __restrict row,
                                                 const T* __restrict prev, T* __restrict cur,
                                                 std::size_t S, V vgap, V vgap_mag, V best_in,
                                                 const RealLanes<T>& real) {
    constexpr std::size_t L = O::lanes;
    const V vzero = O::zero();
    V diag = O::shift_up(O::load(prev + (S - 1) * L));
    V F = vzero;
    auto segment = [&](std::size_t i, V& best) {
        const V p = O::load(prev + i * L);
        const V X = Saturate ? O::adds(diag, O::load(row + i * L))
                             : O::add(diag, O::load(row + i * L));
        // H is stored and taken into the best before F is derived from it:
        // in that order F stays in one register from segment to segment.
        V H;
        if constexpr (sizeof(T) <= 2) H = O::max(O::max(X, O::subs_unsigned(p, vgap_mag)), F);
        else H = O::max(O::max(O::max(X, O::add(p, vgap)), vzero), F);
        O::store(cur + i * L, H);
        best = O::max(best, H);
        if constexpr (sizeof(T) <= 2) F = O::subs_unsigned(H, vgap_mag);
        else F = O::add(H, vgap);
        diag = p;
    };
    const V best = real.template column_best<Masked>(S, segment);
    return {F, O::max(best, best_in)};
}

// The sweep of the closed-form carry u down a column (gap <= 0): it ends at
// the first segment where no query lane rises.  Past that segment no lane
// rises again (the in-lane chain holds H[i + 1] >= H[i] + gap there), so
// raising H by u is a no-op beyond it: after the first segment the sweep
// runs in blocks of four and tests only each block's last segment.
template <class T, class O, bool Masked, bool Saturate = false>
inline void local_linear_carry_sweep(T* __restrict cur, std::size_t S, V u, V vgap,
                                     const RealLanes<T>& real) {
    // The carry falls by the gap per segment, a few segments past its
    // last rise: saturating, it cannot wrap around when the lanes are
    // narrower than the score bound.
    auto next = [&](V x) { return Saturate ? O::adds(x, vgap) : O::add(x, vgap); };
    constexpr std::size_t L = O::lanes;
    auto rises = [&](V rise, std::size_t i) {
        if constexpr (Masked) return O::any(_mm_and_si128(rise, real.at(i)));
        else return O::any(rise);
    };
    const V h0 = O::load(cur);
    if (!rises(O::gt(u, h0), 0)) return;
    O::store(cur, O::max(h0, u));
    u = next(u);
    std::size_t i = 1;
    for (; i + 4 <= S; i += 4) {
        V h = O::zero();
        for (std::size_t k = 0; k < 4; ++k) {
            if (k) u = next(u);
            h = O::load(cur + (i + k) * L);
            O::store(cur + (i + k) * L, O::max(h, u));
        }
        const bool go_on = rises(O::gt(u, h), i + 3);
        u = next(u);
        if (!go_on) return;
    }
    for (; i < S; ++i) {
        const V h = O::load(cur + i * L);
        if (!rises(O::gt(u, h), i)) return;
        O::store(cur + i * L, O::max(h, u));
        u = next(u);
    }
}

template <class T>
std::int64_t final_best(V best) {
    const T b = LaneOps<T>::horizontal_max(best);
    return b < 0 ? 0 : static_cast<std::int64_t>(b);
}

// Columns first .. stop - 1 of the fixed-size form, raising `best_io`.
template <class T>
[[gnu::always_inline]] inline void fixed_columns(FarrarLinearState<T>& st, std::size_t first,
                                                 std::size_t stop, V& best_io) {
    using O = LaneOps<T>;
    constexpr std::size_t L = O::lanes;
    constexpr std::size_t S = kFixedSegments<T>;
    T* prev = st.h_previous.data();
    T* cur = st.h_current.data();
    const V vgap = O::set1(st.gap), vzero = O::zero();
    const V vgap_mag = farrar_support::unsigned_magnitude<T>(st.gap > 0 ? T(0) : st.gap);
    const RealLanes<T> real(st.query_length, S);
    const bool early_stop = st.kernel_mode == 0 || st.kernel_mode == 4 || st.kernel_mode == 6;
    const farrar_support::CarrySteps<T, O> carry(static_cast<std::int64_t>(st.gap) *
                                                 std::int64_t(S));
    V best = best_io;
    const T* profile = st.profile.data();
    const std::uint64_t* offsets = st.column_offsets.data();
    for (std::size_t j = first; j < stop; ++j) {
        const ColumnOut out = local_linear_column_nonpositive<T, LaneOps<T>, false>(
            profile + offsets[j], prev, cur, S, vgap, vgap_mag, best, real);
        V F = out.F;
        best = out.best;
        V c = carry.apply(O::max(F, vzero));
        V u = O::shift_up(O::max(c, vzero));
        if (O::any(O::gt(u, vzero))) {
            for (std::size_t i = 0; i < S; ++i) {
                V h = O::load(cur + i * L);
                const bool rose = O::any(O::gt(u, h));
                h = O::max(h, u);
                O::store(cur + i * L, h);
                best = O::max(best, h);
                u = O::add(u, vgap);
                if (!rose && early_stop) break;
            }
        }
        std::swap(prev, cur);
    }
    if (stop < st.column_offsets.size()) farrar_support::keep_previous_column(st, prev, S * L);
    best_io = best;
}

}  // namespace

template <class T>
std::int64_t farrar_local_fixed_kernel(FarrarLinearState<T>& st) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    constexpr std::size_t S = kFixedSegments<T>;
    if (st.score_known) return st.cached_score;
    if (st.segments != S || st.column_offsets.empty()) return 0;
    if (!work_columns_ready(st, S * L)) return 0;
    farrar_support::zero_lanes(st.h_previous.data(), S * L);
    farrar_support::zero_lanes(st.h_current.data(), S * L);
    V best = LaneOps<T>::zero();
    run_row_blocks(st.checkpoint, S * L, 0, st.column_offsets.size(),
                   [&](std::size_t from, std::size_t to) {
                       fixed_columns(st, from, to, best);
                       return false;
                   });
    return final_best<T>(best);
}

namespace {

// Columns first .. stop - 1 of local_columns for a query of S = 1 to 4
// segments on lanes of 8 or 16 bits (gap <= 0): the H column is S vectors,
// carried from column to column in registers.  The column pass is the one
// of local_linear_column_nonpositive and the carry sweep the one of
// local_linear_carry_sweep; once the carry rises in the first segment it is
// taken down the others untested (a no-op where it does not rise), and
// with one segment it is all the vertical gaps there are.  Padding lanes
// join the best here and are masked out once at the end.  Saturate and the
// blocks as in local_columns.  Out of line, one function a segment count:
// inlined side by side into the column loop, they left the registers of
// each other's loops to the stack.
template <class T, class O, bool Saturate, std::size_t S>
[[gnu::noinline]] bool register_columns(FarrarLinearState<T>& st, std::size_t first,
                                        std::size_t stop, V& best_io,
                                        std::uint64_t* saturated_at) {
    static_assert(sizeof(T) <= 2, "register columns floor by unsigned saturation");
    constexpr std::size_t L = O::lanes;
    using Lanes = farrar_support::RegisterLanes<T, O, Saturate, S>;
    const Lanes lanes(st.query_length, st.gap);
    const V vgap = O::set1(st.gap);
    const V vgap_mag = farrar_support::unsigned_magnitude<T>(st.gap);
    const T* profile = st.profile.data();
    T* column = st.h_previous.data();
    V h[S], best[S];
    for (std::size_t i = 0; i < S; ++i) {
        h[i] = O::load(column + i * L);
        best[i] = i == 0 ? best_io : O::zero();
    }
    for (std::size_t j = first; j < stop; ++j) {
        const T* row = farrar_support::column_row(st, profile, st.column_offsets[j]);
        V H[S];
        V diag = O::shift_up(h[S - 1]);
        V F = O::zero();
        for (std::size_t i = 0; i < S; ++i) {
            H[i] = O::max(O::max(Lanes::plus(diag, O::load(row + i * L)),
                                 O::subs_unsigned(h[i], vgap_mag)),
                          F);
            F = O::subs_unsigned(H[i], vgap_mag);
            diag = h[i];
        }
        // The vertical gap entering each lane's first segment from all
        // lanes below it.
        V u = O::shift_up(lanes.carry.apply(F));
        if (O::any(_mm_and_si128(O::gt(u, H[0]), lanes.real.at(0)))) {
            for (std::size_t i = 0; i < S; ++i) {
                if (i) u = Lanes::plus(u, vgap);
                H[i] = O::max(H[i], u);
            }
        }
        if constexpr (Saturate) {
            if (lanes.saturated(H)) {
                if (saturated_at) {
                    *saturated_at = j;
                    for (std::size_t i = 0; i < S; ++i) O::store(column + i * L, h[i]);
                }
                return true;
            }
        }
        for (std::size_t i = 0; i < S; ++i) {
            best[i] = O::max(best[i], H[i]);
            h[i] = H[i];
        }
    }
    if (stop < st.column_offsets.size())
        for (std::size_t i = 0; i < S; ++i) O::store(column + i * L, h[i]);
    best_io = lanes.best_of(best);
    return false;
}

// Columns first .. stop - 1 of local_kernel_run, raising `best_io`: true
// when a saturating run saturated (then with `saturated_at` it stores that
// column there and leaves the H column before it in h_previous).
template <class T, class O, bool Saturate>
[[gnu::always_inline]] inline bool local_columns(FarrarLinearState<T>& st, std::size_t first,
                                                 std::size_t stop, V& best_io,
                                                 std::uint64_t* saturated_at) {
    constexpr std::size_t L = O::lanes;
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if constexpr (sizeof(T) <= 2) {
        if (S <= 4 && st.gap <= 0) {
            switch (S) {
                case 1: return register_columns<T, O, Saturate, 1>(st, first, stop, best_io,
                                                                   saturated_at);
                case 2: return register_columns<T, O, Saturate, 2>(st, first, stop, best_io,
                                                                   saturated_at);
                case 3: return register_columns<T, O, Saturate, 3>(st, first, stop, best_io,
                                                                   saturated_at);
                default: return register_columns<T, O, Saturate, 4>(st, first, stop, best_io,
                                                                    saturated_at);
            }
        }
    }
    T* prev = st.h_previous.data();
    T* cur = st.h_current.data();
    T* e_col = st.e_column.data();
    const bool positive = st.gap > 0;
    const V vgap = O::set1(st.gap), vzero = O::zero();
    const V vgap_mag = farrar_support::unsigned_magnitude<T>(st.gap > 0 ? T(0) : st.gap);
    const RealLanes<T> real(st.query_length, S);
    const bool padded = S * L != st.query_length;
    V best = best_io;
    const T* profile = st.profile.data();
    const farrar_support::CarrySteps<T, O> carry(
        positive ? 0 : static_cast<std::int64_t>(st.gap) * std::int64_t(S));
    for (std::size_t j = first; j < stop; ++j) {
        const T* row = farrar_support::column_row(st, profile, st.column_offsets[j]);
        ColumnOut out;
        if (positive)
            out = padded ? local_linear_column<T, O, true>(row, prev, cur, e_col, S, vgap, best,
                                                           real)
                         : local_linear_column<T, O, false>(row, prev, cur, e_col, S, vgap,
                                                            best, real);
        else
            out = padded ? local_linear_column_nonpositive<T, O, true, Saturate>(
                               row, prev, cur, S, vgap, vgap_mag, best, real)
                         : local_linear_column_nonpositive<T, O, false, Saturate>(
                               row, prev, cur, S, vgap, vgap_mag, best, real);
        V F = out.F;
        best = out.best;
        // Saturated: the score is 127 or more, which is all a saturating
        // run can tell; the rest of the matrix would not change that.
        if constexpr (Saturate) {
            if (O::any(O::eq(best, O::set1(std::numeric_limits<T>::max())))) {
                if (saturated_at) {
                    *saturated_at = j;
                    farrar_support::keep_previous_column(st, prev, S * L);
                }
                return true;
            }
        }
        if (!positive) {
            // Closed-form carry: U holds in lane k the best vertical gap that
            // enters lane k from all lanes below; one sweep applies it and
            // ends at the first segment where no query lane rises (below it
            // the in-lane chain dominates: H[i + 1] >= H[i] + gap).
            const V c = carry.apply(O::max(F, vzero));
            const V u = O::shift_up(O::max(c, vzero));
            if (padded) local_linear_carry_sweep<T, O, true, Saturate>(cur, S, u, vgap, real);
            else local_linear_carry_sweep<T, O, false, Saturate>(cur, S, u, vgap, real);
            std::swap(prev, cur);
            continue;
        }
        // Positive gap: rounds of the carried F down the column, each
        // entering the next lane; a segment where no query lane of F beats H
        // ends the correction (the in-lane chain dominates below it).  At
        // most L rounds.
        F = O::shift_up(F);
        std::size_t i = 0, rounds = 1;
        for (;;) {
            V h = O::load(cur + i * L);
            if (!O::any(_mm_and_si128(O::gt(F, h), real.at(i)))) break;
            h = O::max(h, F);
            O::store(cur + i * L, h);
            best = O::max(best, _mm_and_si128(h, real.at(i)));
            F = O::add(F, vgap);
            if (++i == S) {
                i = 0;
                if (++rounds > L) break;
                F = O::shift_up(F);
            }
        }
        std::swap(prev, cur);
    }
    if (stop < st.column_offsets.size()) farrar_support::keep_previous_column(st, prev, S * L);
    best_io = best;
    return false;
}

// The kernel from column `first` on: with `first` 0 from the matrix edge,
// else from h_previous holding the H column before it (a resumed run, gap
// <= 0).  Saturate: on the first column whose best reaches 127 it returns
// 127 and, with `saturated_at`, stores that column there and leaves the H
// column before it in h_previous (every value there is exact).  The state's
// checkpoint is reached between blocks of columns.
template <class T, class O, bool Saturate = false>
std::int64_t local_kernel_run(FarrarLinearState<T>& st, std::uint64_t first = 0,
                              std::uint64_t* saturated_at = nullptr) {
    constexpr std::size_t L = O::lanes;
    if (st.score_known) return st.cached_score;
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if (S == 0 || st.column_offsets.empty()) return 0;
    if (!work_columns_ready(st, S * L)) return 0;
    if constexpr (sizeof(T) <= 4) {
        if (!Saturate && first == 0 && st.gap <= 0 && S * L == st.query_length &&
            S == kFixedSegments<T> && !st.streamed.active())
            return farrar_local_fixed_kernel(st);
    }
    if (first == 0) farrar_support::zero_lanes(st.h_previous.data(), S * L);
    farrar_support::zero_lanes(st.h_current.data(), S * L);
    // The other form has no E column.
    if (st.gap > 0) farrar_support::zero_lanes(st.e_column.data(), S * L);
    V best = O::zero();
    bool saturated = false;
    run_row_blocks(st.checkpoint, S * L, first, st.column_offsets.size(),
                   [&](std::size_t from, std::size_t to) {
                       saturated = local_columns<T, O, Saturate>(st, from, to, best,
                                                                 saturated_at);
                       return saturated;
                   });
    if (saturated) return std::numeric_limits<T>::max();
    return final_best<T>(best);
}

}  // namespace

template <class T>
std::int64_t farrar_local_kernel(FarrarLinearState<T>& st) {
    if constexpr (sizeof(T) == 8) {
        if (!st.score_known &&
            farrar_support::small_state_values<T>(st, st.column_offsets.size(), st.gap, st.gap))
            return local_kernel_run<T, backend_varnel::detail::SmallLaneOps64>(st);
    }
    return local_kernel_run<T, LaneOps<T>>(st);
}

template <class T>
std::int64_t farrar_local_kernel_saturating(FarrarLinearState<T>& st,
                                            std::uint64_t* saturated_column) {
    static_assert(sizeof(T) <= 2, "saturating lanes are 8 or 16 bits wide");
    return local_kernel_run<T, LaneOps<T>, true>(st, 0, saturated_column);
}

template <class T, class From>
std::int64_t farrar_local_resume(FarrarLinearState<T>& st, const FarrarLinearState<From>& from,
                                 std::uint64_t column, std::uint64_t* saturated_column) {
    static_assert(sizeof(From) < sizeof(T), "a run resumes from narrower lanes");
    if (st.score_known || st.segments == 0 || st.column_offsets.empty())
        return farrar_local_kernel(st);
    farrar_support::restripe(st.h_previous.data(), st.segments, from.h_previous.data(),
                             from.segments, st.query_length);
    if constexpr (sizeof(T) <= 2) {
        if (saturated_column)
            return local_kernel_run<T, LaneOps<T>, true>(st, column, saturated_column);
    }
    if constexpr (sizeof(T) == 8) {
        if (farrar_support::small_state_values<T>(st, st.column_offsets.size(), st.gap, st.gap))
            return local_kernel_run<T, backend_varnel::detail::SmallLaneOps64>(st, column);
    }
    return local_kernel_run<T, LaneOps<T>>(st, column);
}

namespace {

// The scalars of a local linear state for the pair; buffers kept for reuse
// (a state whose kernel is not to run has no segments and no column
// offsets).
template <class T>
void reset_local_linear_state(FarrarLinearState<T>& st, const ChannelPairU8& pair,
                              std::int64_t gap) {
    st.gap = static_cast<T>(gap);
    st.cached_score = 0;
    st.score_known = false;
    st.segments = 0;
    st.kernel_mode = 0;
    st.column_offsets.clear();
    st.query_length = pair.query.size();
    st.target_length = pair.target.size();
}

// The state of a rung resumed from `from`, the state of the narrower rung
// below it (saturating_first.hpp): that rung found no closed form, so none
// is looked for again, and the target's symbols are numbered as there.
template <class T, class From>
void fill_local_linear_rung_state(FarrarLinearState<T>& st, const From& from,
                                  const ChannelPairU8& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap) {
    reset_local_linear_state(st, pair, gap);
    farrar_support::fill_local_striped_columns_like<T>(st, from, pair.query.data(),
                                                       pair.query.size(), pair.target.data(),
                                                       pair.target.size(), match, mismatch);
}

}  // namespace

template <class T>
void fill_local_linear_state(FarrarLinearState<T>& st, const ChannelPairU8& pair,
                             std::int64_t match, std::int64_t mismatch, std::int64_t gap) {
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    reset_local_linear_state(st, pair, gap);
    const ClosedFormScore shortcut =
        local_score_shortcut(pair.query.data(), m, pair.target.data(), n, match, mismatch, gap);
    st.cached_score = shortcut.score;
    st.score_known = shortcut.known;
    if (shortcut.known || m == 0 || n == 0) return;
    farrar_support::fill_local_striped_columns<T>(st, pair.query.data(), m, pair.target.data(),
                                                  n, match, mismatch);
}

template <class T>
std::int64_t farrar_local_score_t(const ChannelPairU8& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap,
                                  Checkpoint* checkpoint) {
    LentState<FarrarLinearState<T>> st(checkpoint);
    fill_local_linear_state(*st, pair, match, mismatch, gap);
    return farrar_local_kernel(*st);
}

std::int64_t farrar_local_score(const ChannelPairU8& pair, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap,
                                Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        return farrar_local_score_t<decltype(lane)>(pair, match, mismatch, gap, checkpoint);
    }, UnsupportedWidth{kFarrarWidthMessage});
}

std::int64_t farrar_local_score_saturating_first(const ChannelPairU8& pair, std::int64_t match,
                                                 std::int64_t mismatch, std::int64_t gap,
                                                 std::int32_t request, Checkpoint* checkpoint) {
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    const KernelWidth start = local_saturating_start(
        pair.width, request, match, mismatch, gap, gap, m,
        local_score_ceiling(match, mismatch, m, n));
    if (start == 0) return farrar_local_score(pair, match, mismatch, gap, checkpoint);
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        LentRungs<FarrarLinearState, T> rungs(checkpoint);
        return climb<T>(start, [&](auto u, auto from, std::uint64_t column, auto saturate) {
            auto& state = rungs.template at<decltype(u)>();
            const auto& below = rungs.template at<decltype(from)>();
            if constexpr (std::is_same_v<decltype(from), FromEdge>)
                fill_local_linear_state(state, pair, match, mismatch, gap);
            else
                fill_local_linear_rung_state(state, below, pair, match, mismatch, gap);
            return local_linear_rung<decltype(saturate)::value>(state, below, column);
        });
    }, UnsupportedWidth{kFarrarWidthMessage});
}

#define KELVRO_INSTANTIATE(T)                                                                  \
    template std::int64_t farrar_local_kernel<T>(FarrarLinearState<T>&);                       \
    template std::int64_t farrar_local_fixed_kernel<T>(FarrarLinearState<T>&);                 \
    template void fill_local_linear_state<T>(FarrarLinearState<T>&, const ChannelPairU8&,      \
                                             std::int64_t, std::int64_t, std::int64_t);        \
    template std::int64_t farrar_local_score_t<T>(const ChannelPairU8&, std::int64_t,          \
                                                  std::int64_t, std::int64_t, Checkpoint*);
KELVRO_INSTANTIATE(std::int8_t)
KELVRO_INSTANTIATE(std::int16_t)
KELVRO_INSTANTIATE(std::int32_t)
KELVRO_INSTANTIATE(std::int64_t)
#undef KELVRO_INSTANTIATE

template std::int64_t farrar_local_kernel_saturating<std::int8_t>(
    FarrarLinearState<std::int8_t>&, std::uint64_t*);
template std::int64_t farrar_local_kernel_saturating<std::int16_t>(
    FarrarLinearState<std::int16_t>&, std::uint64_t*);

#define KELVRO_INSTANTIATE(T, From)                                                           \
    template std::int64_t farrar_local_resume<T, From>(                                       \
        FarrarLinearState<T>&, const FarrarLinearState<From>&, std::uint64_t, std::uint64_t*);
KELVRO_RESUME_PAIRS(KELVRO_INSTANTIATE)
#undef KELVRO_INSTANTIATE

}  // namespace kelvro

#endif  // KELVRO_VARNEL
