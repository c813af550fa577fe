// Scores through saturating narrow lanes first: one climb for every lane
// width.
//
// A score is mostly far below its bound (unrelated sequences score a few
// matches; a global score of a long pair stays within a few thousand of 0),
// so where the bound needs wide lanes a score may first run on narrower
// lanes that saturate instead of wrapping, and go on at the next width only
// from the column where those lanes can no longer tell: the rungs are lanes
// of 8 bits, of 16 bits and of the bound's width, each resumed from the
// exact columns the one below left (re-laid into its wider lanes), so no
// column is computed twice.  A width given with `width=` is honoured as it
// is: no rung below it runs.
//
// Local scores (open <= extend <= 0, every score within the narrow lanes):
// H, E and F are floored at 0, the only sums that rise (a diagonal H plus a
// substitution score) saturate at the lane maximum, and every other sum
// adds a score of at least the lane minimum to a value of at least 0 (or
// saturates, as the carry steps do), so no lane wraps.  A value at a query
// position never exceeds the final H of its cell, which never exceeds the
// optimum; so while the optimum is below the lane maximum no query lane
// saturates and every value there is exact (padding lanes may saturate,
// but feed no query position).  When the optimum reaches the maximum, the
// first cell that does so gets there through a diagonal sum of exact
// values, which saturates to the maximum: the result then means "the
// maximum or more".  The run stops at the first column whose best reaches
// the maximum; every value of the columns before it is exact, and so the
// wider run resumed from them computes the exact rest.
//
// Global scores (16-bit lanes; open <= extend <= 0, every score within a
// signed byte): values fall as well as rise, so the run checks the H values
// of each column against both ends.  Every sum in a column adds one score
// of at most 128 in magnitude, or two (open - extend), to an H or E value
// of that column or the one before, and E is at least H + open: while the
// H values of a column stay kGlobalMargin inside both ends of the lanes,
// every value of the next column is exact (no sum reaches either end; a
// saturating F or E that fell below the floor loses against an exact term).
// The run stops after the first column whose H values leave that band, a
// column itself still exact, and the wider run resumes after it.  The
// first column (the matrix edge) must lie within the band for the run to
// start at all; the edge row above may fall below it (its values then lose
// against exact terms, as above).
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/kernel_width.hpp"
#include "farrar/farrar_states.hpp"

namespace kelvro {

// What a saturating run left for the column it stopped at.
inline constexpr std::uint64_t kNotSaturated = ~std::uint64_t(0);

// The distance from both ends of 16-bit lanes within which a global run
// stops (see the top of the file).
inline constexpr std::int64_t kGlobalMargin = 512;

// What one rung gives: its score, final unless the lanes saturated, in which
// case the next rung resumes at `column` (the columns before it are exact).
struct NarrowRun {
    std::int64_t score = 0;
    bool saturated = false;
    std::uint64_t column = 0;
};

// The NarrowRun of run(column), a saturating kernel that stores the column
// to resume at only when it stops.
template <class Run>
NarrowRun narrow_run(Run&& run) {
    std::uint64_t column = kNotSaturated;
    const std::int64_t score = run(column);
    return {score, column != kNotSaturated, column};
}

// The `from` of a first rung: it starts at the matrix edge.
struct FromEdge {};

namespace saturating_detail {

template <class T, std::int64_t Lo = std::numeric_limits<T>::min(),
          std::int64_t Hi = std::numeric_limits<T>::max()>
constexpr bool fits(std::int64_t v) {
    return v >= Lo && v <= Hi;
}

// The rung after lanes of U on the way to lanes of T.
template <class T, class U>
using NextRung = std::conditional_t<(sizeof(U) == 1 && sizeof(T) > 2), std::int16_t, T>;

template <class T, class U, class From, class Step>
std::int64_t climb_from(Step& step, std::uint64_t column) {
    constexpr bool saturate = !std::is_same_v<U, T>;
    const NarrowRun run = step(U{}, From{}, column, std::bool_constant<saturate>{});
    if constexpr (!saturate) {
        return run.score;
    } else {
        if (!run.saturated) return run.score;
        return climb_from<T, NextRung<T, U>, U>(step, run.column);
    }
}

}  // namespace saturating_detail

// The query length (in tokens) up to which a local climb skips the 8-bit
// rung, measured: up to 24 tokens (one or two 8-bit segments) both roads
// cost the same on pairs and 16-bit lanes win on batches of unrelated DNA
// (up to 1.2x at 20 to 24 tokens).  From 30 tokens on the 8-bit rung pays
// on pairs and batches, unrelated and related, protein and DNA, linear
// and affine gaps, more the longer the query (1.1x at 30 to 64 tokens,
// 1.3x at 128, 1.5x at 200 and up); it still loses a few per cent where
// the 8-bit lanes saturate after most of their columns (related pairs
// with linear gaps, 100 to 128 tokens) and up to 1.15x where many of its
// 16 lanes carry vertical gaps into the next (batches of unrelated DNA
// with cheap gaps, 30 to 64 tokens): cases that no length or score tells
// apart from the ones it wins.  A shorter query starts on 8 bits too where
// its optimum cannot reach the lanes' maximum (local_saturating_start's
// ceiling), and matrix pairs start there whatever their query's length
// (align/matrix_score_drivers.cpp).
inline constexpr std::uint64_t kShortQuery = 24;

// A `ceiling` no local optimum of the call reaches past, for
// local_saturating_start: none known.
inline constexpr std::int64_t kNoCeiling = std::numeric_limits<std::int64_t>::max();

// The ceiling of a local score under match and mismatch scores with gaps
// of 0 or below: the best pair score (or 0) at each position of the
// shorter side, the query's best self-score against a target of
// `target_length` tokens (the longest of a batch).
inline std::int64_t local_score_ceiling(std::int64_t match, std::int64_t mismatch,
                                        std::uint64_t query_length,
                                        std::uint64_t target_length) {
    const std::int64_t best = match > mismatch ? match : mismatch;
    const std::uint64_t k = query_length < target_length ? query_length : target_length;
    if (best <= 0) return 0;
    if (k > (std::uint64_t(1) << 40) || best > (std::int64_t(1) << 20)) return kNoCeiling;
    return best * static_cast<std::int64_t>(k);
}

// A query this short fills one segment of 16-bit lanes as it does of 8-bit
// ones, with fewer lanes left over and fewer carry steps: the 16-bit lanes
// run it no slower.
inline constexpr std::uint64_t kOneSegment16 = 8;

// The narrowest lanes a local score over a query of `query_length` tokens
// may run first, saturating (0: none): 8 or 16 bits, narrower than the
// bound's `lanes`, when no width was requested (`request` 0), the gaps are
// 0 or below with open <= extend (a linear gap passes itself twice), and
// every score fits those lanes (substitution-matrix entries always fit 8
// bits); 16 rather than 8 for a short query (kShortQuery), unless the
// optimum stays below the 8-bit lane maximum (`ceiling`), so that the
// 8-bit lanes, which hold the short query in fewer segments, never hand
// over (and the query is longer than one 16-bit segment, kOneSegment16).
inline KernelWidth local_saturating_start(KernelWidth lanes, std::int32_t request,
                                          std::int64_t match, std::int64_t mismatch,
                                          std::int64_t gap_open, std::int64_t gap_extend,
                                          std::uint64_t query_length,
                                          std::int64_t ceiling = kNoCeiling) {
    using saturating_detail::fits;
    if (request != 0 || !(gap_open <= gap_extend && gap_extend <= 0)) return 0;
    if (lanes > 8 &&
        (query_length > kShortQuery ||
         (ceiling < std::numeric_limits<std::int8_t>::max() && query_length > kOneSegment16)) &&
        fits<std::int8_t>(match) && fits<std::int8_t>(mismatch) && fits<std::int8_t>(gap_open))
        return 8;
    if (lanes > 16 && fits<std::int16_t>(match) && fits<std::int16_t>(mismatch) &&
        fits<std::int16_t>(gap_open))
        return 16;
    return 0;
}

// The same for a global score over a query of `query_length` tokens: 16
// when the bound needs wider lanes, no width was requested, open <= extend
// <= 0, every score fits a signed byte and the first column, open +
// (query_length - 1) * extend at its lowest, lies kGlobalMargin above the
// 16-bit floor; else 0.
inline KernelWidth global_saturating_start(KernelWidth lanes, std::int32_t request,
                                           std::int64_t match, std::int64_t mismatch,
                                           std::int64_t gap_open, std::int64_t gap_extend,
                                           std::uint64_t query_length) {
    using saturating_detail::fits;
    if (lanes <= 16 || request != 0 || !(gap_open <= gap_extend && gap_extend <= 0)) return 0;
    if (!(fits<std::int8_t>(match) && fits<std::int8_t>(mismatch) &&
          fits<std::int8_t>(gap_open)))
        return 0;
    constexpr std::int64_t floor = std::numeric_limits<std::int16_t>::min() + kGlobalMargin;
    // extend >= -128: the product stays far inside 64 bits below 2^55 tokens.
    if (query_length > (std::uint64_t(1) << 40)) return 0;
    const std::int64_t lowest =
        gap_open + static_cast<std::int64_t>(query_length == 0 ? 0 : query_length - 1) * gap_extend;
    return lowest > floor ? 16 : 0;
}

// Whether every H value of a global alignment of m by n tokens stays
// kGlobalMargin inside the ends of 16-bit lanes by bounds known before the
// run (open <= extend <= 0): no cell falls below the path of two gaps to the
// far corner, 2 * open + (m + n - 2) * extend, and none rises above
// `ceiling`, the most the substitution scores of one side add up to.  A
// saturating run whose band holds need not watch its columns.
inline bool global_band_holds(std::int64_t ceiling, std::uint64_t m, std::uint64_t n,
                              std::int64_t gap_open, std::int64_t gap_extend) {
    constexpr std::int64_t low = std::numeric_limits<std::int16_t>::min() + kGlobalMargin;
    constexpr std::int64_t high = std::numeric_limits<std::int16_t>::max() - kGlobalMargin;
    constexpr std::uint64_t kLong = std::uint64_t(1) << 40;
    if (m > kLong || n > kLong || m == 0 || n == 0) return false;
    const std::int64_t two_gaps =
        2 * gap_open + static_cast<std::int64_t>(m + n - 2) * gap_extend;
    return two_gaps >= low && ceiling <= high;
}

// The `ceiling` of global_band_holds for match and mismatch scores: the
// larger one (or 0) at each position of the shorter side.
inline std::int64_t pair_score_ceiling(std::int64_t match, std::int64_t mismatch,
                                       std::uint64_t m, std::uint64_t n) {
    const std::int64_t best = match > mismatch ? match : mismatch;
    const std::uint64_t k = m < n ? m : n;
    if (best <= 0) return 0;
    if (k > (std::uint64_t(1) << 40)) return std::numeric_limits<std::int64_t>::max();
    return best * static_cast<std::int64_t>(k);  // best fits a byte (global_saturating_start)
}

// Whether a saturating global run of a match/mismatch pair of m by n tokens
// watches its columns: unless its band holds.
inline bool global_watch(std::int64_t match, std::int64_t mismatch, std::uint64_t m,
                         std::uint64_t n, std::int64_t gap_open, std::int64_t gap_extend) {
    return !global_band_holds(pair_score_ceiling(match, mismatch, m, n), m, n, gap_open,
                              gap_extend);
}

// The score of one pair climbing from lanes of `start` bits (8 or 16; any
// other value runs lanes of T alone) to lanes of T, the bound's width,
// never below lanes of Lowest: step(lane, from, column, saturate) runs
// lanes of decltype(lane), from the matrix edge when `from` is FromEdge,
// else resumed at `column` from the state of decltype(from)'s lanes that
// the rung below left; `saturate` (a std::bool_constant) is true on every
// rung narrower than T, which returns a NarrowRun that may have saturated,
// and false on the last.
template <class T, class Lowest = std::int8_t, class Step>
std::int64_t climb(KernelWidth start, Step&& step) {
    using saturating_detail::climb_from;
    if constexpr (sizeof(Lowest) == 1 && sizeof(T) > 1) {
        if (start == 8) return climb_from<T, std::int8_t, FromEdge>(step, 0);
    }
    if constexpr (sizeof(T) > 2) {
        if (start == 16) return climb_from<T, std::int16_t, FromEdge>(step, 0);
    }
    return climb_from<T, T, FromEdge>(step, 0);
}

// One climb per target of a batch: step(i, lane, from, column, saturate),
// after done(i) (where the caller counts the target's work).  The states of
// each width serve every target; a step builds the shared part of its width
// (the query's profile) when the first target needs it.
template <class T, class Lowest = std::int8_t, class Step, class Done>
std::vector<std::int64_t> climb_each(std::size_t count, KernelWidth start, Step&& step,
                                     Done&& done) {
    std::vector<std::int64_t> scores;
    scores.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        done(i);
        scores.push_back(climb<T, Lowest>(start, [&](auto lane, auto from, std::uint64_t column,
                                                     auto saturate) {
            return step(i, lane, from, column, saturate);
        }));
    }
    return scores;
}

// The state of a climb's lanes U from a road's three states (8-bit, 16-bit
// and the bound's; the last two are one object when the bound needs 16),
// or FromEdge itself.
template <class U, class S8, class S16, class ST>
auto& rung_state(S8& s8, S16& s16, ST& st) {
    using T = std::remove_reference_t<decltype(st.h_previous[0])>;
    if constexpr (std::is_same_v<U, FromEdge>) {
        static FromEdge edge;
        return edge;
    } else if constexpr (std::is_same_v<U, T>) return st;
    else if constexpr (sizeof(U) == 1) return s8;
    else return s16;
}

// The states of a one-shot climb to lanes of T, each lent to the call
// (LentState) with the call's checkpoint when the climb first runs on it:
// State<std::int8_t> and State<std::int16_t> for the rungs narrower than T,
// and State<T>.  at<U>() is the state of lanes U (or FromEdge itself), as
// rung_state; a state once lent stays where it is until the call ends.
template <template <class> class State, class T>
class LentRungs {
public:
    explicit LentRungs(Checkpoint* checkpoint) : checkpoint_(checkpoint) {}

    template <class U>
    auto& at() {
        if constexpr (std::is_same_v<U, FromEdge>) return edge_;
        else if constexpr (std::is_same_v<U, T>) return lent(top_);
        else if constexpr (sizeof(U) == 1) return lent(lanes8_);
        else return lent(lanes16_);
    }

private:
    struct None {
        explicit None(Checkpoint*) {}
    };
    template <class U>
    using Rung = std::conditional_t<(sizeof(U) < sizeof(T)), LentState<State<U>>, None>;

    template <class S>
    auto& lent(std::optional<LentState<S>>& slot) {
        if (!slot) slot.emplace(checkpoint_);
        return **slot;
    }

    Checkpoint* const checkpoint_;
    std::optional<Rung<std::int8_t>> lanes8_;
    std::optional<Rung<std::int16_t>> lanes16_;
    std::optional<LentState<State<T>>> top_;
    FromEdge edge_;
};

}  // namespace kelvro

#endif  // KELVRO_VARNEL
