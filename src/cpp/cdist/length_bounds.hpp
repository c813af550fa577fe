// Lengths in the many-to-many engines: the byte length cap of the vector
// roads and the length-only similarity bounds that let the top-k and
// threshold engines skip pairs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cdist/scorer_ids.hpp"

namespace kelvro {

inline constexpr std::uint64_t kSimdLengthCap = 256;

// What a length bound adds so that it is never below a score the pair can
// reach, whatever order the score's own arithmetic rounds in: a few units
// in the last place of 1.0 (similarities are at most 1).
inline constexpr double kBoundSlack = 4 * std::numeric_limits<double>::epsilon();

// Whether the Jaro-Winkler boost j + (L x prefix_weight) x (1 - j) stays at
// most 1 and grows with j for every prefix length L up to prefix_cap, which
// the length bound of the Jaro-Winkler scorer relies on.  Other settings
// (a negative weight, weight x cap above 1, NaN) have no length bound.
inline bool winkler_bound_holds(double prefix_weight, std::uint64_t prefix_cap) {
    return prefix_weight >= 0.0 && prefix_weight * static_cast<double>(prefix_cap) <= 1.0;
}

// An upper bound of the similarity of any pair of these lengths: 0 exactly
// when every such pair scores 0, otherwise at least every reachable score.
inline double similarity_upper_bound(std::int32_t scorer, std::uint64_t len_q,
                                     std::uint64_t len_t, double prefix_weight,
                                     std::uint64_t prefix_cap) {
    const std::uint64_t lo = std::min(len_q, len_t);
    const std::uint64_t hi = std::max(len_q, len_t);
    if (hi == 0) return 1.0 + kBoundSlack;
    // The distances behind these scores are at least hi - lo, so the scores
    // are at most 1 - (hi - lo) / size, written as the scores are.
    auto at_most = [&](std::uint64_t size) {
        return 1.0 - static_cast<double>(hi - lo) / static_cast<double>(size);
    };
    auto jaro_bound = [&]() {
        return (static_cast<double>(lo) / static_cast<double>(hi) + 2.0) / 3.0;
    };
    double bound;
    switch (as_scorer(scorer)) {
        case Scorer::levenshtein_normalized:
        case Scorer::damerau_levenshtein_normalized:
        case Scorer::true_damerau_levenshtein_normalized:
            bound = at_most(hi);
            break;
        case Scorer::hamming_normalized:
            return len_q == len_t ? 1.0 : 0.0;
        case Scorer::jaro:
            bound = lo == 0 ? 0.0 : jaro_bound();
            break;
        case Scorer::jaro_winkler: {
            if (lo == 0) return 0.0;  // Jaro 0, no common prefix
            if (!winkler_bound_holds(prefix_weight, prefix_cap))
                return std::numeric_limits<double>::infinity();
            const double t = jaro_bound();
            const double l = static_cast<double>(std::min(prefix_cap, lo));
            bound = (l * prefix_weight) * (1.0 - t) + t;
            break;
        }
        case Scorer::indel_normalized:
            bound = at_most(len_q + len_t);
            break;
        default:
            return 1.0;
    }
    return bound > 0.0 ? bound + kBoundSlack : 0.0;
}

}  // namespace kelvro
