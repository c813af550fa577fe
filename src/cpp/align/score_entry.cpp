// Python entry points `smith_waterman_score` and `needleman_wunsch_score`:
// argument conversion, gap resolution, and the hand-over to the linear or
// affine dispatcher.
#include "align/score_dispatch.hpp"

#if defined(KELVRO_VARNEL)

#include <nanobind/nanobind.h>

#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

// Body shared by both entry points: the template flag fixes local or global at compile time, so
// argument handling and the linear or affine choice cannot drift apart between the two.
template <bool Global>
std::int64_t score_impl(nb::object query, nb::object target, std::int64_t match,
                        std::int64_t mismatch, std::int64_t gap_score, nb::object gap_open_score,
                        nb::object gap_extend_score, nb::object width) {
    // The width is converted before the gap scores, so an error raised here comes ahead of one
    // from the gap arguments.
    const std::uint32_t w = unsigned_width_argument(width);
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    // Borrowed pointers: query and target are held by value as nb::object, which keeps both alive
    // until the dispatcher returns.
    PyObject* q = query.ptr();
    PyObject* t = target.ptr();
    // The test is on the resolved scores, not on which arguments were given: open -2 with extend
    // -2 goes to the linear dispatcher, where a gap run of 3 scores -6.
    if (gaps.open == gaps.extend)
        return Global ? global_linear_score(q, t, match, mismatch, gaps.open, w)
                      : local_linear_score(q, t, match, mismatch, gaps.open, w);
    return Global ? global_affine_score(q, t, match, mismatch, gaps.open, gaps.extend, w)
                  : local_affine_score(q, t, match, mismatch, gaps.open, gaps.extend, w);
}

// A plain function with the flag set to false, so the binding below can take its address.
std::int64_t smith_waterman_score_impl(nb::object query, nb::object target, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_score,
                                       nb::object gap_open_score, nb::object gap_extend_score,
                                       nb::object width) {
    return score_impl<false>(query, target, match, mismatch, gap_score, gap_open_score,
                             gap_extend_score, width);
}

std::int64_t needleman_wunsch_score_impl(nb::object query, nb::object target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_score,
                                         nb::object gap_open_score, nb::object gap_extend_score,
                                         nb::object width) {
    return score_impl<true>(query, target, match, mismatch, gap_score, gap_open_score,
                            gap_extend_score, width);
}

}  // namespace

void bind_smith_waterman_score(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_score", &smith_waterman_score_impl, "int");
}

void bind_needleman_wunsch_score(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_score", &needleman_wunsch_score_impl, "int");
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
