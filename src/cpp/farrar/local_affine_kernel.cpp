// Farrar local affine kernel (Smith-Waterman, gap of length k scores
// open + (k - 1) * extend) and the affine state builder.  H is floored at 0,
// and a gap may open from the matrix edge, whose H is 0: E of column 1 and
// F of row 1 are `open`.  Every E and F is at least `open` (it is at least
// H + open of a neighbour, and H >= 0), so `open` also serves as the lower
// bound that the column pass assumes for the F entering a lane before the
// lazy-F rounds correct it.  With no positive gap score any E or F below 0
// is dominated by H's floor, so 0 serves in place of `open` there.
#include "farrar/farrar_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <utility>

#include "farrar/kernel_support.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

using farrar_support::LaneOps;
using farrar_support::RealLanes;
using farrar_support::V;

template <class T>
void fill_affine_state(FarrarAffineState<T>& st, const ChannelPairU8& pair, std::int64_t match,
                       std::int64_t mismatch, std::int64_t gap_open, std::int64_t gap_extend) {
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    st.gap_open = static_cast<T>(gap_open);
    st.gap_extend = static_cast<T>(gap_extend);
    st.query_length = m;
    st.target_length = n;
    st.segments = 0;
    st.column_offsets.clear();
    st.cached_h0.set_size(0);
    st.cached_e0.set_size(0);
    if (m == 0 || n == 0) return;
    farrar_support::fill_local_striped_columns<T>(st, pair.query.data(), m, pair.target.data(),
                                                  n, match, mismatch);
}

template <class T, class From>
void fill_affine_rung_state(FarrarAffineState<T>& st, const FarrarAffineState<From>& from,
                            const ChannelPairU8& pair, std::int64_t match, std::int64_t mismatch,
                            std::int64_t gap_open, std::int64_t gap_extend) {
    st.gap_open = static_cast<T>(gap_open);
    st.gap_extend = static_cast<T>(gap_extend);
    st.query_length = pair.query.size();
    st.target_length = pair.target.size();
    st.segments = 0;
    st.column_offsets.clear();
    st.cached_h0.set_size(0);
    st.cached_e0.set_size(0);
    farrar_support::fill_local_striped_columns_like<T>(st, from, pair.query.data(),
                                                       pair.query.size(), pair.target.data(),
                                                       pair.target.size(), match, mismatch);
}

template <class T>
FarrarAffineState<T> farrar_affine_state(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend) {
    FarrarAffineState<T> st;
    fill_affine_state(st, pair, match, mismatch, gap_open, gap_extend);
    return st;
}

namespace {

struct ColumnOut {
    V F;
    V best;
};

// The sweep after the closed-form carry (open <= extend <= 0).  F is the
// exact carry entering each lane, so only its own chain F + extend needs
// following: where F raised H, H + open <= F + extend, and where it did not,
// H + open is already in the column pass's F.  The sweep ends at the first
// segment where, in every query lane, F beats neither H nor H + open -
// extend, or is not positive (then the chain is dominated for good).  Since
// max(H + open - extend, 0) <= H, one test covers both.  The updates are
// no-ops where F does not raise H (E >= H + open after the column pass), and
// past the end segment F stays dominated: after the first segment the sweep
// runs in blocks of four and tests only each block's last segment.
template <class T, class O, bool Masked, bool Saturate = false>
inline V local_affine_carry_sweep(T* __restrict cur, T* __restrict e_col, std::size_t S, V F,
                                  V vopen, V vext, V vdiff, V best, const RealLanes<T>& real) {
    constexpr std::size_t L = O::lanes;
    // Saturating, the falling carry cannot wrap on lanes narrower than the
    // score bound.
    auto extend = [&](V f) { return Saturate ? O::adds(f, vext) : O::add(f, vext); };
    const V vzero = O::zero();
    auto live = [&](V h, V f, std::size_t i) {
        const V on = O::gt(f, O::max(O::add(h, vdiff), vzero));
        if constexpr (Masked) return O::any(_mm_and_si128(on, real.at(i)));
        else return O::any(on);
    };
    auto update = [&](V h, std::size_t i) {
        const V hn = O::max(h, F);
        O::store(cur + i * L, hn);
        O::store(e_col + i * L, O::max(O::load(e_col + i * L), O::add(hn, vopen)));
        if constexpr (Masked) best = O::max(best, _mm_and_si128(hn, real.at(i)));
        else best = O::max(best, hn);
    };
    const V h0 = O::load(cur);
    if (!live(h0, F, 0)) return best;
    update(h0, 0);
    F = extend(F);
    std::size_t i = 1;
    for (; i + 4 <= S; i += 4) {
        V h = vzero;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k) F = extend(F);
            h = O::load(cur + (i + k) * L);
            update(h, i + k);
        }
        const bool go_on = live(h, F, i + 3);
        F = extend(F);
        if (!go_on) return best;
    }
    for (; i < S; ++i) {
        const V h = O::load(cur + i * L);
        if (!live(h, F, i)) break;
        update(h, i);
        F = extend(F);
    }
    return best;
}

// The column for open <= extend <= 0 on lanes of 8 and 16 bits: H + open is
// taken with an unsigned saturating subtraction of open's magnitude
// (vopen_mag), which floors it at 0 and with it E and F (their other term
// only falls: extend <= 0).  A negative E or F never wins against H's floor
// of 0, so H is unchanged, and E, F >= 0 make that floor's own maximum
// redundant: one vector operation fewer per segment.  F's gap opened from H
// is taken from max(diagonal sum, E), as in local_affine_column with
// OpenBelowExtend.  The E column must hold values >= 0 (zeroed at the
// start).  With Saturate the E values for the
// next column go to `e_next`, so that `e_col` still holds this column's
// when the run stops here; otherwise they replace `e_col`'s.
template <class T, class O, bool Masked, bool Saturate = false>
inline ColumnOut local_affine_column_floored(const T* __restrict row, const T* __restrict prev,
                                             T* __restrict cur, T* __restrict e_col,
                                             T* __restrict e_next, std::size_t S, V vopen_mag,
                                             V vext, V best_in, const RealLanes<T>& real) {
    constexpr std::size_t L = O::lanes;
    V diag = O::shift_up(O::load(prev + (S - 1) * L));
    V F = O::zero();
    auto segment = [&](std::size_t i, V& best) {
        const V e = O::load(e_col + i * L);
        const V X = Saturate ? O::adds(diag, O::load(row + i * L))
                             : O::add(diag, O::load(row + i * L));
        const V Xe = O::max(X, e);
        const V H = O::max(Xe, F);
        // F's next value straight after H, which reads this one: so F
        // stays in one register from segment to segment.
        F = O::max(O::add(F, vext), O::subs_unsigned(Xe, vopen_mag));
        O::store(cur + i * L, H);
        best = O::max(best, H);
        const V ho = O::subs_unsigned(H, vopen_mag);
        O::store((Saturate ? e_next : e_col) + i * L, O::max(O::add(e, vext), ho));
        diag = O::load(prev + i * L);
    };
    const V best = real.template column_best<Masked>(S, segment);
    return {F, O::max(best, best_in)};
}

// One target column: H, E and the in-lane F chain.  With OpenBelowExtend
// (open <= extend) F's gap opened from H is taken from H's other terms:
// the one from F itself, F + open, never beats F + extend, so F's chain
// waits on two operations per segment instead of three.
template <class T, class O, bool Masked, bool OpenBelowExtend>
inline ColumnOut local_affine_column(const T* __restrict row, const T* __restrict prev,
                                    T* __restrict cur, T* __restrict e_col, std::size_t S,
                                    V vopen, V vext, V vedge, V best_in,
                                    const RealLanes<T>& real) {
    constexpr std::size_t L = O::lanes;
    const V vzero = O::zero();
    const V high = real.high, low = real.low;
    const std::size_t split = real.split;
    V diag = O::shift_up(O::load(prev + (S - 1) * L));
    V F = vedge;
    V best = vzero;  // this column's own maximum, kept in a register
#pragma GCC unroll 4
    for (std::size_t i = 0; i < S; ++i) {
        const V e = O::load(e_col + i * L);
        const V X = O::max(O::max(O::add(diag, O::load(row + i * L)), e), vzero);
        const V H = O::max(X, F);
        O::store(cur + i * L, H);
        if constexpr (Masked) best = O::max(best, _mm_and_si128(H, i < split ? high : low));
        else best = O::max(best, H);
        const V ho = O::add(H, vopen);
        O::store(e_col + i * L, O::max(O::add(e, vext), ho));
        F = O::max(O::add(F, vext), OpenBelowExtend ? O::add(X, vopen) : ho);
        diag = O::load(prev + i * L);
    }
    return {F, O::max(best, best_in)};
}

// The most segments register_affine_columns holds: four on 16-bit lanes,
// three on 8-bit ones.  From three segments on, both spill part of their
// columns to the stack; with four 8-bit segments the spilled loop is slower
// than the columns in memory (unrelated protein pairs of 49 to 64 tokens,
// -11/-1: 1.06-1.18x), while four 16-bit ones (25 to 32 tokens) still run
// 1.08-1.20x quicker in registers.
template <class T>
inline constexpr std::size_t kRegisterAffineSegments = sizeof(T) == 1 ? 3 : 4;

// Columns first .. stop - 1 of local_affine_columns for a query of S = 1
// to kRegisterAffineSegments segments on lanes of 8 or 16 bits, open <=
// extend <= 0: the H and E columns are S vectors each, carried from column
// to column in registers
// (out of line, as register_columns of the linear kernel).
// The column pass is the one of local_affine_column_floored and the carry
// sweep the one of local_affine_carry_sweep; once the carry is live in the
// first segment it is taken down the others untested (a no-op where it
// raises nothing), and with one segment it is all the vertical gaps there
// are, so only a rise counts.  Padding lanes join the best here and are
// masked out once at the end.  Saturate and the blocks as in
// local_affine_columns.
template <class T, class O, bool Saturate, std::size_t S>
[[gnu::noinline]] bool register_affine_columns(
    FarrarAffineState<T>& st, const std::uint64_t* offsets, std::uint64_t first,
    std::uint64_t stop, std::uint64_t count, V& best_io, std::uint64_t* saturated_at) {
    static_assert(sizeof(T) <= 2, "register columns floor by unsigned saturation");
    constexpr std::size_t L = O::lanes;
    using Lanes = farrar_support::RegisterLanes<T, O, Saturate, S>;
    const Lanes lanes(st.query_length, st.gap_extend);
    const V vopen = O::set1(st.gap_open), vext = O::set1(st.gap_extend), vzero = O::zero();
    const V vdiff = O::set1(static_cast<T>(st.gap_open - st.gap_extend));
    const V vopen_mag = farrar_support::unsigned_magnitude<T>(st.gap_open);
    const T* profile = st.profile.data();
    T* h_column = st.h_previous.data();
    T* e_column = st.e_column.data();
    auto keep_columns = [&](const V (&h)[S], const V (&e)[S]) {
        for (std::size_t i = 0; i < S; ++i) {
            O::store(h_column + i * L, h[i]);
            O::store(e_column + i * L, e[i]);
        }
    };
    V h[S], e[S], best[S];
    for (std::size_t i = 0; i < S; ++i) {
        h[i] = O::load(h_column + i * L);
        e[i] = O::load(e_column + i * L);
        best[i] = i == 0 ? best_io : vzero;
    }
    for (std::uint64_t j = first; j < stop; ++j) {
        const T* row = farrar_support::column_row(st, profile, offsets[j]);
        V H[S], E[S];
        V diag = O::shift_up(h[S - 1]);
        V F = vzero;
        for (std::size_t i = 0; i < S; ++i) {
            const V Xe = O::max(Lanes::plus(diag, O::load(row + i * L)), e[i]);
            H[i] = O::max(Xe, F);
            E[i] = O::max(O::add(e[i], vext), O::subs_unsigned(H[i], vopen_mag));
            F = O::max(O::add(F, vext), O::subs_unsigned(Xe, vopen_mag));
            diag = h[i];
        }
        // The vertical gap entering each lane's first segment from all
        // lanes below it.
        V w = O::shift_up(lanes.carry.apply(F));
        const V live = S == 1 ? O::gt(w, H[0]) : O::gt(w, O::max(O::add(H[0], vdiff), vzero));
        if (O::any(_mm_and_si128(live, lanes.real.at(0)))) {
            for (std::size_t i = 0; i < S; ++i) {
                if (i) w = Lanes::plus(w, vext);
                H[i] = O::max(H[i], w);
                E[i] = O::max(E[i], O::add(H[i], vopen));
            }
        }
        if constexpr (Saturate) {
            if (lanes.saturated(H)) {
                if (saturated_at) {
                    *saturated_at = j;
                    keep_columns(h, e);
                }
                return true;
            }
        }
        for (std::size_t i = 0; i < S; ++i) {
            best[i] = O::max(best[i], H[i]);
            h[i] = H[i];
            e[i] = E[i];
        }
    }
    if (stop < count) keep_columns(h, e);
    best_io = lanes.best_of(best);
    return false;
}

// Columns first .. stop - 1 of local_affine_run (of `count`), raising
// `best_io`: true when a saturating run saturated.  A block that stops before
// the last column leaves the H and E columns before `stop` in h_previous and
// e_column.
template <class T, class O, bool Saturate>
[[gnu::always_inline]] inline bool local_affine_columns(FarrarAffineState<T>& st,
                                                        const std::uint64_t* offsets,
                                                        std::uint64_t first, std::uint64_t stop,
                                                        std::uint64_t count, V& best_io,
                                                        std::uint64_t* saturated_at) {
    constexpr std::size_t L = O::lanes;
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if constexpr (sizeof(T) <= 2) {
        if (S <= kRegisterAffineSegments<T> && st.gap_open <= st.gap_extend &&
            st.gap_extend <= 0) {
            switch (S) {
                case 1: return register_affine_columns<T, O, Saturate, 1>(
                            st, offsets, first, stop, count, best_io, saturated_at);
                case 2: return register_affine_columns<T, O, Saturate, 2>(
                            st, offsets, first, stop, count, best_io, saturated_at);
                case 3: return register_affine_columns<T, O, Saturate, 3>(
                            st, offsets, first, stop, count, best_io, saturated_at);
                default:
                    if constexpr (kRegisterAffineSegments<T> >= 4)
                        return register_affine_columns<T, O, Saturate, 4>(
                            st, offsets, first, stop, count, best_io, saturated_at);
                    break;
            }
        }
    }
    const std::size_t column = S * L;
    T* prev = st.h_previous.data();
    T* cur = st.h_current.data();
    T* e_col = st.e_column.data();
    T* e_next = Saturate ? st.e_spare.data() : nullptr;
    const T open = st.gap_open, ext = st.gap_extend;
    // The gap value at the matrix edge (see the top of the file).
    const T edge = open > 0 || ext > 0 ? open : T(0);
    const V vopen = O::set1(open), vext = O::set1(ext), vzero = O::zero();
    const V vedge = O::set1(edge), lane0 = O::first_lanes(1);
    const V vdiff = O::set1(static_cast<T>(open - ext));
    const RealLanes<T> real(st.query_length, S);
    const bool closed_form = open <= 0 && ext <= 0 && open <= ext;
    // open's magnitude as an unsigned lane value (open >= lane minimum), for
    // the floored column of 8- and 16-bit lanes.
    const V vopen_mag = farrar_support::unsigned_magnitude<T>(open > 0 ? T(0) : open);
    const farrar_support::CarrySteps<T, O> carry(
        closed_form ? static_cast<std::int64_t>(ext) * static_cast<std::int64_t>(S) : 0);
    const T* profile = st.profile.data();
    const bool padded = column != st.query_length;
    V best = best_io;
    for (std::uint64_t j = first; j < stop; ++j) {
        const T* row = farrar_support::column_row(st, profile, offsets[j]);
        ColumnOut col;
        if constexpr (sizeof(T) <= 2) {
            if (closed_form)
                col = padded ? local_affine_column_floored<T, O, true, Saturate>(
                                   row, prev, cur, e_col, e_next, S, vopen_mag, vext, best, real)
                             : local_affine_column_floored<T, O, false, Saturate>(
                                   row, prev, cur, e_col, e_next, S, vopen_mag, vext, best,
                                   real);
        }
        if (sizeof(T) > 2 || !closed_form) {
            if (open <= ext)
                col = padded ? local_affine_column<T, O, true, true>(
                                   row, prev, cur, e_col, S, vopen, vext, vedge, best, real)
                             : local_affine_column<T, O, false, true>(
                                   row, prev, cur, e_col, S, vopen, vext, vedge, best, real);
            else
                col = padded ? local_affine_column<T, O, true, false>(
                                   row, prev, cur, e_col, S, vopen, vext, vedge, best, real)
                             : local_affine_column<T, O, false, false>(
                                   row, prev, cur, e_col, S, vopen, vext, vedge, best, real);
        }
        V F = col.F;
        best = col.best;
        if (closed_form) {
            V t = carry.apply(O::max(F, vzero));
            const V w = O::shift_up(O::max(t, vzero));
            T* e_out = Saturate ? e_next : e_col;
            if (O::any(O::gt(w, vzero)))
                best = padded ? local_affine_carry_sweep<T, O, true, Saturate>(
                                    cur, e_out, S, w, vopen, vext, vdiff, best, real)
                              : local_affine_carry_sweep<T, O, false, Saturate>(
                                    cur, e_out, S, w, vopen, vext, vdiff, best, real);
            if constexpr (Saturate) {
                // Saturated: the score is the lane maximum or more, which is
                // all a saturating run can tell.
                if (O::any(O::eq(best, O::set1(std::numeric_limits<T>::max())))) {
                    if (saturated_at) {
                        *saturated_at = j;
                        farrar_support::keep_previous_column(st, prev, column);
                        if (e_col != st.e_column.data())
                            std::copy(e_col, e_col + column, st.e_column.data());
                    }
                    return true;
                }
                std::swap(e_col, e_next);
            }
        } else {
            // Other gap scores: the carried F runs down the column, entering
            // the next lane after the last segment (at most L rounds).  Where
            // it raises H it may also reopen a gap (H + open); elsewhere only
            // its own chain F + extend is new.  It stops at the first segment
            // where no query lane rises and F + extend <= H + open in every
            // query lane: the column pass's F dominates from there on.  Lane
            // 0 takes the edge's value, which the column pass already had.
            auto enter_next_lane = [&](V f) {
                return _mm_blendv_epi8(O::shift_up(f), vedge, lane0);
            };
            F = enter_next_lane(F);
            std::size_t i = 0, rounds = 1;
            for (;;) {
                const V h = O::load(cur + i * L);
                const V rise = O::gt(F, h);
                const V hn = O::max(h, F);
                const V hn_open = O::add(hn, vopen);
                const V f_ext = O::add(F, vext);
                const V live = _mm_or_si128(rise, O::gt(f_ext, hn_open));
                if (!O::any(_mm_and_si128(live, real.at(i)))) break;
                if (O::any(rise)) {
                    O::store(cur + i * L, hn);
                    O::store(e_col + i * L, O::max(O::load(e_col + i * L), hn_open));
                    best = O::max(best, _mm_and_si128(hn, real.at(i)));
                }
                F = _mm_blendv_epi8(f_ext, O::max(f_ext, hn_open), rise);
                if (++i == S) {
                    i = 0;
                    if (++rounds > L) break;
                    F = enter_next_lane(F);
                }
            }
        }
        std::swap(prev, cur);
    }
    if (stop < count) {
        farrar_support::keep_previous_column(st, prev, column);
        if (e_col != st.e_column.data()) std::copy(e_col, e_col + column, st.e_column.data());
    }
    best_io = best;
    return false;
}

// With Saturate (8- or 16-bit lanes, open <= extend <= 0 only) the diagonal
// sums and the falling carry saturate instead of wrapping, so a result below
// the lane maximum is exact even when the score bound needs wider lanes; the
// run stops at the first column whose best reaches the maximum and, with
// `saturated_at`, stores that column's index (into `offsets`) there and
// leaves the exact H column before it in h_previous and the E column it
// read in e_column.  `resume` (open <= extend <= 0): the run starts from
// those two columns instead of the matrix edge.  The state's checkpoint is
// reached between blocks of columns.
template <class T, class O, bool Saturate = false>
std::int64_t local_affine_run(FarrarAffineState<T>& st, const std::uint64_t* offsets,
                              std::uint64_t count, bool resume = false,
                              std::uint64_t* saturated_at = nullptr) {
    constexpr std::size_t L = O::lanes;
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if (S == 0 || count == 0) return 0;
    const std::size_t column = S * L;
    if (st.h_previous.size() < column || st.h_current.size() < column ||
        st.e_column.size() < column || st.profile.empty())
        return 0;
    if constexpr (Saturate) {
        if (st.e_spare.size() < column) st.e_spare.resize(column);
    }
    if (!resume) {
        const T open = st.gap_open, ext = st.gap_extend;
        // The gap value at the matrix edge (see the top of the file).
        const T edge = open > 0 || ext > 0 ? open : T(0);
        farrar_support::zero_lanes(st.h_previous.data(), column);
        std::fill(st.e_column.data(), st.e_column.data() + column, edge);
    }
    farrar_support::zero_lanes(st.h_current.data(), column);
    V best = O::zero();
    bool saturated = false;
    run_row_blocks(st.checkpoint, column, 0, count, [&](std::uint64_t from, std::uint64_t to) {
        saturated = local_affine_columns<T, O, Saturate>(st, offsets, from, to, count, best,
                                                         saturated_at);
        return saturated;
    });
    if (saturated) return std::numeric_limits<T>::max();
    const T b = O::horizontal_max(best);
    return b < 0 ? 0 : static_cast<std::int64_t>(b);
}

}  // namespace

template <class T>
std::int64_t farrar_local_affine_kernel(FarrarAffineState<T>& st, const std::uint64_t* offsets,
                                        std::uint64_t count) {
    if constexpr (sizeof(T) == 8) {
        if (st.segments != 0 &&
            farrar_support::small_state_values<T>(st, count, st.gap_open, st.gap_extend))
            return local_affine_run<T, backend_varnel::detail::SmallLaneOps64>(st, offsets,
                                                                               count);
    }
    return local_affine_run<T, LaneOps<T>>(st, offsets, count);
}

template <class T>
std::int64_t farrar_local_affine_kernel_saturating(FarrarAffineState<T>& st,
                                                   const std::uint64_t* offsets,
                                                   std::uint64_t count,
                                                   std::uint64_t* saturated_column) {
    static_assert(sizeof(T) <= 2, "saturating lanes are 8 or 16 bits wide");
    return local_affine_run<T, LaneOps<T>, true>(st, offsets, count, false, saturated_column);
}

template <class T, class From>
std::int64_t farrar_local_affine_resume(FarrarAffineState<T>& st,
                                        const FarrarAffineState<From>& from,
                                        const std::uint64_t* offsets, std::uint64_t count,
                                        std::uint64_t column, std::uint64_t* saturated_column) {
    static_assert(sizeof(From) < sizeof(T), "a run resumes from narrower lanes");
    if (st.segments == 0 || count == 0) return 0;
    const std::uint64_t m = st.query_length;
    farrar_support::restripe(st.h_previous.data(), st.segments, from.h_previous.data(),
                             from.segments, m);
    farrar_support::restripe(st.e_column.data(), st.segments, from.e_column.data(),
                             from.segments, m);
    if constexpr (sizeof(T) <= 2) {
        if (saturated_column) {
            const std::int64_t score = local_affine_run<T, LaneOps<T>, true>(
                st, offsets + column, count - column, true, saturated_column);
            if (*saturated_column != kNotSaturated) *saturated_column += column;
            return score;
        }
    }
    if constexpr (sizeof(T) == 8) {
        if (farrar_support::small_state_values<T>(st, count, st.gap_open, st.gap_extend))
            return local_affine_run<T, backend_varnel::detail::SmallLaneOps64>(
                st, offsets + column, count - column, true);
    }
    return local_affine_run<T, LaneOps<T>>(st, offsets + column, count - column, true);
}

template <class T>
std::int64_t farrar_local_affine_score_t(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend, Checkpoint* checkpoint) {
    LentState<FarrarAffineState<T>> st(checkpoint);
    fill_affine_state(*st, pair, match, mismatch, gap_open, gap_extend);
    return farrar_local_affine_kernel(*st, st->column_offsets.data(), st->column_offsets.size());
}

std::int64_t farrar_local_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend, Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        return farrar_local_affine_score_t<decltype(lane)>(pair, match, mismatch, gap_open,
                                                           gap_extend, checkpoint);
    }, UnsupportedWidth{kAffineFarrarWidthMessage});
}

std::int64_t farrar_local_affine_score_saturating_first(const ChannelPairU8& pair,
                                                        std::int64_t match,
                                                        std::int64_t mismatch,
                                                        std::int64_t gap_open,
                                                        std::int64_t gap_extend,
                                                        std::int32_t request,
                                                        Checkpoint* checkpoint) {
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    const KernelWidth start =
        local_saturating_start(pair.width, request, match, mismatch, gap_open, gap_extend, m,
                               local_score_ceiling(match, mismatch, m, n));
    if (start == 0)
        return farrar_local_affine_score(pair, match, mismatch, gap_open, gap_extend, checkpoint);
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        LentRungs<FarrarAffineState, T> rungs(checkpoint);
        return climb<T>(start, [&](auto u, auto from, std::uint64_t column, auto saturate) {
            auto& state = filled_affine_rung<decltype(u), decltype(from)>(
                rungs, pair, match, mismatch, gap_open, gap_extend);
            return local_affine_rung<decltype(saturate)::value>(
                state, rungs.template at<decltype(from)>(), column);
        });
    }, UnsupportedWidth{kAffineFarrarWidthMessage});
}

#define KELVRO_INSTANTIATE(T)                                                                  \
    template void fill_affine_state<T>(FarrarAffineState<T>&, const ChannelPairU8&,            \
                                       std::int64_t, std::int64_t, std::int64_t,               \
                                       std::int64_t);                                          \
    template FarrarAffineState<T> farrar_affine_state<T>(const ChannelPairU8&, std::int64_t,   \
                                                         std::int64_t, std::int64_t,           \
                                                         std::int64_t);                        \
    template std::int64_t farrar_local_affine_kernel<T>(FarrarAffineState<T>&,                 \
                                                        const std::uint64_t*, std::uint64_t);  \
    template std::int64_t farrar_local_affine_score_t<T>(const ChannelPairU8&, std::int64_t,   \
                                                         std::int64_t, std::int64_t,           \
                                                         std::int64_t, Checkpoint*);
KELVRO_INSTANTIATE(std::int8_t)
KELVRO_INSTANTIATE(std::int16_t)
KELVRO_INSTANTIATE(std::int32_t)
KELVRO_INSTANTIATE(std::int64_t)
#undef KELVRO_INSTANTIATE

template std::int64_t farrar_local_affine_kernel_saturating<std::int8_t>(
    FarrarAffineState<std::int8_t>&, const std::uint64_t*, std::uint64_t, std::uint64_t*);
template std::int64_t farrar_local_affine_kernel_saturating<std::int16_t>(
    FarrarAffineState<std::int16_t>&, const std::uint64_t*, std::uint64_t, std::uint64_t*);

#define KELVRO_INSTANTIATE(T, From)                                                           \
    template std::int64_t farrar_local_affine_resume<T, From>(                                \
        FarrarAffineState<T>&, const FarrarAffineState<From>&, const std::uint64_t*,           \
        std::uint64_t, std::uint64_t, std::uint64_t*);                                         \
    template void fill_affine_rung_state<T, From>(FarrarAffineState<T>&,                      \
                                                  const FarrarAffineState<From>&,              \
                                                  const ChannelPairU8&, std::int64_t,          \
                                                  std::int64_t, std::int64_t, std::int64_t);
KELVRO_RESUME_PAIRS(KELVRO_INSTANTIATE)
#undef KELVRO_INSTANTIATE

}  // namespace kelvro

#endif  // KELVRO_VARNEL
