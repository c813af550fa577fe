// Python entry points smith_waterman_path, smith_waterman_path_info,
// needleman_wunsch_path and needleman_wunsch_path_info of the generic
// backend: the tokenised pair, a linear or affine traceback at its width,
// then the AlignmentPath or the rendered AlignmentResult.
#include <nanobind/nanobind.h>

#include <string_view>

#include "backend_generic/trace_paths.hpp"
#include "core/aligned_rows.hpp"
#include "core/alignment_paths.hpp"
#include "core/backend.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"

namespace kelvro {

namespace {

template <bool Global>
AlignmentPath generic_path(nb::handle query, nb::handle target, std::int64_t match,
                           std::int64_t mismatch, std::int64_t gap_score, nb::handle open_obj,
                           nb::handle extend_obj, nb::handle width_obj, TokenPair& pair) {
    const std::int32_t width = requested_width(width_obj);
    const GapScores gaps = resolve_gap_scores(gap_score, open_obj, extend_obj);
    pair = tokenise_pair(query.ptr(), target.ptr(), match, mismatch, gaps.open, gaps.extend,
                         width);
    TracePath p;
    if (gaps.open == gaps.extend)
        p = Global ? backend_generic::nw_trace_generic(pair, match, mismatch, gaps.open)
                   : backend_generic::sw_trace_generic(pair, match, mismatch, gaps.open);
    else
        p = Global ? backend_generic::nw_affine_trace_generic(pair, match, mismatch, gaps.open,
                                                              gaps.extend)
                   : backend_generic::sw_affine_trace_generic(pair, match, mismatch, gaps.open,
                                                              gaps.extend);
    return make_alignment_path(p.score, p.query_start, p.query_end, p.target_start,
                               p.target_end, std::string_view(p.operations));
}

template <bool Global>
AlignmentPath path_info_impl(nb::object query, nb::object target, std::int64_t match,
                             std::int64_t mismatch, std::int64_t gap_score, nb::object open,
                             nb::object extend, nb::object width) {
    TokenPair pair;
    return generic_path<Global>(query, target, match, mismatch, gap_score, open, extend, width,
                                pair);
}

template <bool Global>
AlignmentResult path_impl(nb::object query, nb::object target, std::int64_t match,
                          std::int64_t mismatch, std::int64_t gap_score, nb::object open,
                          nb::object extend, nb::object width) {
    TokenPair pair;
    const AlignmentPath path = generic_path<Global>(query, target, match, mismatch, gap_score,
                                                    open, extend, width, pair);
    return render_aligned_rows(pair, path);
}

}  // namespace

void bind_smith_waterman_path(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_path", &path_impl<false>, "AlignmentResult");
}

void bind_smith_waterman_path_info(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_path_info", &path_info_impl<false>, "AlignmentPath");
}

void bind_needleman_wunsch_path(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_path", &path_impl<true>, "AlignmentResult");
}

void bind_needleman_wunsch_path_info(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_path_info", &path_info_impl<true>, "AlignmentPath");
}

}  // namespace kelvro
