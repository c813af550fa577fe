// Affine CIGAR with checkpoints: a forward pass keeps the H and F rows of
// every K-th query row, and the traceback recomputes one block of K rows at a
// time from the checkpoint above it.  The flags of a block equal those of a
// full-matrix pass, so the text is the full pass's text, in memory of about
// (rows / K + K) x (columns + 1) cells.  The local linear-gap twin is
// checkpointed_local_linear_cigar.hpp; both take their cap and their K from
// checkpoint_rule.hpp.  (Checkpoint rows are kept matrix rows; they have
// nothing to do with the signal checks of core/checkpoint.hpp.)
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "cigar/affine_engine.hpp"
#include "cigar/affine_cigar.hpp"
#include "cigar/cell_width.hpp"
#include "core/checkpoint.hpp"
#include "farrar/aligned_buffer.hpp"

namespace kelvro {

// preprocess_pair, then the member of the pair's width; RuntimeError
// "unsupported profile traceback width" for any other width.  The signal
// checkpoint is reached within the forward pass and every recomputed block.
std::string checkpointed_affine_cigar_by_width(bool global, PyObject* query, PyObject* target,
                                               std::int64_t match, std::int64_t mismatch,
                                               std::int64_t gap_open, std::int64_t gap_extend,
                                               std::int32_t width, Checkpoint& checkpoint);

namespace affine_cigar {

// The rows between two checkpoints for a matrix of rows x cols cells of
// `cell_bytes` bytes: at least 16 and at least the interval that balances
// the checkpoints (2 x rows / K rows) against the block flags (K rows).
std::uint64_t checkpoint_interval(std::uint64_t rows, std::uint64_t cols,
                                  std::size_t cell_bytes);

// The bytes of the H and F rows that a checkpointed pass keeps for rows x
// cols cells of `cell_bytes` bytes, and of the flags of one block of
// `stride` flags a row (saturated when past the address space).
std::uint64_t checkpoint_bytes(std::uint64_t rows, std::uint64_t cols, std::uint64_t stride,
                               std::size_t cell_bytes);

// The H and F rows of query rows 0, K, 2K, ... (K = checkpoint_interval):
// cols + 1 cells each.
template <class Cell>
struct CheckpointStore {
    std::uint64_t interval = 0;
    std::uint64_t count = 0;
    std::size_t row_length = 0;
    std::unique_ptr<Cell[]> h_rows;
    std::unique_ptr<Cell[]> f_rows;

    CheckpointStore(std::uint64_t rows, std::uint64_t cols) {
        if (cols == UINT64_MAX) throw std::bad_alloc();
        row_length = checked_product(cols + 1, 1);
        interval = checkpoint_interval(rows, cols, sizeof(Cell));
        count = rows / interval + 1;
        const std::size_t cells = checked_product(count, row_length);
        checked_product(cells, 2 * sizeof(Cell));  // both stores' bytes must fit
        h_rows = std::make_unique_for_overwrite<Cell[]>(cells);
        f_rows = std::make_unique_for_overwrite<Cell[]>(cells);
    }
    // The bytes of the store and of the flags of one block of `stride`
    // flags a row, for rows x cols cells (saturated when past the address
    // space).
    static std::uint64_t bytes(std::uint64_t rows, std::uint64_t cols, std::uint64_t stride) {
        return checkpoint_bytes(rows, cols, stride, sizeof(Cell));
    }
    Cell* h(std::uint64_t c) { return h_rows.get() + c * row_length; }
    Cell* f(std::uint64_t c) { return f_rows.get() + c * row_length; }
    void keep(std::uint64_t c, const Cell* h_row, const Cell* f_row) {
        std::copy_n(h_row, row_length, h(c));
        std::copy_n(f_row, row_length, f(c));
    }
    void restore(std::uint64_t c, Cell* h_row, Cell* f_row) {
        std::copy_n(h(c), row_length, h_row);
        std::copy_n(f(c), row_length, f_row);
    }
};

// The members, one per cell type (8, 16, 32 and 64-bit instantiations) and
// token type (the 8-bit channel; in _generic also 32-bit tokens); the
// checkpoint (when given) is reached between blocks of rows of the forward
// pass and of every recomputed block.
template <class Cell, bool Local, class Tok>
AffineCigarResult checkpointed_cigar(const Tok* query, std::size_t qlen, const Tok* target,
                                     std::size_t tlen, const CellScores<Cell>& scores,
                                     Checkpoint* checkpoint);

#define KELVRO_CHECKPOINTED_EXTERN(T, Tok)                                                     \
    extern template AffineCigarResult checkpointed_cigar<T, true, Tok>(                        \
        const Tok*, std::size_t, const Tok*, std::size_t, const CellScores<T>&, Checkpoint*);  \
    extern template AffineCigarResult checkpointed_cigar<T, false, Tok>(                       \
        const Tok*, std::size_t, const Tok*, std::size_t, const CellScores<T>&, Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_CHECKPOINTED_EXTERN)
#undef KELVRO_CHECKPOINTED_EXTERN

}  // namespace affine_cigar

}  // namespace kelvro
