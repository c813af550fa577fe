// Alignment paths of the generic backend, over the tokenised pair: the
// closed-form path shortcuts, the linear full-matrix tracebacks and the
// affine three-matrix tracebacks, with their width dispatchers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/token_pair.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro::backend_generic {

// Closed-form local / global linear-gap paths; nothing when the scoring is
// not one they answer.  Every answer equals the full-matrix result except
// the global a == b paths, which put the diagonal columns first and the gaps
// last.
template <class Cell, class Tok>
std::optional<TracePath> local_path_shortcut(const Tok* query, std::size_t m, const Tok* target,
                                             std::size_t n, Cell match, Cell mismatch, Cell gap);
template <class Cell, class Tok>
std::optional<TracePath> global_path_shortcut(const Tok* query, std::size_t m,
                                              const Tok* target, std::size_t n, Cell match,
                                              Cell mismatch, Cell gap);

// Linear gap: shortcut, then the full-matrix traceback of the pair's width.
// RuntimeError "unsupported kernel width" for any other width.
TracePath sw_trace_generic(const TokenPair& pair, std::int64_t match, std::int64_t mismatch,
                           std::int64_t gap);
TracePath nw_trace_generic(const TokenPair& pair, std::int64_t match, std::int64_t mismatch,
                           std::int64_t gap);

// Affine gaps (a gap of k symbols scores open + (k - 1) * extend): the scalar
// affine traceback over 64-bit cells whatever the width.
TracePath sw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend);
TracePath nw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend);

}  // namespace kelvro::backend_generic
