// The walk back through an affine flag matrix: one TraceFlags byte per cell
// (the move that produced H, and whether the cell's vertical and horizontal
// gap values extend the gap before them).  Every affine traceback that keeps
// flag bytes ends in this walk; they differ only in how a cell's byte is
// found and in where the operations go.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "traceback/trace_codes.hpp"

namespace kelvro {

// Where a walk stands: a cell and the state it is in there (H, or inside the
// vertical 'D' or horizontal 'I' gap of the cell).
enum class FlagWalkState : std::uint8_t { H, D, I };

struct FlagWalkCursor {
    std::size_t i = 0;
    std::size_t j = 0;
    FlagWalkState state = FlagWalkState::H;
};

enum class FlagWalkEnd : std::uint8_t {
    stop,  // move 0 in state H: a local alignment starts here
    edge,  // reached row `top` or column 0
    lost,  // flag_at refused a cell
};

// Follows the flags from the cursor while i > top and j > 0, calling
// emit(op) for every operation, the alignment's end first.  `flag_at(i, j)`
// is the flag byte of the interior cell (i, j), or a negative int for a cell
// the caller does not hold (a band's outside, a block's rows above `top`).
// In H the move decides: stop, a diagonal step ('=' or 'X' by the tokens), or
// entering the vertical ('D') or horizontal ('I') gap of the same cell.  In a
// gap the walk steps once and stays in it while the bit of the cell it left
// says the gap extends.
template <class Tok, class FlagAt, class Emit>
FlagWalkEnd follow_affine_flags(const Tok* query, const Tok* target, FlagWalkCursor& c,
                                std::size_t top, FlagAt&& flag_at, Emit&& emit) {
    while (c.i > top && c.j > 0) {
        const int flag = flag_at(c.i, c.j);
        if (flag < 0) return FlagWalkEnd::lost;
        switch (c.state) {
            case FlagWalkState::H:
                switch (flag & TraceFlags::kMoveMask) {
                    case kTraceStop: return FlagWalkEnd::stop;
                    case kTraceDiagonal:
                        emit(query[c.i - 1] == target[c.j - 1] ? '=' : 'X');
                        --c.i;
                        --c.j;
                        break;
                    case kTraceVertical: c.state = FlagWalkState::D; break;
                    default: c.state = FlagWalkState::I; break;
                }
                break;
            case FlagWalkState::D:
                emit('D');
                c.state = (flag & TraceFlags::kVerticalExtends) ? FlagWalkState::D
                                                                : FlagWalkState::H;
                --c.i;
                break;
            case FlagWalkState::I:
                emit('I');
                c.state = (flag & TraceFlags::kHorizontalExtends) ? FlagWalkState::I
                                                                  : FlagWalkState::H;
                --c.j;
                break;
        }
    }
    return FlagWalkEnd::edge;
}

// The operations (first column first) and the cell the walk stopped at.
struct AffineFlagWalk {
    std::string operations;
    std::size_t start_i = 0;
    std::size_t start_j = 0;
};

// The whole walk from (end_i, end_j).  Local: stops at a stop move or on row
// or column 0.  Global: ends at (0, 0), finishing along row 0 with 'I' or
// down column 0 with 'D'.
template <class Tok, class FlagAt>
AffineFlagWalk walk_affine_flags(const Tok* query, const Tok* target, std::size_t end_i,
                                 std::size_t end_j, bool local, FlagAt&& flag_at) {
    AffineFlagWalk walk;
    std::string& ops = walk.operations;
    ops.reserve(end_i + end_j);
    FlagWalkCursor c{end_i, end_j};
    follow_affine_flags(query, target, c, 0, flag_at, [&](char op) { ops.push_back(op); });
    if (!local) {
        ops.append(c.j, 'I');
        ops.append(c.i, 'D');
        c.i = c.j = 0;
    }
    std::reverse(ops.begin(), ops.end());
    walk.start_i = c.i;
    walk.start_j = c.j;
    return walk;
}

}  // namespace kelvro
