// The walk back through an affine flag matrix: one TraceFlags byte per cell
// (the move that produced H, and whether the cell's vertical and horizontal
// gap values extend the gap before them).  Every affine traceback that keeps
// flag bytes ends in this walk; they differ only in how a cell's byte is
// found.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "traceback/trace_codes.hpp"

namespace kelvro {

// The operations (first column first) and the cell the walk stopped at.
struct AffineFlagWalk {
    std::string operations;
    std::size_t start_i = 0;
    std::size_t start_j = 0;
};

// Walks from (end_i, end_j); `flag_at(i, j)` is the flag byte of the interior
// cell (i, j), 1 <= i, 1 <= j.  In H the move decides: stop, a diagonal step
// ('=' or 'X' by the tokens), or entering the vertical ('D') or horizontal
// ('I') gap of the same cell.  In a gap the walk steps once and stays in it
// while the bit of the cell it left says the gap extends.  Local: stops at a
// stop move or on row / column 0.  Global: ends at (0, 0), finishing along
// row 0 with 'I' or down column 0 with 'D'.
template <class Tok, class FlagAt>
AffineFlagWalk walk_affine_flags(const Tok* query, const Tok* target, std::size_t end_i,
                             std::size_t end_j, bool local, FlagAt&& flag_at) {
    AffineFlagWalk walk;
    std::string& ops = walk.operations;
    ops.reserve(end_i + end_j);
    std::size_t i = end_i, j = end_j;
    // Global: the rest of the walk along the edge it reached.
    auto finish_on_edge = [&] {
        if (local) return;
        ops.append(j, 'I');
        ops.append(i, 'D');
        i = 0;
        j = 0;
    };
    enum { kH, kD, kI } state = kH;
    for (;;) {
        if (state == kH) {
            if (i == 0 || j == 0) {
                finish_on_edge();
                break;
            }
            const std::uint8_t move = flag_at(i, j) & TraceFlags::kMoveMask;
            if (move == kTraceStop) break;
            if (move == kTraceDiagonal) {
                ops.push_back(query[i - 1] == target[j - 1] ? '=' : 'X');
                --i;
                --j;
            } else {
                state = move == kTraceVertical ? kD : kI;
            }
        } else if (state == kD) {
            const std::uint8_t f = flag_at(i, j);
            ops.push_back('D');
            --i;
            if (i == 0) {
                finish_on_edge();
                break;
            }
            state = (f & TraceFlags::kVerticalExtends) ? kD : kH;
        } else {
            const std::uint8_t f = flag_at(i, j);
            ops.push_back('I');
            --j;
            if (j == 0) {
                finish_on_edge();
                break;
            }
            state = (f & TraceFlags::kHorizontalExtends) ? kI : kH;
        }
    }
    std::reverse(ops.begin(), ops.end());
    walk.start_i = i;
    walk.start_j = j;
    return walk;
}

}  // namespace kelvro
