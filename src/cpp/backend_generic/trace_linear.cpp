// Linear-gap paths of the generic backend: closed-form shortcuts first,
// then the shared full-matrix traceback with cells as wide as the tokens.
#include <Python.h>
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>

#include "backend_generic/trace_paths.hpp"
#include "core/kernel_width.hpp"
#include "traceback/linear_traceback.hpp"

namespace kelvro::backend_generic {

namespace nb = nanobind;

namespace {

// The local answer when no column can lift the score above zero: a path left at its defaults.
TracePath empty_local_path() { return TracePath{}; }

// 'D' x m then 'I' x n, both spans full.
TracePath all_gaps(std::size_t m, std::size_t n, std::int64_t score) {
    // m = 2 and n = 3 give "DDIII"; a zero length drops its letter altogether.
    TracePath p;
    p.score = score;
    p.query_end = m;
    p.target_end = n;
    p.operations.reserve(m + n);
    p.operations.append(m, 'D');
    p.operations.append(n, 'I');
    return p;
}

// Reads the first k tokens of both sequences, so k must not exceed either length; both callers
// pass the smaller one. The letters record equality only and play no part in the score.
template <class Tok>
void append_diagonal(std::string& ops, const Tok* query, const Tok* target, std::size_t k) {
    for (std::size_t p = 0; p < k; ++p) ops.push_back(query[p] == target[p] ? '=' : 'X');
}

// Wrapping 64-bit products and sums (the pair's width keeps them in range).
inline std::int64_t mul64(std::int64_t a, std::uint64_t k) {
    // Unsigned arithmetic avoids the undefined behaviour of signed overflow, and modulo 2^64 a
    // negative factor still works: a = -1, k = 3 gives 2^64 - 3, which casts back to -3.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * k);
}
inline std::int64_t add64(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

template <class Tok>
bool equal_tokens(const Tok* a, const Tok* b, std::size_t n) {
    for (std::size_t p = 0; p < n; ++p)
        if (a[p] != b[p]) return false;
    return true;
}

// No token value in both sequences, tested on a 256-entry table; nothing
// when a value above 255 occurs.
template <class Tok>
std::optional<bool> disjoint_small_tokens(const Tok* query, std::size_t m, const Tok* target,
                                          std::size_t n) {
    // The shorter sequence fills the table and the longer one is scanned against it, stopping at
    // the first shared value. A shared value met before one above 255 therefore gives false rather
    // than nothing; the caller treats both alike.
    const Tok* shorter = m <= n ? query : target;
    const Tok* longer = m <= n ? target : query;
    const std::size_t short_len = m <= n ? m : n, long_len = m <= n ? n : m;
    std::array<bool, 256> seen{};
    for (std::size_t p = 0; p < short_len; ++p) {
        if (static_cast<std::uint64_t>(shorter[p]) > 255) return std::nullopt;
        seen[static_cast<std::size_t>(shorter[p])] = true;
    }
    for (std::size_t p = 0; p < long_len; ++p) {
        if (static_cast<std::uint64_t>(longer[p]) > 255) return std::nullopt;
        if (seen[static_cast<std::size_t>(longer[p])]) return false;
    }
    return true;
}

}  // namespace

// Closed-form local / global linear-gap paths; nothing when the scoring is
// not one they answer.  Every answer equals the full-matrix result except
// the global a == b paths, which put the diagonal columns first and the gaps
// last.
template <class Cell, class Tok>
std::optional<TracePath> local_path_shortcut(const Tok* query, std::size_t m, const Tok* target,
                                             std::size_t n, Cell match, Cell mismatch,
                                             Cell gap) {
    if (m == 0 || n == 0) return empty_local_path();
    if (match > 0 || mismatch > 0) {
        // Each pair earns the same positive score whatever its tokens and gaps add nothing, so the
        // best path is the longest diagonal, taken from the start of both. With match = mismatch =
        // 2, m = 3 and n = 5 the score is 6 and both ends are 3.
        if (match == mismatch && gap <= 0) {
            const std::size_t k = m < n ? m : n;
            TracePath p;
            p.score = mul64(match, k);
            p.query_end = k;
            p.target_end = k;
            p.operations.reserve(k);
            append_diagonal(p.operations, query, target, k);
            return p;
        }
        // Reached with match <= 0 only when mismatch is positive, a scoring with no closed form
        // here.
        if (match <= 0) return std::nullopt;
        if (gap > 0) return std::nullopt;
        // At most m pairs fit, none scores above match, and gaps cannot add, so the all-equal
        // diagonal is optimal.
        if (match >= mismatch && m == n && equal_tokens(query, target, m)) {
            TracePath p;
            p.score = mul64(match, m);
            p.query_end = m;
            p.target_end = m;
            p.operations.assign(m, '=');
            return p;
        }
        if (mismatch > 0) return std::nullopt;
        // From here match > 0 while mismatch and gap are <= 0, so only an equal pair could score.
        // If the sequences share no token, nothing beats the empty path; a shared or untestable
        // token needs the matrix.
        const std::optional<bool> disjoint = disjoint_small_tokens(query, m, target, n);
        if (!disjoint || !*disjoint) return std::nullopt;
        return empty_local_path();
    }
    // Neither kind of pair scores above zero here, which leaves a positive gap as the only
    // possible gain.
    if (gap > 0) return std::nullopt;
    return empty_local_path();
}

template <class Cell, class Tok>
std::optional<TracePath> global_path_shortcut(const Tok* query, std::size_t m,
                                              const Tok* target, std::size_t n, Cell match,
                                              Cell mismatch, Cell gap) {
    const std::int64_t a = match, b = mismatch, g = gap;
    if (m == 0 || n == 0) return all_gaps(m, n, mul64(g, m + n));
    if (a == b) {
        // A pair can be replaced by one 'D' and one 'I', which pays only if 2 * g exceeds a. With
        // a = -3, g = -1 a pair costs 3 against 2, so all gaps win; a tie keeps the diagonal.
        if (a < 2 * g) return all_gaps(m, n, mul64(g, m + n));
        const std::size_t k = m < n ? m : n;
        TracePath p;
        // The gaps cover only the length difference, m + n - 2k. For a = 1, g = -1, m = 3, n = 5:
        // k = 3, score 3 - 2 = 1, and the path is three pairs then "II".
        p.score = add64(mul64(a, k), mul64(g, m + n - 2 * k));
        p.query_end = m;
        p.target_end = n;
        p.operations.reserve(m + n - k);
        append_diagonal(p.operations, query, target, k);
        p.operations.append(m - k, 'D');
        p.operations.append(n - k, 'I');
        return p;
    }
    // The plain diagonal is surely best only if a match is at least as good as a mismatch and not
    // negative, and gaps do not gain. With a < 0, cheap gaps could beat equal pairs.
    if (a < (b > 0 ? b : 0) || g > 0 || m != n) return std::nullopt;
    if (!equal_tokens(query, target, n)) return std::nullopt;
    TracePath p;
    p.score = mul64(a, n);
    p.query_end = n;
    p.target_end = n;
    p.operations.assign(n, '=');
    return p;
}

namespace {

// The shortcut, else the full matrix, at the pair's width.
template <bool Local>
TracePath trace_dispatch(const TokenPair& pair, std::int64_t a, std::int64_t b, std::int64_t g,
                         Checkpoint* checkpoint) {
    return visit_pair_tokens(pair, [&](auto cell, const auto& q, const auto& t) {
        using Cell = decltype(cell);
        using Tok = typename std::decay_t<decltype(q)>::value_type;
        // The narrowing is lossless only if the scores fit the pair's cell type.
        const Cell ca = static_cast<Cell>(a), cb = static_cast<Cell>(b), cg = static_cast<Cell>(g);
        std::optional<TracePath> quick =
            Local ? local_path_shortcut<Cell, Tok>(q.data(), q.size(), t.data(), t.size(), ca, cb,
                                                   cg)
                  : global_path_shortcut<Cell, Tok>(q.data(), q.size(), t.data(), t.size(), ca,
                                                    cb, cg);
        // A shortcut answer returns without reaching the checkpoint; it is moved out to spare a
        // copy of the operations string.
        if (quick) return std::move(*quick);
        return linear_traceback<Local>(q.data(), q.size(), t.data(), t.size(), ca, cb, cg,
                                       checkpoint);
    }, UnsupportedWidth{"unsupported kernel width"});
}

}  // namespace

TracePath sw_trace_generic(const TokenPair& pair, std::int64_t match, std::int64_t mismatch,
                           std::int64_t gap, Checkpoint* checkpoint) {
    return trace_dispatch<true>(pair, match, mismatch, gap, checkpoint);
}

TracePath nw_trace_generic(const TokenPair& pair, std::int64_t match, std::int64_t mismatch,
                           std::int64_t gap, Checkpoint* checkpoint) {
    return trace_dispatch<false>(pair, match, mismatch, gap, checkpoint);
}

}  // namespace kelvro::backend_generic
