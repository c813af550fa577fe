// Python entry points smith_waterman_path, smith_waterman_path_info,
// needleman_wunsch_path and needleman_wunsch_path_info of _varnel: linear
// gaps are traced on the full move matrix, affine gaps by the affine
// traceback of the channel pair; the _path forms render the aligned rows.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <nanobind/nanobind.h>

#include "core/aligned_rows.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"
#include "core/token_pair.hpp"
#include "farrar_preprocess.hpp"
#include "metrics/top_k.hpp"
#include "traceback/affine_striped_traceback.hpp"
#include "traceback/linear_path.hpp"

namespace kelvro {

namespace {

template <bool Global>
AlignmentPath trace_path(PyObject* q, PyObject* t, std::int64_t match, std::int64_t mismatch,
                         const GapScores& gaps, std::int32_t width) {
    if (gaps.open == gaps.extend)
        return Global ? nw_path_by_width(q, t, match, mismatch, gaps.open, width)
                      : sw_path_by_width(q, t, match, mismatch, gaps.open, width);
    const ChannelPairU8 pair =
        preprocess_pair(q, t, match, mismatch, gaps.open, gaps.extend, width);
    return Global ? striped_affine_traceback_global(pair, match, mismatch, gaps.open, gaps.extend)
                  : striped_affine_traceback_local(pair, match, mismatch, gaps.open, gaps.extend);
}

// The path of the alignment (`Rendered` false) or its aligned rows; the
// rendered form tokenises the pair before tracing it.
template <bool Global, bool Rendered>
auto path_impl(nb::object query, nb::object target, std::int64_t match, std::int64_t mismatch,
               std::int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
               nb::object width) {
    const std::int32_t w = static_cast<std::int32_t>(unsigned_width_argument(width));
    const GapScores gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    if constexpr (Rendered) {
        // Both arguments are converted twice (tokens for the rows, channels
        // for the traceback): a one-shot iterator is read once into a list.
        const nb::object q = materialise_query(query);
        const nb::object t = materialise_query(target);
        const TokenPair pair =
            tokenise_pair(q.ptr(), t.ptr(), match, mismatch, gaps.open, gaps.extend, w);
        const AlignmentPath path = trace_path<Global>(q.ptr(), t.ptr(), match, mismatch, gaps, w);
        return render_aligned_rows(pair, path);
    } else {
        return trace_path<Global>(query.ptr(), target.ptr(), match, mismatch, gaps, w);
    }
}

}  // namespace

void bind_smith_waterman_path(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_path", &path_impl<false, true>, "AlignmentResult");
}

void bind_smith_waterman_path_info(nb::module_& m) {
    reg::def_alignment(m, "smith_waterman_path_info", &path_impl<false, false>, "AlignmentPath");
}

void bind_needleman_wunsch_path(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_path", &path_impl<true, true>, "AlignmentResult");
}

void bind_needleman_wunsch_path_info(nb::module_& m) {
    reg::def_alignment(m, "needleman_wunsch_path_info", &path_impl<true, false>, "AlignmentPath");
}

}  // namespace kelvro

#endif
