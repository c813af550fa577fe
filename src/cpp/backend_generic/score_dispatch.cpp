// Width dispatch of the generic pairwise scores.
#include "backend_generic/score_dispatch.hpp"

#include "backend_generic/affine_kernels.hpp"
#include "backend_generic/linear_kernels.hpp"
#include "core/backend.hpp"
#include "core/kernel_width.hpp"
#include "core/token_pair.hpp"
#include "farrar/closed_form.hpp"

namespace kelvro::backend_generic {

namespace {

// Turns two Python objects into tokens and runs the scalar score kernel that fits them.
// pair_score_generic chooses between linear and affine gaps and between global and local, and each
// path behind it tokenises first, because the visitor takes the token type from the finished pair.
// Linear gaps then try a closed form before the kernel; affine gaps go to the kernel at once. All
// the visits share this one error for a width they cannot serve.
inline constexpr UnsupportedWidth kUnsupportedWidth{"unsupported kernel width"};

// A score narrowed to the cell width and widened back, as the kernels see it.
template <class Cell>
inline std::int64_t at_width(std::int64_t v) {
    // A value that fits the cell comes back unchanged; with a signed 16-bit Cell, 40000 would come
    // back as -25536.
    return static_cast<std::int64_t>(static_cast<Cell>(v));
}

// Shared body of the two affine scores. The visitor's cell argument is left unnamed because the
// scores are passed on as 64-bit values; only the token type of q and t varies between the
// instances.
template <bool Global>
std::int64_t affine_score(PyObject* query, PyObject* target, std::int64_t match,
                          std::int64_t mismatch, std::int64_t open, std::int64_t extend,
                          std::int32_t width, Checkpoint* checkpoint) {
    TokenPair pair = tokenise_pair(query, target, match, mismatch, open, extend, width);
    return visit_pair_tokens(pair, [&](auto, const auto& q, const auto& t) {
        // The kernel's flag means local, the opposite of Global, hence the negation.
        return affine_score_generic<!Global>(q.data(), q.size(), t.data(), t.size(), match,
                                             mismatch, open, extend, checkpoint);
    }, kUnsupportedWidth);
}

// One instance a road (a pair on its own, or a pair of a batch), each a
// function of its own as before the two roads.
template <bool OnePair>
[[gnu::noinline]] std::int64_t local_linear_score(PyObject* query, PyObject* target,
                                                  std::int64_t match, std::int64_t mismatch,
                                                  std::int64_t gap, std::int32_t width,
                                                  Checkpoint* checkpoint) {
    // A linear gap is an affine one whose open and extend are equal, so gap fills both places. The
    // pair is a local that outlives the visit, which keeps q and t valid inside the lambda.
    TokenPair pair = tokenise_pair(query, target, match, mismatch, gap, gap, width);
    return visit_pair_tokens(pair, [&](auto cell, const auto& q, const auto& t) {
        using Cell = decltype(cell);
        // The shortcut runs inside the visit because it needs Cell: it has to see the same
        // narrowed scores as the kernel below, or the two could disagree on a score that does not
        // fit the cell.
        const ClosedFormScore closed = local_score_shortcut_tokens(
            q.data(), q.size(), t.data(), t.size(), at_width<Cell>(match),
            at_width<Cell>(mismatch), at_width<Cell>(gap));
        if (closed.known) return closed.score;
        // The lambda's return type is deduced, so this call and closed.score must have the same
        // type.
        return local_linear_kernel<Cell, OnePair>(q.data(), q.size(), t.data(), t.size(),
                                                  static_cast<Cell>(match),
                                                  static_cast<Cell>(mismatch),
                                                  static_cast<Cell>(gap), checkpoint);
    }, kUnsupportedWidth);
}

}  // namespace

std::int64_t local_linear_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap,
                                        std::int32_t width, Checkpoint* checkpoint,
                                        bool one_pair) {
    // The run-time flag becomes a template argument here, once for the whole pair, so the kernel
    // need not test it in its loops.
    return one_pair ? local_linear_score<true>(query, target, match, mismatch, gap, width,
                                               checkpoint)
                    : local_linear_score<false>(query, target, match, mismatch, gap, width,
                                                checkpoint);
}

std::int64_t global_linear_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap,
                                         std::int32_t width, Checkpoint* checkpoint) {
    TokenPair pair = tokenise_pair(query, target, match, mismatch, gap, gap, width);
    // Unlike the local form, this shortcut takes the whole pair and the 64-bit scores, so it runs
    // before the visit and a known score returns without one.
    const ClosedFormScore closed = global_score_shortcut_tokens(pair, match, mismatch, gap);
    if (closed.known) return closed.score;
    return visit_pair_tokens(pair, [&](auto cell, const auto& q, const auto& t) {
        using Cell = decltype(cell);
        return global_linear_kernel<Cell>(q.data(), q.size(), t.data(), t.size(),
                                          static_cast<Cell>(match), static_cast<Cell>(mismatch),
                                          static_cast<Cell>(gap), checkpoint);
    }, kUnsupportedWidth);
}

std::int64_t local_affine_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width,
                                        Checkpoint* checkpoint) {
    // The template argument is Global, so false selects the local score.
    return affine_score<false>(query, target, match, mismatch, gap_open, gap_extend, width,
                               checkpoint);
}

std::int64_t global_affine_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend, std::int32_t width,
                                         Checkpoint* checkpoint) {
    return affine_score<true>(query, target, match, mismatch, gap_open, gap_extend, width,
                              checkpoint);
}

std::int64_t pair_score_generic(bool global, PyObject* query, PyObject* target,
                                std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                                std::int64_t gap_extend, std::int32_t width,
                                Checkpoint* checkpoint, bool one_pair) {
    // With open equal to extend, a gap of k symbols costs k times that value, so one number
    // describes it: -2 and -2 with k = 3 give -6. Either value could be passed on as the gap.
    if (gap_open == gap_extend)
        return global ? global_linear_score_generic(query, target, match, mismatch, gap_open,
                                                    width, checkpoint)
                      : local_linear_score_generic(query, target, match, mismatch, gap_open,
                                                   width, checkpoint, one_pair);
    // The gap needs both values here: open -5 and extend -1 with k = 3 give -7. one_pair is not
    // passed on, since only the local linear kernel has two forms.
    return global ? global_affine_score_generic(query, target, match, mismatch, gap_open,
                                                gap_extend, width, checkpoint)
                  : local_affine_score_generic(query, target, match, mismatch, gap_open,
                                               gap_extend, width, checkpoint);
}

}  // namespace kelvro::backend_generic
