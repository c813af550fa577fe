// The CIGAR drivers of _varnel.  Linear gaps of zero or less run the
// CIGAR-only tracebacks of the 8-bit channel; a positive linear gap runs the
// path traceback and keeps its CIGAR; affine gaps run the striped affine
// traceback of the channel pair.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include "cigar/cigar_drivers.hpp"
#include "cigar/global_linear_cigar.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/affine_striped_traceback.hpp"
#include "traceback/linear_path.hpp"

namespace kelvro {

std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width) {
    if (gap_open == gap_extend) {
        if (gap_open <= 0) return sw_cigar_by_width(query, target, match, mismatch, gap_open, width);
        return sw_path_by_width(query, target, match, mismatch, gap_open, width).cigar;
    }
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return striped_affine_traceback_local(pair, match, mismatch, gap_open, gap_extend).cigar;
}

std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width) {
    if (gap_open == gap_extend) {
        if (gap_open <= 0)
            return global_linear_cigar_by_width(query, target, match, mismatch, gap_open, width);
        return nw_path_by_width(query, target, match, mismatch, gap_open, width).cigar;
    }
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return striped_affine_traceback_global(pair, match, mismatch, gap_open, gap_extend).cigar;
}

}  // namespace kelvro

#endif
