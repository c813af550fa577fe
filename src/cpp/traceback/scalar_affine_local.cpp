/*
 * Scores a local affine alignment without a traceback: the pair is preprocessed into 8-bit
 * channels, then the scalar recurrence runs over cells of the resulting lane width.
 */
#include "traceback/scalar_affine_local.hpp"

#if defined(KELVRO_VARNEL)

#include "core/kernel_width.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro {

std::int64_t sw_affine_score_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width) {
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    // The dispatch uses the width held by pair, not the argument. The generic lambda is
    // instantiated per cell type, and a width with no kernel goes to the UnsupportedWidth handler.
    return visit_kernel_width(
        pair.width,
        [&](auto cell, auto) {
            using Cell = decltype(cell);
            return affine_dp::score_rows<true>(
                pair.query.size(), pair.target.size(), static_cast<Cell>(gap_open),
                static_cast<Cell>(gap_extend),
                token_rows(pair.query.data(), pair.target.data(), static_cast<Cell>(match),
                           static_cast<Cell>(mismatch)));
        },
        UnsupportedWidth{"unsupported profile traceback width"});
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
