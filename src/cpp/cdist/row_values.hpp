// The values the matrix engines derive from a distance or a Jaro match
// count, written once for the row computer and the multi-query tiles so
// that both give the same bits.
#pragma once

#include <cstdint>


namespace kelvro::cdist_values {

// x / y and the similarity 1 - x / y in double for 0 <= x <= y <=
// kRatioLimit, computed at compile time (correctly rounded, like the
// run-time division), so that short strings pay a load per cell instead of
// a division and a clamp.  Entry y * (y + 1) / 2 + x.
inline constexpr std::uint64_t kRatioLimit = 128;
inline constexpr std::uint64_t kRatioEntries = (kRatioLimit + 1) * (kRatioLimit + 2) / 2;

struct RatioTable {
    double v[kRatioEntries];
};

// similarity: 1 - x / y, 0.0 once x / y reaches 1 (1 - r is +0.0 at r = 1
// and negative beyond), 1.0 for y = 0; otherwise x / y.
constexpr RatioTable make_ratio_table(bool similarity) {
    RatioTable t{};
    t.v[0] = similarity ? 1.0 : 0.0;
    for (std::uint64_t y = 1; y <= kRatioLimit; ++y)
        for (std::uint64_t x = 0; x <= y; ++x) {
            const double r = static_cast<double>(x) / static_cast<double>(y);
            t.v[y * (y + 1) / 2 + x] = !similarity ? r : r >= 1.0 ? 0.0 : 1.0 - r;
        }
    return t;
}

inline constexpr RatioTable kRatios = make_ratio_table(false);
inline constexpr RatioTable kSimilarities = make_ratio_table(true);

// x / y in double (y > 0).
inline double ratio(std::uint64_t x, std::uint64_t y) {
    if (y <= kRatioLimit && x <= y) return kRatios.v[y * (y + 1) / 2 + x];
    return static_cast<double>(x) / static_cast<double>(y);
}

// 1 - d / size, 0.0 once d / size reaches 1, 1.0 for size 0.
inline double normalized(std::uint64_t d, std::uint64_t size) {
    if (size <= kRatioLimit && d <= size) return kSimilarities.v[size * (size + 1) / 2 + d];
    if (size == 0) return 1.0;
    const double r = static_cast<double>(d) / static_cast<double>(size);
    return r >= 1.0 ? 0.0 : 1.0 - r;
}

// 1 - d / max(len_q, len_t); 1.0 for two empty strings.
inline double max_length_similarity(std::uint64_t d, std::uint64_t len_q, std::uint64_t len_t) {
    return normalized(d, len_q > len_t ? len_q : len_t);
}

// 1 - d / (len_q + len_t) (d never exceeds the sum, so no clamp applies);
// 1.0 for two empty strings.
inline double indel_similarity(std::uint64_t d, std::uint64_t size) {
    return normalized(d, size);
}

// Jaro from the match count and the number of unequal matched pairs:
// ((m / len_q + m / len_t) + (m - t) / m) / 3 with t = unequal / 2, as
// jaro::jaro_finish computes it.
inline double jaro_value(std::uint64_t matches, std::uint64_t unequal, std::uint64_t len_q,
                         std::uint64_t len_t) {
    if (len_q == 0 || len_t == 0) return len_q == 0 && len_t == 0 ? 1.0 : 0.0;
    if (matches == 0) return 0.0;
    const std::uint64_t kept = matches - unequal / 2;
    if (len_q <= kRatioLimit && len_t <= kRatioLimit) {
        // matches <= both lengths and kept <= matches: every entry exists.
        const double* r = kRatios.v;
        const double s =
            r[len_q * (len_q + 1) / 2 + matches] + r[len_t * (len_t + 1) / 2 + matches];
        return (s + r[matches * (matches + 1) / 2 + kept]) / 3.0;
    }
    const double s = ratio(matches, len_q) + ratio(matches, len_t);
    return (s + ratio(kept, matches)) / 3.0;
}

// The Winkler boost of a Jaro value j: skipped only when prefix_threshold
// > j; the common prefix counts at most min(prefix_cap, len_q, len_t) bytes.
inline double winkler_value(double j, const std::uint8_t* query, std::uint64_t len_q,
                            const std::uint8_t* target, std::uint64_t len_t,
                            double prefix_weight, double prefix_threshold,
                            std::uint64_t prefix_cap) {
    if (prefix_threshold > j) return j;
    std::uint64_t cap = prefix_cap < len_q ? prefix_cap : len_q;
    if (len_t < cap) cap = len_t;
    std::uint64_t l = 0;
    while (l < cap && query[l] == target[l]) ++l;
    return ((static_cast<double>(l) * prefix_weight) * (1.0 - j)) + j;
}

}  // namespace kelvro::cdist_values
