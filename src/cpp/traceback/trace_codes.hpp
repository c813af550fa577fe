// Per-cell traceback codes shared by every traceback, and the plain record a
// traceback produces before it becomes an AlignmentPath.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace kelvro {

// The move that produced a cell: 0 stop, 1 diagonal ('=' / 'X'), 2 vertical
// ('D', a query symbol against a gap), 3 horizontal ('I', a target symbol
// against a gap).
enum TraceMove : std::uint8_t {
    kTraceStop = 0,
    kTraceDiagonal = 1,
    kTraceVertical = 2,
    kTraceHorizontal = 3,
};

// Affine flag byte: the TraceMove in bits 0-1, bit 2 set when the vertical
// gap of the cell extends the one above, bit 3 set when the horizontal gap
// extends the one to the left.
namespace TraceFlags {
inline constexpr std::uint8_t kMoveMask = 3;
inline constexpr std::uint8_t kVerticalExtends = 4;
inline constexpr std::uint8_t kHorizontalExtends = 8;
}  // namespace TraceFlags

// Score, half-open spans and the operation letters, first column first.
struct TracePath {
    std::int64_t score = 0;
    std::uint64_t query_start = 0;
    std::uint64_t query_end = 0;
    std::uint64_t target_start = 0;
    std::uint64_t target_end = 0;
    std::string operations;
};

// Two's complement addition at the cell width: wraps, never undefined.
template <class Cell>
inline Cell cell_add(Cell a, Cell b) {
    using U = std::make_unsigned_t<Cell>;
    return static_cast<Cell>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

}  // namespace kelvro
