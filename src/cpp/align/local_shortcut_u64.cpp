// Local closed-form shortcut over 64-bit tokens.
#include <algorithm>
#include <array>

#include "farrar/closed_form.hpp"

namespace kelvro {

namespace {

// Settles a local alignment score from lengths, equality, a common subsequence or disjoint
// alphabets, without filling a score matrix. Cases are tried in order and later ones rely on
// earlier ones having failed; a result with known false means the caller must compute the score.
// Products wrap modulo 2^64.
inline std::int64_t wrap_mul(std::uint64_t count, std::int64_t score) {
    return static_cast<std::int64_t>(count * static_cast<std::uint64_t>(score));
}

// 1 when no token of `longer` occurs in `shorter`, 0 when one does, -1 when a
// token of 256 or more on either side makes the 256-entry table unusable.
int tokens_disjoint(const std::uint64_t* shorter, std::size_t s, const std::uint64_t* longer,
                    std::size_t l) {
    std::array<bool, 256> marked{};
    for (std::size_t k = 0; k < s; ++k) {
        if (shorter[k] >= 256) return -1;
        marked[shorter[k]] = true;
    }
    bool shared = false;
    for (std::size_t k = 0; k < l; ++k) {
        if (longer[k] >= 256) return -1;
        // The scan goes on after a hit, because a later token of 256 or more must still give -1.
        shared = shared || marked[longer[k]];
    }
    return shared ? 0 : 1;
}

}  // namespace

ClosedFormScore local_score_shortcut_u64(const std::uint64_t* query, std::size_t m,
                                         const std::uint64_t* target, std::size_t n,
                                         std::int64_t a, std::int64_t b, std::int64_t g) {
    const ClosedFormScore undecided{0, false};
    if (m == 0 || n == 0) return {0, true};
    if (a > 0 || b > 0) {
        if (a == b) return {uniform_pair_score(m, n, a, g), true};
        if (a <= 0) return undecided;
        if (a >= std::max<std::int64_t>(b, 0)) {
            if (g > 0) return undecided;
            // Equal sequences without paying gaps match throughout: five tokens at 2 score 10.
            if (m == n && std::equal(query, query + m, target)) return {wrap_mul(m, a), true};
        }
        // With free gaps, a mismatch can be replaced by gaps at no loss, so only matches count: 1
        // 2 3 against 1 3 at 2 gives 4.
        if (g == 0 && b <= 0 && b < a) return {wrap_mul(lcs_length_u64(query, m, target, n), a), true};
        if (g <= 0 && b <= 0 && a > 0) {
            const int disjoint = m <= n ? tokens_disjoint(query, m, target, n)
                                        : tokens_disjoint(target, n, query, m);
            if (disjoint == 1) return {0, true};
        }
        return undecided;
    }
    // Nothing can score above zero, so the empty alignment wins.
    if (g <= 0) return {0, true};
    if (a == b) return {uniform_pair_score(m, n, a, g), true};
    return undecided;
}

}  // namespace kelvro
