// The closed-form score rules: for each degenerate linear-gap scoring (an
// empty side, match equal to mismatch, identical sequences, a zero gap, no
// common symbol) the score without running a kernel, evaluated in the
// wrapping arithmetic of the cell type the kernel would use; the
// bit-parallel LCS length behind the zero-gap rule.
#include "farrar/closed_form.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "metrics/symbol_masks.hpp"

namespace kelvro {

namespace {

// Allison-Dix bit-vector LCS over 64-bit words.
template <class Tok>
std::uint64_t lcs_length(const Tok* a, std::uint64_t m, const Tok* b, std::uint64_t n) {
    if (m == 0 || n == 0) return 0;
    // One bit stands for one position of a, so 64 tokens take one word and 65 take two.
    const std::size_t words = static_cast<std::size_t>((m + 63) / 64);
    const SymbolMasks masks(a, m);
    std::vector<std::uint64_t> v(words, 0);
    for (std::uint64_t j = 0; j < n; ++j) {
        // The result is read for all words without a null check, so find must return a full row
        // even for a token of b that a lacks.
        const std::uint64_t* mk = masks.find(b[j]);
        // The words form one long integer, low word first, so the shift and the subtraction both
        // hand a carry upward. Starting at 1 sets the lowest bit of the shifted value, which lets
        // a match begin a first subsequence.
        std::uint64_t shift_carry = 1;  // (V << 1) | 1
        std::uint64_t borrow = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t vw = v[w];
            const std::uint64_t x = vw | mk[w];
            const std::uint64_t shifted = (vw << 1) | shift_carry;
            shift_carry = vw >> 63;
            const std::uint64_t d1 = x - shifted;
            // Both borrows cannot occur together: when x is below shifted, d1 wraps to at least 1,
            // so taking off a borrow of 1 cannot wrap again.
            const std::uint64_t b1 = x < shifted;
            const std::uint64_t d = d1 - borrow;
            const std::uint64_t b2 = d1 < borrow;
            borrow = b1 | b2;
            // A bit survives if it is in x but not in the difference. With a = AB and b = BA,
            // token B gives x = 2, shifted = 1, d = 1 and v = 2; token A then gives x = 3, shifted
            // = 5, d = -2 and v = 1. One bit remains, so the length is 1.
            v[w] = x & ~d;
        }
    }
    // Each set bit of v marks a position where the best length over the prefixes of a rises by
    // one, so the popcount is the length for all of a.
    std::uint64_t count = 0;
    for (std::uint64_t w : v) count += static_cast<std::uint64_t>(__builtin_popcountll(w));
    return count;
}

// Narrow a score to the signed type S and widen it back (two's complement).
template <class S>
std::int64_t held(std::int64_t v) {
    return static_cast<std::int64_t>(static_cast<S>(v));
}

template <class Tok>
bool equal_tokens(const Tok* a, const Tok* b, std::uint64_t n) {
    // The length test comes first so that memcmp is not handed the pointers of empty sequences.
    return n == 0 || std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(Tok)) == 0;
}

// True when the two sequences share a token; `decidable` false when a token
// does not fit the 256-entry presence table.
template <class Tok>
bool share_token(const Tok* query, std::uint64_t m, const Tok* target, std::uint64_t n,
                 bool& decidable) {
    // The shorter side fills the table completely, while the scan of the longer one can stop at
    // the first hit.
    const Tok* shorter = n < m ? target : query;
    const std::uint64_t ns = n < m ? n : m;
    const Tok* longer = n < m ? query : target;
    const std::uint64_t nl = n < m ? m : n;
    decidable = true;
    // Both sides are checked before the table is indexed, since a larger token would index past
    // its end. A false result then means undecided, so callers must test decidable first.
    if constexpr (sizeof(Tok) > 1) {
        for (std::uint64_t i = 0; i < ns; ++i)
            if (shorter[i] > 255) { decidable = false; return false; }
        for (std::uint64_t i = 0; i < nl; ++i)
            if (longer[i] > 255) { decidable = false; return false; }
    }
    std::array<bool, 256> present{};
    for (std::uint64_t i = 0; i < ns; ++i) present[static_cast<std::size_t>(shorter[i])] = true;
    for (std::uint64_t i = 0; i < nl; ++i)
        if (present[static_cast<std::size_t>(longer[i])]) return true;
    return false;
}

// The order of the rules matters: each one relies on the cases returned above it, so moving one
// can make its formula wrong.
template <class S, class Tok>
ClosedFormScore local_rules(const Tok* query, std::uint64_t m, const Tok* target,
                            std::uint64_t n, std::int64_t match, std::int64_t mismatch,
                            std::int64_t gap) {
    // Signs are judged after narrowing, as the lanes would see them: with 8-bit S a match of 200
    // becomes -56 and takes the non-positive branch.
    const std::int64_t a = held<S>(match), b = held<S>(mismatch), g = held<S>(gap);
    if (m == 0 || n == 0) return {0, true};
    // Without a positive step no path can beat the empty alignment, which scores 0. A positive gap
    // can, and then a closed form exists only for equal pair scores.
    if (a <= 0 && b <= 0) {
        if (g <= 0) return {0, true};
        if (a == b) return {uniform_pair_score(m, n, a, g), true};
        return {};
    }
    if (a == b) return {uniform_pair_score(m, n, a, g), true};
    if (a <= 0) return {};
    // Here a is positive and no pair scores more. With gaps at or below 0, n diagonal matches
    // reach the upper bound n * a, so identical sequences need no search.
    if (a >= std::max<std::int64_t>(b, 0)) {
        if (g > 0) return {};
        if (m == n && equal_tokens(query, target, n))
            return {static_cast<std::int64_t>(n) * a, true};
    }
    // With free gaps a mismatch can be replaced by two gaps at no loss, so only matches count and
    // the score is a times the LCS length. AB against BA with a = 2 gives 2.
    if (g == 0 && b <= 0 && b < a) {
        std::uint64_t lcs;
        if constexpr (sizeof(Tok) == 1) lcs = lcs_length_u8(query, m, target, n);
        else if constexpr (sizeof(Tok) == 2) lcs = lcs_length_u16(query, m, target, n);
        else lcs = lcs_length_u32(query, m, target, n);
        return {a * static_cast<std::int64_t>(lcs), true};
    }
    // Without a common token each step scores 0 or less, leaving 0 as the best. A shared token, or
    // one too large for the table, leaves the score to the kernel.
    if (g <= 0 && b <= 0) {
        bool decidable;
        bool shared = share_token(query, m, target, n, decidable);
        if (decidable && !shared) return {0, true};
        return {};
    }
    return {};
}

// Unlike the local rules, the whole of both sequences must be aligned, so there is no floor at 0
// and the score can be negative.
template <class S, class Tok>
ClosedFormScore global_rules(const Tok* query, std::uint64_t m, const Tok* target,
                             std::uint64_t n, std::int64_t match, std::int64_t mismatch,
                             std::int64_t gap) {
    const std::int64_t a = held<S>(match), b = held<S>(mismatch), g = held<S>(gap);
    const std::int64_t total = static_cast<std::int64_t>(m + n);
    // One side is empty, so total is the length of the other and each of its tokens is a gap.
    if (m == 0 || n == 0) return {g * total, true};
    const std::int64_t k = static_cast<std::int64_t>(std::min(m, n));
    // A diagonal step replaces two gaps, so the comparison is a against 2 * g. If gaps win, all
    // tokens are gapped; otherwise k diagonals are taken and the excess is gapped. For lengths 3
    // and 5, a = 2 and g = -1, that is 6 - 2 = 4.
    if (a == b) {
        if (a < 2 * g) return {g * total, true};
        return {a * k + g * (total - 2 * k), true};
    }
    if (a >= std::max<std::int64_t>(b, 0)) {
        if (g > 0) return {};
        if (m == n && equal_tokens(query, target, n))
            return {static_cast<std::int64_t>(n) * a, true};
    }
    // This is the same free-gap argument as in local_rules, but a must be tested for being
    // positive because no earlier rule has excluded the other values.
    if (g == 0 && a > 0 && b <= 0 && b < a) {
        std::uint64_t lcs;
        if constexpr (sizeof(Tok) == 1) lcs = lcs_length_u8(query, m, target, n);
        else if constexpr (sizeof(Tok) == 2) lcs = lcs_length_u16(query, m, target, n);
        else if constexpr (sizeof(Tok) == 4) lcs = lcs_length_u32(query, m, target, n);
        else lcs = lcs_length_u64(query, m, target, n);
        return {a * static_cast<std::int64_t>(lcs), true};
    }
    return {};
}

}  // namespace

// Local score when every token pair scores s, whatever the tokens are. The boundary cells hold 0,
// so a path can enter at any of them.
std::int64_t uniform_pair_score(std::uint64_t m, std::uint64_t n, std::int64_t s, std::int64_t g) {
    if (m == 0 || n == 0) return 0;
    const std::int64_t k = static_cast<std::int64_t>(std::min(m, n));
    const std::int64_t total = static_cast<std::int64_t>(m + n);
    if (g <= 0) return s > 0 ? s * k : 0;
    // Entering cell (1, 1) by a gap from the boundary leaves total - 2 further gaps, hence total -
    // 1 in all. Lengths 2 and 3 with g = 2 give 8.
    if (s <= 0) return g * (total - 1);
    if (s >= 2 * g) return s * k + g * (total - 2 * k);
    // A diagonal is worth less than two gaps here, so at most the step into (1, 1) is one, where
    // it replaces a single gap. Lengths 2 and 3 with s = 3 and g = 2 give max(8, 9) = 9.
    return std::max(g * (total - 1), s + g * (total - 2));
}

// Byte tokens with the scores kept at 64 bits; the _u8 form below takes the same tokens but
// narrows the scores to 8 bits first.
ClosedFormScore local_score_shortcut(const std::uint8_t* query, std::uint64_t m,
                                     const std::uint8_t* target, std::uint64_t n,
                                     std::int64_t match, std::int64_t mismatch, std::int64_t gap) {
    return local_rules<std::int64_t>(query, m, target, n, match, mismatch, gap);
}
ClosedFormScore local_score_shortcut_u8(const std::uint8_t* query, std::uint64_t m,
                                        const std::uint8_t* target, std::uint64_t n,
                                        std::int64_t match, std::int64_t mismatch,
                                        std::int64_t gap) {
    return local_rules<std::int8_t>(query, m, target, n, match, mismatch, gap);
}
ClosedFormScore local_score_shortcut_u16(const std::uint16_t* query, std::uint64_t m,
                                         const std::uint16_t* target, std::uint64_t n,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap) {
    return local_rules<std::int16_t>(query, m, target, n, match, mismatch, gap);
}
ClosedFormScore local_score_shortcut_u32(const std::uint32_t* query, std::uint64_t m,
                                         const std::uint32_t* target, std::uint64_t n,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap) {
    return local_rules<std::int32_t>(query, m, target, n, match, mismatch, gap);
}

ClosedFormScore global_score_shortcut(const std::uint8_t* query, std::uint64_t m,
                                      const std::uint8_t* target, std::uint64_t n,
                                      std::int64_t match, std::int64_t mismatch,
                                      std::int64_t gap) {
    return global_rules<std::int64_t>(query, m, target, n, match, mismatch, gap);
}

ClosedFormScore global_score_shortcut_tokens(const TokenPair& pair, std::int64_t match,
                                             std::int64_t mismatch, std::int64_t gap) {
    // The cell argument serves only as a type: its decltype picks the width to which the scores
    // are narrowed.
    return visit_pair_tokens(
        pair,
        [&](auto cell, const auto& q, const auto& t) -> ClosedFormScore {
            return global_rules<decltype(cell)>(q.data(), q.size(), t.data(), t.size(), match,
                                                mismatch, gap);
        },
        [] { return ClosedFormScore{}; });  // an unknown width: run the kernel
}

// The length is the same with the sides swapped, but a is the side packed into words, so its
// length sets the size of the work vector and the cost per token of b.
std::uint64_t lcs_length_u8(const std::uint8_t* a, std::uint64_t m, const std::uint8_t* b,
                            std::uint64_t n) {
    return lcs_length(a, m, b, n);
}
std::uint64_t lcs_length_u16(const std::uint16_t* a, std::uint64_t m, const std::uint16_t* b,
                             std::uint64_t n) {
    return lcs_length(a, m, b, n);
}
std::uint64_t lcs_length_u32(const std::uint32_t* a, std::uint64_t m, const std::uint32_t* b,
                             std::uint64_t n) {
    return lcs_length(a, m, b, n);
}
std::uint64_t lcs_length_u64(const std::uint64_t* a, std::uint64_t m, const std::uint64_t* b,
                             std::uint64_t n) {
    return lcs_length(a, m, b, n);
}

}  // namespace kelvro
