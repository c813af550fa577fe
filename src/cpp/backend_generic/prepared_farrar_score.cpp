// Closed-form cascade and scalar kernels behind smith_waterman_farrar_score,
// smith_waterman_farrar_scores and the prepared Farrar score of _generic
// (the drivers are in farrar_score_drivers.cpp).
#include "backend_generic/prepared_farrar_score.hpp"

#include <algorithm>
#include <array>

#include "align/alignment_drivers.hpp"
#include "backend_generic/affine_kernels.hpp"
#include "backend_generic/linear_kernels.hpp"
#include "core/backend.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "farrar/closed_form.hpp"

namespace kelvro::backend_generic {

namespace {

// Scores the local alignment of two byte sequences, by formula where the match, mismatch and gap
// scores allow one and by a scalar kernel otherwise. farrar_channel_score converts two Python
// objects into a channel pair, then sends linear gaps through the cascade and the kernel of the
// pair's width, and affine gaps straight to the affine kernel. A pair that is already converted
// enters at farrar_local_score_generic, which leaves it unchanged, so the same pair can be scored
// again.
constexpr const char* kFarrarWidthMessage = "unsupported Farrar score width";

// The cases with a formula; not known means "run the kernel".
ClosedFormScore farrar_cascade(const ChannelPairU8& pair, std::int64_t a, std::int64_t b,
                               std::int64_t g) {
    const std::vector<std::uint8_t>& q = pair.query;
    const std::vector<std::uint8_t>& t = pair.target;
    const std::uint64_t m = q.size();
    const std::uint64_t n = t.size();
    const ClosedFormScore kernel{0, false};
    if (m == 0 || n == 0) return {0, true};
    if (a > 0 || b > 0) {
        if (a == b) return {uniform_pair_score(m, n, a, g), true};
        // Here b > 0 >= a, so mismatches earn and matches do not, and the kernel has to decide.
        // Below this line a > 0 and a differs from b.
        if (a <= 0) return kernel;
        const bool match_best = a >= std::max<std::int64_t>(b, 0);
        // With a > 0 and a != b, match_best means a > b. A gap that earns could beat the formulas
        // below, so they are reached with match_best only when g <= 0.
        if (match_best && g > 0) return kernel;
        // Equal sequences can match at every position, and no alignment holds more than m pairs: m
        // = 4 and a = 2 give 8.
        if (match_best && m == n && std::equal(q.begin(), q.end(), t.begin()))
            return {static_cast<std::int64_t>(m) * a, true};
        // Gaps cost nothing and mismatches never add, so only the number of matches counts: ACGT
        // against AGT shares a subsequence of 3, and a = 2 gives 6.
        if (g == 0 && b <= 0)
            return {static_cast<std::int64_t>(lcs_length_u8(q.data(), m, t.data(), n)) * a, true};
        if (g < 0 && b <= 0 && disjoint_byte_sets(q.data(), m, t.data(), n)) return {0, true};
        return kernel;
    }
    // Neither a pair nor a gap can raise the score here, so the empty local alignment, worth 0, is
    // the best.
    if (g <= 0) return {0, true};
    if (a == b) return {uniform_pair_score(m, n, a, g), true};
    return kernel;
}

// The kernel at the pair's width, the scores cut to the cell width as the
// cells hold them.
template <bool OnePair>
std::int64_t farrar_kernel_by_width(const ChannelPairU8& pair, std::int64_t match,
                                    std::int64_t mismatch, std::int64_t gap,
                                    Checkpoint* checkpoint) {
    const std::uint8_t* q = pair.query.data();
    const std::uint8_t* t = pair.target.data();
    const std::size_t m = pair.query.size();
    const std::size_t n = pair.target.size();
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        return local_linear_kernel<Cell, OnePair>(q, m, t, n, static_cast<Cell>(match),
                                         static_cast<Cell>(mismatch), static_cast<Cell>(gap),
                                         checkpoint);
    }, UnsupportedWidth{kFarrarWidthMessage});
}

std::int64_t affine_channel_score(const ChannelPairU8& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t open, std::int64_t extend,
                                  Checkpoint* checkpoint) {
    // The scores stay 64-bit and pair.width is not consulted; the template argument true selects
    // the local form.
    return affine_score_generic<true>(pair.query.data(), pair.query.size(), pair.target.data(),
                                      pair.target.size(), match, mismatch, open, extend,
                                      checkpoint);
}

}  // namespace

bool disjoint_byte_sets(const std::uint8_t* a, std::size_t a_len, const std::uint8_t* b,
                        std::size_t b_len) {
    // The shorter array fills the table, so the longer one is the one that can stop early at a
    // shared byte. An empty array shares nothing and gives true.
    if (b_len < a_len) {
        std::swap(a, b);
        std::swap(a_len, b_len);
    }
    // One flag for each value a std::uint8_t can take, so the indexing below needs no range check.
    std::array<bool, 256> present{};
    for (std::size_t i = 0; i < a_len; ++i) present[a[i]] = true;
    for (std::size_t i = 0; i < b_len; ++i)
        if (present[b[i]]) return false;
    return true;
}

std::int64_t farrar_local_score_generic(const ChannelPairU8& pair, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap,
                                        Checkpoint* checkpoint, bool one_pair) {
    const ClosedFormScore closed = farrar_cascade(pair, match, mismatch, gap);
    // The test is on known and not on the score, because 0 is a valid closed result, as for an
    // empty sequence. This return also passes by the checkpoint.
    if (closed.known) return closed.score;
    return one_pair ? farrar_kernel_by_width<true>(pair, match, mismatch, gap, checkpoint)
                    : farrar_kernel_by_width<false>(pair, match, mismatch, gap, checkpoint);
}

std::int64_t farrar_channel_score(PyObject* query, PyObject* target, const AlignmentScores& s,
                                  std::int32_t width, Checkpoint* checkpoint, bool one_pair) {
    const ChannelPairU8 pair = preprocess_pair(query, target, s.match, s.mismatch, s.gaps.open,
                                               s.gaps.extend, width);
    if (s.linear())
        return farrar_local_score_generic(pair, s.match, s.mismatch, s.gaps.open, checkpoint,
                                          one_pair);
    return affine_channel_score(pair, s.match, s.mismatch, s.gaps.open, s.gaps.extend,
                                checkpoint);
}

}  // namespace kelvro::backend_generic
