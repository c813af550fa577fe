// The two aligned rows of an AlignmentResult: the query and the target
// written out column by column in the input's own form (str with '-', bytes
// with b'-', or a tuple of the caller's items with None at gaps).
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/result_classes.hpp"
#include "core/token_pair.hpp"

namespace kelvro {

// Score, spans and operations of `path`, rows rendered from `pair` (the pair
// the path was computed for).  RuntimeError "unsupported kernel width" for a
// width other than 8, 16, 32, 64.
AlignmentResult render_aligned_rows(const TokenPair& pair, const AlignmentPath& path);

// One row: a symbol per operation, the gap marker where the operation is
// `gap`.  `values` are read from `start` on, one per non-gap operation: bytes
// for a bytes row, code points for a str row.
nb::object render_row_bytes(const std::uint64_t* values, std::size_t count, std::size_t start,
                            std::string_view operations, char gap);
nb::object render_row_utf8(const std::uint64_t* values, std::size_t count, std::size_t start,
                           std::string_view operations, char gap);
nb::object aligned_tuple(const ItemRefs& items, std::size_t start, std::string_view operations,
                         char gap);

}  // namespace kelvro
