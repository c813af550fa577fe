// What the affine CIGAR engines (banded, full-matrix, checkpointed) add to
// the one scalar affine recurrence of traceback/affine_recurrence.hpp: its
// four scores narrowed to the cell type, and its flag walk writing CIGAR
// runs, resumable at a block's top row and refused outside a band.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cigar_text.hpp"
#include "traceback/affine_flag_walk.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::affine_cigar {

using affine_dp::BestCell;
using affine_dp::kMinusInf;

template <class Cell>
struct CellScores {
    Cell match, mismatch, open, extend;
};

// The four 64-bit scores narrowed to the cell type (low bits kept).
template <class Cell>
CellScores<Cell> narrow_scores(std::int64_t match, std::int64_t mismatch, std::int64_t open,
                               std::int64_t extend) {
    return {static_cast<Cell>(match), static_cast<Cell>(mismatch), static_cast<Cell>(open),
            static_cast<Cell>(extend)};
}

// H(0, k) = H(k, 0) of a global alignment.
template <class Cell>
inline Cell global_border(std::uint64_t k, const CellScores<Cell>& s) {
    return affine_dp::global_border<Cell>(k, s.open, s.extend);
}

// H of row or column k of the matrix edge.
template <bool Local, class Cell>
inline Cell edge_value(std::uint64_t k, const CellScores<Cell>& s) {
    return Local ? Cell(0) : global_border(k, s);
}

// The substitution rows of a pair of tokens.
template <class Cell, class Tok>
auto pair_rows(const Tok* q, const Tok* t, const CellScores<Cell>& s) {
    return token_rows<Cell>(q, t, s.match, s.mismatch);
}

// Appends `count` operations `op` as one run (merged with the last run).
inline void push_ops(CigarRuns& runs, char op, std::uint64_t count) {
    if (count == 0) return;
    if (!runs.empty() && runs.back().op == op) {
        runs.back().count += count;
        return;
    }
    if (runs.size() == runs.capacity()) runs.reserve(runs.empty() ? 1 : runs.size() * 2);
    runs.push_back(CigarRun{op, count});
}

using WalkState = FlagWalkState;
using WalkEnd = FlagWalkEnd;

// A traceback in progress: the cursor of the walk and the runs pushed so far
// (the alignment's end first).
struct AffineWalk : FlagWalkCursor {
    CigarRuns runs = make_cigar_runs();

    AffineWalk(std::uint64_t end_i, std::uint64_t end_j)
        : FlagWalkCursor{static_cast<std::size_t>(end_i), static_cast<std::size_t>(end_j)} {}
};

// The flag walk while i > top and j > 0 (see follow_affine_flags).
template <class Tok, class FlagAt>
WalkEnd walk_flags(const Tok* query, const Tok* target, AffineWalk& w,
                   std::uint64_t top, FlagAt&& flag_at) {
    return follow_affine_flags(query, target, w, static_cast<std::size_t>(top), flag_at,
                               [&](char op) { push_op(w.runs, op); });
}

// A global walk at row 0 or column 0: the rest of the other sequence is one
// gap ('I' along row 0, 'D' down column 0).
inline void finish_global_walk(AffineWalk& w) {
    if (w.i == 0) {
        push_ops(w.runs, 'I', w.j);
    } else {
        push_ops(w.runs, 'D', w.i);
    }
    w.i = w.j = 0;
}

}  // namespace kelvro::affine_cigar
