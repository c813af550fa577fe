// Scalar affine-gap (three-state) score kernels of the generic backend over
// tokens: the one affine recurrence (traceback/affine_recurrence.hpp) over
// match/mismatch rows.  Cells are signed 64-bit whatever the token width,
// exact for every score bound below 2^63.  A gap of k symbols scores
// open + (k - 1) * extend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend_generic/linear_kernels.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::backend_generic {

// Local (Smith-Waterman) or global (Needleman-Wunsch) score; a long pair
// reaches the checkpoint (when given) within the pair.
template <bool Local, class Tok>
std::int64_t affine_score_generic(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t gap_open, std::int64_t gap_extend,
                                  Checkpoint* checkpoint = nullptr) {
    // Global rows read the score from a table (table_token_rows,
    // linear_kernels.hpp), the form that recurrence runs fastest with.
    if constexpr (Local)
        return affine_dp::score_rows<true>(m, n, gap_open, gap_extend,
                                           token_rows(query, target, match, mismatch),
                                           checkpoint);
    else
        return affine_dp::score_rows<false>(
            m, n, gap_open, gap_extend,
            table_token_rows<std::int64_t>(query, target, match, mismatch), checkpoint);
}

}  // namespace kelvro::backend_generic
