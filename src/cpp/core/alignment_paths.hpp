// Builders of the AlignmentPath record that every traceback ends in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/result_classes.hpp"

namespace kelvro {

// Score and spans stored as given; operations copied (first column first);
// CIGAR text, the four letter counts and the aligned length derived.
AlignmentPath make_alignment_path(std::int64_t score, std::uint64_t query_start,
                                  std::uint64_t query_end, std::uint64_t target_start,
                                  std::uint64_t target_end, std::string_view operations);

// The path when the query or the target is empty: the empty path at 0 for a
// local alignment; for a global one all query symbols deleted, then all
// target symbols inserted, scored as one gap run.
AlignmentPath degenerate_alignment_path(std::uint64_t query_length, std::uint64_t target_length,
                                        std::int64_t gap_open, std::int64_t gap_extend,
                                        bool local);

}  // namespace kelvro
