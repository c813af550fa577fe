// Local and global affine-gap score kernels over one rolling row of H, one of
// E, and a running F per query row.
#include "backend_generic/affine_kernels.hpp"

#include <limits>
#include <vector>

#include "core/backend.hpp"

namespace kelvro::backend_generic {

namespace {

// Minus infinity is the lowest int64 and is never added to.  Every finite
// candidate is the score of a real partial alignment, so its magnitude stays
// within the pair's score bound (below 2^63): nothing overflows and no real
// score, however negative, is mistaken for minus infinity.
constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min();

// source + step, or minus infinity when the source is minus infinity.
inline std::int64_t extend_from(std::int64_t source, std::int64_t step) {
    return source == kMinusInfinity ? kMinusInfinity : source + step;
}

inline std::int64_t max2(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

// One row of H and one of E, updated in place: before cell j is written it
// still holds the previous query row's value; the previous row's H[j - 1] is
// kept aside as the diagonal.  F runs along the current row.
template <bool Local, class Tok>
std::int64_t affine_kernel(const Tok* query, std::size_t m, const Tok* target, std::size_t n,
                           std::int64_t match, std::int64_t mismatch, std::int64_t open,
                           std::int64_t extend) {
    if (Local && (m == 0 || n == 0)) return 0;
    std::vector<std::int64_t> h_row(n + 1, 0);
    std::vector<std::int64_t> e_row(n + 1, kMinusInfinity);
    std::int64_t* h = h_row.data();
    std::int64_t* e = e_row.data();
    if (!Local) {
        // H[0][j] = open + (j - 1) * extend
        for (std::size_t j = 1; j <= n; ++j) h[j] = j == 1 ? open : h[j - 1] + extend;
    }
    std::int64_t best = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const Tok q = query[i - 1];
        std::int64_t diag = h[0];  // H[i-1][0]
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];  // H[i][0]
        std::int64_t f = kMinusInfinity;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t above = h[j];
            // H is always finite; only E and F start at minus infinity.
            std::int64_t d = diag + (q == target[j - 1] ? match : mismatch);
            if (Local && d < 0) d = 0;
            const std::int64_t ev = max2(above + open, extend_from(e[j], extend));
            f = max2(extend_from(f, extend), left + open);
            // d and E do not depend on this row's previous cell: take their
            // maximum first so that only F sits on the row's dependency chain.
            const std::int64_t v = max2(max2(d, ev), f);
            e[j] = ev;
            h[j] = v;
            diag = above;
            left = v;
            if (Local && v > best) best = v;
        }
    }
    return Local ? best : h[n];
}

}  // namespace

#define KELVRO_GENERIC_AFFINE_DEFINE(bits)                                                      \
    std::int64_t sw_affine_scalar_score_generic_u##bits(                                        \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,    \
        std::size_t n, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,       \
        std::int64_t gap_extend) {                                                              \
        return affine_kernel<true>(query, m, target, n, match, mismatch, gap_open, gap_extend); \
    }                                                                                           \
    std::int64_t global_affine_score_scalar_generic_u##bits(                                    \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,    \
        std::size_t n, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,       \
        std::int64_t gap_extend) {                                                              \
        return affine_kernel<false>(query, m, target, n, match, mismatch, gap_open,            \
                                    gap_extend);                                                \
    }
KELVRO_GENERIC_AFFINE_DEFINE(8)
KELVRO_GENERIC_AFFINE_DEFINE(16)
KELVRO_GENERIC_AFFINE_DEFINE(32)
KELVRO_GENERIC_AFFINE_DEFINE(64)
#undef KELVRO_GENERIC_AFFINE_DEFINE

}  // namespace kelvro::backend_generic
