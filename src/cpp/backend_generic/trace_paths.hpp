// Alignment paths of the generic backend, over the tokenised pair: the
// closed-form path shortcuts, the linear full-matrix tracebacks and the
// affine three-matrix tracebacks, with their width dispatchers.
#pragma once

#include <cstdint>

#include "core/checkpoint.hpp"
#include "core/token_pair.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro::backend_generic {

// Every traceback reaches the checkpoint (when given) between blocks of rows
// of its fill.

// Linear gap: shortcut, then the full-matrix traceback of the pair's width.
// RuntimeError "unsupported kernel width" for any other width.
TracePath sw_trace_generic(const TokenPair& pair, std::int64_t match, std::int64_t mismatch,
                           std::int64_t gap, Checkpoint* checkpoint);
TracePath nw_trace_generic(const TokenPair& pair, std::int64_t match, std::int64_t mismatch,
                           std::int64_t gap, Checkpoint* checkpoint);

// Affine gaps (a gap of k symbols scores open + (k - 1) * extend): the scalar
// affine traceback over 64-bit cells whatever the width.
TracePath sw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend, Checkpoint* checkpoint);
TracePath nw_affine_trace_generic(const TokenPair& pair, std::int64_t match,
                                  std::int64_t mismatch, std::int64_t gap_open,
                                  std::int64_t gap_extend, Checkpoint* checkpoint);

}  // namespace kelvro::backend_generic
