// The CIGAR drivers of _generic.  A positive linear gap traces the tokenised
// pair and keeps the CIGAR of its path; a linear gap of zero or less runs the
// CIGAR-only tracebacks of the 8-bit channel; affine gaps run the banded
// affine CIGAR engine with the optimum of the channel pair by the engines'
// own scalar recurrence.  The prepared writers score the tokenised pair with
// the scalar affine kernels, then keep the channel pair.
#include "core/backend.hpp"

#if defined(KELVRO_GENERIC)

#include "backend_generic/score_dispatch.hpp"
#include "backend_generic/trace_paths.hpp"
#include "cigar/cell_width.hpp"
#include "cigar/cigar_drivers.hpp"
#include "cigar/global_linear_cigar.hpp"
#include "core/cigar_text.hpp"
#include "core/token_pair.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/linear_path.hpp"

namespace kelvro {

namespace {

std::string local_linear_cigar(PyObject* query, PyObject* target, std::int64_t a,
                               std::int64_t b, std::int64_t g, std::int32_t width) {
    const ChannelPairU8 pair = preprocess_pair(query, target, a, b, g, g, width);
    const std::uint8_t* q = pair.query.data();
    const std::uint8_t* t = pair.target.data();
    const std::size_t m = pair.query.size(), n = pair.target.size();
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        return sw_traceback_cigar<Cell>(q, m, t, n, static_cast<Cell>(a), static_cast<Cell>(b),
                                        static_cast<Cell>(g));
    }, kUnsupportedProfileWidth);
}

template <bool Global>
std::string positive_gap_cigar(PyObject* query, PyObject* target, std::int64_t a,
                               std::int64_t b, std::int64_t g, std::int32_t width) {
    const TokenPair pair = tokenise_pair(query, target, a, b, g, g, width);
    const TracePath p = Global ? backend_generic::nw_trace_generic(pair, a, b, g)
                               : backend_generic::sw_trace_generic(pair, a, b, g);
    return cigar_from_ops(p.operations);
}

}  // namespace

std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width) {
    if (gap_open != gap_extend)
        return affine_cigar_impl(AlignmentKind::local, query, target, match, mismatch, gap_open,
                                 gap_extend, width);
    if (gap_open > 0) return positive_gap_cigar<false>(query, target, match, mismatch, gap_open, width);
    return local_linear_cigar(query, target, match, mismatch, gap_open, width);
}

std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width) {
    if (gap_open != gap_extend)
        return affine_cigar_impl(AlignmentKind::global, query, target, match, mismatch,
                                 gap_open, gap_extend, width);
    if (gap_open > 0) return positive_gap_cigar<true>(query, target, match, mismatch, gap_open, width);
    return global_linear_cigar_by_width(query, target, match, mismatch, gap_open, width);
}

std::int64_t channel_affine_optimum(AlignmentKind kind, const ChannelPairU8& pair,
                                    std::int64_t match, std::int64_t mismatch,
                                    std::int64_t gap_open, std::int64_t gap_extend) {
    return affine_optimum(kind, pair, match, mismatch, gap_open, gap_extend);
}

PreparedAffineCigar prepare_affine_cigar(AlignmentKind kind, PyObject* query, PyObject* target,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap_open, std::int64_t gap_extend,
                                         std::int32_t width) {
    PreparedAffineCigar out;
    out.score = kind == AlignmentKind::local
                    ? backend_generic::local_affine_score_generic(query, target, match, mismatch,
                                                                  gap_open, gap_extend, width)
                    : backend_generic::global_affine_score_generic(query, target, match,
                                                                   mismatch, gap_open,
                                                                   gap_extend, width);
    out.pair = preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    out.match_score = match;
    out.mismatch_score = mismatch;
    out.gap_open_score = gap_open;
    out.gap_extend_score = gap_extend;
    out.kind = kind;
    return out;
}

}  // namespace kelvro

#endif
