// Scalar affine-gap (three-state) score kernels of the generic backend over
// tokens: the one affine recurrence (traceback/affine_recurrence.hpp) over
// match/mismatch rows.  Cells are signed 64-bit whatever the token width,
// exact for every score bound below 2^63.  A gap of k symbols scores
// open + (k - 1) * extend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::backend_generic {

// The table form of token_rows (traceback/substitution_rows.hpp): the score
// read from a pair of them by the comparison, the form the global affine
// recurrence runs a short pair fastest with (measured: a select cost its
// pairs of 13 tokens up to 1.1x, and a branch, which pays only where the
// same pair comes again and again, its batches of varied targets more).
template <class W, class Tok>
auto table_token_rows(const Tok* query, const Tok* target, W match, W mismatch) {
    return [=](std::size_t i) {
        const Tok q = query[i];
        return [q, target, pick = std::array<W, 2>{mismatch, match}](std::size_t j) {
            return pick[q == target[j]];
        };
    };
}

// The most cells a global pair scores with table_token_rows; a larger one
// takes token_rows' select (the table cost pairs of 200 x 190 tokens 1.14x,
// batches of 32-token queries 1.12x).
inline constexpr std::size_t kTableRowCells = 256;

// Local (Smith-Waterman) or global (Needleman-Wunsch) score; a long pair
// reaches the checkpoint (when given) within the pair.
template <bool Local, class Tok>
std::int64_t affine_score_generic(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t gap_open, std::int64_t gap_extend,
                                  Checkpoint* checkpoint = nullptr) {
    if constexpr (!Local) {
        if (m <= kTableRowCells && n <= kTableRowCells && m * n <= kTableRowCells)
            return affine_dp::score_rows<false>(
                m, n, gap_open, gap_extend,
                table_token_rows<std::int64_t>(query, target, match, mismatch), checkpoint);
    }
    return affine_dp::score_rows<Local>(m, n, gap_open, gap_extend,
                                        token_rows(query, target, match, mismatch), checkpoint);
}

}  // namespace kelvro::backend_generic
