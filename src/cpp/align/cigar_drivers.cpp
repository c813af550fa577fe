// The CIGAR drivers of _varnel.  Linear gaps of zero or less run the
// CIGAR-only tracebacks of the 8-bit channel; a positive linear gap runs the
// path traceback and keeps its CIGAR; affine gaps run the banded affine CIGAR
// engine with the optimum of the channel pair: the striped score for gap
// parts of zero or less, the engines' own scalar recurrence otherwise (the
// striped kernels never start a gap at the matrix edge).  The call's
// checkpoint goes to every pass, the score pass included.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include "cigar/cigar_drivers.hpp"
#include "cigar/global_linear_cigar.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/linear_path.hpp"

namespace kelvro {

namespace {

// The optimal affine score of the channel pair, which the banded pass
// checks its band against: the striped score for gap parts of zero or
// less, the engines' own scalar recurrence otherwise.
std::int64_t channel_affine_optimum(AlignmentKind kind, const ChannelPairU8& pair,
                                    std::int64_t match, std::int64_t mismatch,
                                    std::int64_t gap_open, std::int64_t gap_extend,
                                    Checkpoint& checkpoint) {
    if (gap_open > 0 || gap_extend > 0)
        return affine_optimum(kind, pair, match, mismatch, gap_open, gap_extend, &checkpoint);
    return kind == AlignmentKind::local
               ? farrar_local_affine_score(pair, match, mismatch, gap_open, gap_extend,
                                           &checkpoint)
               : farrar_global_affine_score(pair, match, mismatch, gap_open, gap_extend,
                                            &checkpoint);
}

// The affine road: the channel pair, its optimum, the banded engine with
// the full pass behind it.
std::string affine_cigar_impl(AlignmentKind kind, PyObject* query, PyObject* target,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, std::int32_t width,
                              Checkpoint& checkpoint) {
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    AffineOptimum optimum;
    optimum.compute = [&] {
        return channel_affine_optimum(kind, pair, match, mismatch, gap_open, gap_extend,
                                      checkpoint);
    };
    return affine_cigar_of(kind, pair, match, mismatch, gap_open, gap_extend, optimum,
                           affine_pass_cells(kind, pair, match, mismatch, gap_open, gap_extend,
                                             width),
                           &checkpoint);
}

}  // namespace

std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width,
                                      Checkpoint& checkpoint) {
    // Any linear gap: the CIGAR-only traceback, the path's text.
    if (gap_open == gap_extend)
        return sw_cigar_by_width(query, target, match, mismatch, gap_open, width, &checkpoint);
    return affine_cigar_impl(AlignmentKind::local, query, target, match, mismatch, gap_open,
                             gap_extend, width, checkpoint);
}

std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width,
                                        Checkpoint& checkpoint) {
    if (gap_open == gap_extend) {
        if (gap_open <= 0)
            return global_linear_cigar_by_width(query, target, match, mismatch, gap_open, width,
                                                &checkpoint);
        return nw_path_by_width(query, target, match, mismatch, gap_open, width, &checkpoint)
            .cigar;
    }
    return affine_cigar_impl(AlignmentKind::global, query, target, match, mismatch, gap_open,
                             gap_extend, width, checkpoint);
}

std::string smith_waterman_trade_cigar_impl(PyObject* query, PyObject* target,
                                            std::int64_t match, std::int64_t mismatch,
                                            std::int64_t gap_open, std::int64_t gap_extend,
                                            std::int32_t width, Checkpoint& checkpoint) {
    if (gap_open == gap_extend && gap_open <= 0) {
        const ChannelPairU8 pair =
            preprocess_pair(query, target, match, mismatch, gap_open, gap_open, width);
        if (std::optional<std::string> text =
                local_trade_cigar_of(pair, match, mismatch, gap_open, &checkpoint))
            return std::move(*text);
        return sw_cigar_of_pair(pair, match, mismatch, gap_open, width, &checkpoint);
    }
    return smith_waterman_cigar_impl(query, target, match, mismatch, gap_open, gap_extend, width,
                                     checkpoint);
}

PreparedAffineCigar prepare_affine_cigar(AlignmentKind kind, PyObject* query, PyObject* target,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap_open, std::int64_t gap_extend,
                                         std::int32_t width, Checkpoint& checkpoint) {
    PreparedAffineCigar out;
    out.pair = preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    out.match_score = match;
    out.mismatch_score = mismatch;
    out.gap_open_score = gap_open;
    out.gap_extend_score = gap_extend;
    out.score = channel_affine_optimum(kind, out.pair, match, mismatch, gap_open, gap_extend,
                                       checkpoint);
    out.kind = kind;
    out.width = width;
    return out;
}

}  // namespace kelvro

#endif
