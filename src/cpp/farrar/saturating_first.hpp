// Local scores through saturating 8-bit lanes first.
//
// A local score is mostly far below its bound (unrelated sequences score a
// few matches), so where the bound needs lanes of 16 bits or more the local
// kernels may first run 16 lanes of 8 bits that saturate at 127 instead of
// wrapping (farrar_local_kernel_saturating_i8 and its affine twin), and go
// on at the bound's width only when that first result reaches 127: from the
// column where it did, with the exact H (and E) column before it re-laid
// into the wider lanes (farrar_local_resume_from_i8 and its affine twin), so
// the 8-bit columns are not computed twice.
//
// Why a result below 127 is exact: with gap scores of 0 or below (affine:
// open <= extend <= 0) H, E and F are floored at 0, the only sums that rise
// (a diagonal H plus a substitution score) saturate at 127, and every other
// sum adds a score of at least -128 to a value of at least 0 (or saturates,
// as the carry steps do), so no lane wraps.  A value at a query position
// never exceeds the final H of its cell, which never exceeds the optimum;
// so while the optimum is below 127 no query lane saturates and every value
// there is the exact one (padding lanes may saturate, but feed no query
// position).  When the optimum is 127 or more, the first cell that reaches
// it does so through a diagonal sum of exact values, which saturates to 127:
// the result is then exactly 127, "127 or more".  The run stops at the
// first column whose best reaches 127; every value of the columns before it
// is exact, so a wider run resumed from them computes the exact rest.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/kernel_width.hpp"

namespace kelvro {

// The result of a saturating run that may stand for a larger score.
inline constexpr std::int64_t kSaturatedScore = std::numeric_limits<std::int8_t>::max();

// Whether a local score may run saturating 8-bit lanes first: the bound
// needs wider `lanes`, no width was requested (`request` 0; a given width is
// honoured as it is), the gaps are 0 or below with open <= extend (a linear
// gap passes itself twice), and the substitution scores and gaps fit a
// signed byte (substitution-matrix entries always do).
inline bool saturating_lanes_first(KernelWidth lanes, std::int32_t request, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap_open,
                                   std::int64_t gap_extend) {
    auto fits = [](std::int64_t v) {
        return v >= std::numeric_limits<std::int8_t>::min() && v <= kSaturatedScore;
    };
    return lanes > 8 && request == 0 && gap_open <= gap_extend && gap_extend <= 0 &&
           fits(match) && fits(mismatch) && fits(gap_open);
}

// What the 8-bit run of one target of a batch gives: its score, final
// unless the lanes saturated, in which case `column` is where they did.
struct NarrowRun {
    std::int64_t score = 0;
    bool saturated = false;
    std::uint64_t column = 0;
};

// The scores of `count` targets through saturating 8-bit lanes first:
// first(i) runs target i on the narrow state (or knows its score without
// the lanes), and a target whose lanes saturate resumes with resume(i,
// column) on the wide state, which widen() builds when the first target
// needs it.
template <class First, class Widen, class Resume>
std::vector<std::int64_t> saturating_first_scores(std::size_t count, First&& first,
                                                  Widen&& widen, Resume&& resume) {
    std::vector<std::int64_t> scores;
    scores.reserve(count);
    bool widened = false;
    for (std::size_t i = 0; i < count; ++i) {
        const NarrowRun run = first(i);
        if (!run.saturated) {
            scores.push_back(run.score);
            continue;
        }
        if (!widened) {
            widen();
            widened = true;
        }
        scores.push_back(resume(i, run.column));
    }
    return scores;
}

// The NarrowRun of run(column), a saturating kernel that stores the column
// where it stopped.
template <class Run>
NarrowRun narrow_run(Run&& run) {
    std::uint64_t column = 0;
    const std::int64_t score = run(column);
    return {score, score >= kSaturatedScore, column};
}

// One score: `first()` on saturating 8-bit lanes, and `exact()` (at the
// bound's width, resumed) only when the first reaches 127.
template <class First, class Exact>
std::int64_t saturating_first_score(First&& first, Exact&& exact) {
    const std::int64_t score = first();
    return score < kSaturatedScore ? score : exact();
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
