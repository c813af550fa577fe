// Farrar global linear kernel (Needleman-Wunsch with a linear gap score).
// The lane minimum stands for minus infinity; H has no floor.
#include "farrar/farrar_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <limits>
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

// Prepares st for one run in either of two shapes. When the shortcut knows the score, or a
// sequence is empty, no segments or column offsets are built and the kernel answers from the
// scalars; otherwise the striped profile, offsets and H buffers are laid out for lanes of T. The H
// buffers are sized but not initialised, which the kernel does itself.
template <class T>
void fill_global_linear_state(FarrarLinearState<T>& st, const ChannelPairU8& pair,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap) {
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    // Scalars reset; buffers kept for reuse (a state whose kernel is not to
    // run has no segments and no column offsets).
    st.gap = static_cast<T>(gap);
    st.cached_score = 0;
    st.score_known = false;
    st.segments = 0;
    st.kernel_mode = 0;
    st.column_offsets.clear();
    st.query_length = m;
    st.target_length = n;
    const ClosedFormScore shortcut =
        global_score_shortcut(pair.query.data(), m, pair.target.data(), n, match, mismatch, gap);
    st.cached_score = shortcut.score;
    st.score_known = shortcut.known;
    // The lengths are already stored here, so the kernel can still score an empty side as gap
    // times the other length.
    if (shortcut.known || m == 0 || n == 0) return;
    farrar_support::fill_local_striped_columns<T>(st, pair.query.data(), m, pair.target.data(),
                                                  n, match, mismatch);
}

namespace {

// The kernel from column `first` on: from the matrix edge when 0, else from
// h_previous holding the H column before it (a resumed run, gap <= 0).
// Saturate (16-bit lanes, gap <= 0, scores within a signed byte, the first
// column inside the band; global_saturating_start): every sum saturates,
// and with Watch, after the first column whose H values leave the band of
// kGlobalMargin, the run stores the next column in `saturated_at`, leaves
// that column's H in h_previous and returns.
template <class T, bool Saturate = false, bool Watch = Saturate>
std::int64_t global_linear_run(FarrarLinearState<T>& st, std::uint64_t first = 0,
                               std::uint64_t* saturated_at = nullptr) {
    static_assert(!Saturate || sizeof(T) == 2, "saturating global runs are 16 bits wide");
    using O = LaneOps<T>;
    constexpr std::size_t L = O::lanes;
    constexpr T kMin = O::lane_min;
    // Tested before the segment count, since a state whose score came from the shortcut has zero
    // segments too.
    if (st.score_known) return st.cached_score;
    const std::uint64_t m = st.query_length;
    const std::int64_t gap64 = st.gap;
    if (m == 0 || st.target_length == 0)
        return gap64 * static_cast<std::int64_t>(m + st.target_length);
    const std::size_t S = static_cast<std::size_t>(st.segments);
    if (S == 0) return gap64 * static_cast<std::int64_t>(m);
    const std::size_t column = checked_product(S, L);
    if (st.h_previous.size() < column) st.h_previous.resize(column);
    if (st.h_current.size() < column) st.h_current.resize(column);
    T* prev = st.h_previous.data();
    T* cur = st.h_current.data();
    if (first == 0) {
        // Boundary column: query positions 0..p against nothing.
        for (std::size_t i = 0; i < S; ++i)
            for (std::size_t k = 0; k < L; ++k) {
                // Position p sits in segment p % S, lane p / S. With 8 lanes, S = 2 and m = 10, i
                // = 1 and k = 2 give p = 5 and the value 6 * gap, while k = 5 and i = 0 give p =
                // 10, a padding cell.
                const std::uint64_t p = k * S + i;
                prev[i * L + k] = p < m ? static_cast<T>(gap64 * std::int64_t(p + 1)) : kMin;
            }
    }
    if (st.column_offsets.empty()) return gap64 * std::int64_t(m);
    if (st.profile.empty()) return 0;
    auto plus = [](V a, V b) { return Saturate ? O::adds(a, b) : O::add(a, b); };
    const V vgap = O::set1(st.gap), vmin = O::set1(kMin);
    // The shift leaves zero in lane 0, so the edge value of each column can be put there with a
    // plain OR.
    const V min_above_lane0 = O::shift_up(vmin);
    // Padding lanes may hold wrapped or meaningless values, so each test on a column is masked
    // with these. Such values cannot reach a query lane: padding lies after the last query
    // position, and H flows from a position to itself or to later ones.
    const RealLanes<T> real(m, S);
    const V vlow = O::set1(lane_value<Saturate, T>(O::lane_min + kGlobalMargin));
    const V vhigh =
        O::set1(lane_value<Saturate, T>(std::numeric_limits<T>::max() - kGlobalMargin));
    // Adds the cost of crossing a whole lane, gap * S. With gap = -2 and S = 2, values -3 and -9
    // leaving lanes 0 and 1 enter lanes 1 and 2 as -3 and max(-9, -3 - 4) = -7.
    const farrar_support::GlobalCarry<T, O, Saturate> lane_carry(
        gap64 * static_cast<std::int64_t>(S), kMin);
    const T* profile = st.profile.data();
    const std::uint64_t count = st.column_offsets.size();
    // Columns in blocks, the checkpoint reached between them (RowBlocks): a
    // run of less than a piece is one block, whose columns count nothing.
    RowBlocks blocks(st.checkpoint, column, count - first);
    for (std::uint64_t c = first; c < count; blocks.done(c, count)) {
        for (const std::uint64_t end = blocks.end(c, count); c < end; ++c) {
            const std::int64_t j = static_cast<std::int64_t>(c);
            const T* row = farrar_support::column_row(st, profile, st.column_offsets[c]);
            // The diagonal neighbour of the first position in lane k is the last position of lane
            // k - 1, hence the last segment moved up one lane. Lane 0 takes the edge instead: the
            // score of j target symbols against nothing, 0 for the first column.
            V diag = _mm_or_si128(O::shift_up(O::load(prev + (S - 1) * L)),
                                  O::lane0(lane_value<Saturate, T>(gap64 * j)));
            // The edge above this column is gap * (j + 1), and opening downwards from it costs one
            // more gap: with gap = -2, column 0 starts from -4. The other lanes start at the
            // minimum because the ends of the lanes before them are not computed yet; the carry
            // below makes up for it.
            V F = _mm_or_si128(min_above_lane0,
                               O::lane0(lane_value<Saturate, T>(gap64 * (j + 2))));
            ColumnRange range;
            auto segment = [&](std::size_t i, V& lo, V& hi) {
                const V up = O::load(prev + i * L);
                V H = O::max(F, plus(diag, O::load(row + i * L)));
                H = O::max(H, plus(up, vgap));
                O::store(cur + i * L, H);
                if constexpr (Watch) {
                    // Folded before the carry across lanes, which can only raise H. The lowest
                    // value seen is therefore at or below the final one, so the run may stop a
                    // column early but not late on that side.
                    lo = O::min(lo, H);
                    hi = O::max(hi, H);
                }
                // H already includes F, so this one sum covers both a new gap and a longer one.
                F = plus(H, vgap);
                // The old H of this segment is read before the next segment needs it as its
                // diagonal; prev and cur are separate buffers, so the store above leaves it
                // intact.
                diag = up;
            };
            std::size_t i = 0;
            if constexpr (Watch) {
#pragma GCC unroll 4
                for (; i < real.split; ++i) segment(i, range.lo_high, range.hi_high);
            }
#pragma GCC unroll 4
            for (; i < S; ++i) segment(i, range.lo_low, range.hi_low);
            if (st.gap <= 0) {
                // Carry across lanes (GlobalCarry), then one sweep.  The
                // sweep stops at a segment where no query lane rises: below it
                // the in-lane chain already dominates (H[i + 1] >= H[i] + gap).
                // It only raises H, and never above the column's highest value.
                V Lc = lane_carry(F);
                for (std::size_t s = 0; s < S; ++s) {
                    V h = O::load(cur + s * L);
                    if (!O::any(_mm_and_si128(O::gt(Lc, h), real.at(s)))) break;
                    h = O::max(h, Lc);
                    O::store(cur + s * L, h);
                    // A lane at the minimum has to stay there: a wrapping sum with a negative gap
                    // would turn it into a large positive value that wins the next comparison.
                    Lc = Saturate ? O::adds(h, vgap)
                                  : farrar_support::sentinel_add<T>(h, vgap, vmin);
                }
            } else {
                // Up to L rounds of F = max(F, H) + gap, ending at the first
                // segment where no query lane rises.
                F = _mm_or_si128(O::shift_up(F), O::lane0(kMin));
                // Lane 0 gets the minimum since its edge value went in at the start of the column;
                // the zero left by the shift would beat negative scores.
                std::size_t s = 0, rounds = 1;
                for (;;) {
                    V h = O::load(cur + s * L);
                    if (!O::any(_mm_and_si128(O::gt(F, h), real.at(s)))) break;
                    h = O::max(h, F);
                    O::store(cur + s * L, h);
                    F = O::add(h, vgap);
                    if (++s == S) {
                        s = 0;
                        // Each wrap moves a value over one lane boundary, so after L passes over
                        // the segments it has had the chance to reach the top lane.
                        if (++rounds > L) break;
                        F = _mm_or_si128(O::shift_up(F), O::lane0(kMin));
                    }
                }
            }
            // From here prev is the column just finished, and cur the one to overwrite.
            std::swap(prev, cur);
            if constexpr (Watch) {
                // The last column is exempt, as no further column builds on it and its score can
                // be read directly.
                if (c + 1 < count && range.outside(real, vlow, vhigh)) {
                    *saturated_at = c + 1;
                    // The swaps exchange local pointers, not the state's buffers. After an odd
                    // number of columns prev points into h_current, and a resume reads h_previous.
                    // The 0 returned next is no score: the caller has to look at saturated_at,
                    // which is left untouched when the run completes and so must be set
                    // beforehand.
                    if (prev != st.h_previous.data())
                        std::copy(prev, prev + column, st.h_previous.data());
                    return 0;
                }
            }
        }
    }
    // Reads the last query position, not the last cell, which may be padding: with 8 lanes, S = 2
    // and m = 10, position 9 is segment 1, lane 4, index 12.
    return farrar_support::striped_at(prev, S, m - 1);
}

}  // namespace

template <class T>
std::int64_t farrar_global_kernel(FarrarLinearState<T>& st) {
    return global_linear_run(st);
}

// A null saturated_column selects saturating sums without the band test, so the run goes to its
// last column and nothing reports a value leaving the band.
template <class T>
std::int64_t farrar_global_kernel_saturating(FarrarLinearState<T>& st,
                                             std::uint64_t* saturated_column) {
    static_assert(sizeof(T) == 2, "saturating global runs are 16 bits wide");
    if (!saturated_column) return global_linear_run<T, true, false>(st);
    return global_linear_run<T, true>(st, 0, saturated_column);
}

// Continues in wider lanes a run that stopped before `column`. st must already be filled for the
// same pair and scores as `from`, whose h_previous holds the H column before the stop.
template <class T, class From>
std::int64_t farrar_global_resume(FarrarLinearState<T>& st, const FarrarLinearState<From>& from,
                                  std::uint64_t column) {
    static_assert(sizeof(From) < sizeof(T), "a run resumes from narrower lanes");
    // Without striped columns there is nothing to resume, and the plain kernel handles these cases
    // from the scalars.
    if (st.score_known || st.segments == 0 || st.column_offsets.empty())
        return farrar_global_kernel(st);
    // Fewer lanes mean more segments, so the cells move: position 5 is segment 1, lane 2 with 2
    // segments, but segment 2, lane 1 with 3. Padding becomes 0 here rather than the minimum,
    // which no query lane sees.
    farrar_support::restripe(st.h_previous.data(), st.segments, from.h_previous.data(),
                             from.segments, st.query_length);
    return global_linear_run(st, column);
}

template <class T>
std::int64_t farrar_global_score_t(const ChannelPairU8& pair, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap,
                                   Checkpoint* checkpoint) {
    LentState<FarrarLinearState<T>> st(checkpoint);
    fill_global_linear_state(*st, pair, match, mismatch, gap);
    return farrar_global_kernel(*st);
}

// The lane argument serves for its type alone, which fixes T for the whole run.
std::int64_t farrar_global_score(const ChannelPairU8& pair, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap,
                                 Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        return farrar_global_score_t<decltype(lane)>(pair, match, mismatch, gap, checkpoint);
    }, UnsupportedWidth{kGlobalFarrarWidthMessage});
}

std::int64_t farrar_global_score_saturating_first(const ChannelPairU8& pair, std::int64_t match,
                                                  std::int64_t mismatch, std::int64_t gap,
                                                  std::int32_t request, Checkpoint* checkpoint) {
    const KernelWidth start =
        global_saturating_start(pair.width, request, match, mismatch, gap, gap, pair.query.size());
    // A start of 0 means no saturating rung applies, and the score comes from the plain kernel at
    // the pair's own width.
    if (start == 0) return farrar_global_score(pair, match, mismatch, gap, checkpoint);
    const bool watch =
        global_watch(match, mismatch, pair.query.size(), pair.target.size(), gap, gap);
    return visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        LentRungs<FarrarLinearState, T> rungs(checkpoint);
        // Each rung fills the state of its own lane type, because profile and offsets depend on
        // the lane count. The state of the `from` type is handed over as well, since its H column
        // is what a resumed rung restripes.
        return climb<T, std::int16_t>(start, [&](auto u, auto from, std::uint64_t column,
                                                 auto saturate) {
            auto& state = rungs.template at<decltype(u)>();
            fill_global_linear_state(state, pair, match, mismatch, gap);
            return global_linear_rung<decltype(saturate)::value>(
                state, rungs.template at<decltype(from)>(), column, watch);
        });
    }, UnsupportedWidth{kGlobalFarrarWidthMessage});
}

// The templates are defined in this source file, so other units can link only against the lane
// types instantiated here.
#define KELVRO_INSTANTIATE(T)                                                                  \
    template std::int64_t farrar_global_kernel<T>(FarrarLinearState<T>&);                      \
    template void fill_global_linear_state<T>(FarrarLinearState<T>&, const ChannelPairU8&,     \
                                              std::int64_t, std::int64_t, std::int64_t);       \
    template std::int64_t farrar_global_score_t<T>(const ChannelPairU8&, std::int64_t,         \
                                                   std::int64_t, std::int64_t, Checkpoint*);
KELVRO_INSTANTIATE(std::int8_t)
KELVRO_INSTANTIATE(std::int16_t)
KELVRO_INSTANTIATE(std::int32_t)
KELVRO_INSTANTIATE(std::int64_t)
#undef KELVRO_INSTANTIATE

template std::int64_t farrar_global_kernel_saturating<std::int16_t>(
    FarrarLinearState<std::int16_t>&, std::uint64_t*);
// The saturating kernel exists for 16-bit lanes alone, so these resumes start from 16 bits and go
// to the two wider types.
template std::int64_t farrar_global_resume<std::int32_t, std::int16_t>(
    FarrarLinearState<std::int32_t>&, const FarrarLinearState<std::int16_t>&, std::uint64_t);
template std::int64_t farrar_global_resume<std::int64_t, std::int16_t>(
    FarrarLinearState<std::int64_t>&, const FarrarLinearState<std::int16_t>&, std::uint64_t);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
