// The local linear-gap CIGAR of a pair whose move matrix would pass the
// checkpoint cap: a forward pass over rolling rows keeps every K-th row and
// finds the end cell; the walk back then recomputes, from the kept row above
// it, the block of K rows that holds the cell it reads, moves and all, once
// per block (the walk only moves up), and only the columns it can still
// reach (it only moves left).  The recomputed moves are those of the full
// fill, cell for cell, so the text is the full fill's text, in memory of
// about (rows / K + K) x (columns + 1) cells.  The affine twin is
// checkpointed_affine_cigar.hpp; both take their cap and their K from
// checkpoint_rule.hpp.
#pragma once

#include <cstddef>
#include <string>

#include "cigar/cell_width.hpp"
#include "core/checkpoint.hpp"

namespace kelvro {

// The members, one per cell type (8, 16, 32 and 64-bit) and token type (the
// 8-bit channel; in _generic also 32-bit tokens), with the scores of the
// cell type.  The signal checkpoint (when given) is reached within the
// forward pass and within every block the walk recomputes.
template <class Cell, class Tok>
std::string checkpointed_local_linear_cigar(const Tok* query, std::size_t qlen, const Tok* target,
                                            std::size_t tlen, Cell match, Cell mismatch,
                                            Cell gap, Checkpoint* checkpoint);

#define KELVRO_CHECKPOINTED_LINEAR_EXTERN(Cell, Tok)                                           \
    extern template std::string checkpointed_local_linear_cigar<Cell, Tok>(                    \
        const Tok*, std::size_t, const Tok*, std::size_t, Cell, Cell, Cell, Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_CHECKPOINTED_LINEAR_EXTERN)
#undef KELVRO_CHECKPOINTED_LINEAR_EXTERN

}  // namespace kelvro
