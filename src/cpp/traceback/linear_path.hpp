// Linear-gap traceback over 8-bit channel tokens: the local CIGAR members and
// the dispatchers that build the channel pair of two Python arguments.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/backend.hpp"
#include "core/channel_pair.hpp"
#include "core/checkpoint.hpp"
#include "core/kernel_width.hpp"
#include "core/result_classes.hpp"

namespace kelvro {

// Every member below reaches the checkpoint (when given) within its long
// passes: a signal handler that raises there stops the call.

// The local CIGAR of a pair of tokens with cells of type Cell (std::int8_t,
// std::int16_t, std::int32_t or std::int64_t), for the token types of
// KELVRO_FOR_CIGAR_TOKENS (cigar/cell_width.hpp).
template <class Cell, class Tok>
std::string sw_traceback_cigar(const Tok* query, std::size_t qlen, const Tok* target,
                               std::size_t tlen, Cell match, Cell mismatch, Cell gap,
                               Checkpoint* checkpoint);


#if defined(KELVRO_VARNEL)
// preprocess_pair (gap as both opening and extension score), then the
// traceback at the pair's width; RuntimeError "unsupported profile traceback width"
// for any other width.  `width` 0 is automatic.
AlignmentPath sw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                               Checkpoint* checkpoint);
AlignmentPath nw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                               Checkpoint* checkpoint);
std::string sw_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                              Checkpoint* checkpoint);
#endif

// The narrowest cell width, not wider than the pair's, whose cells hold
// every value and candidate of a local linear pass over an m x n pair with
// these scores (so its text is the pair width's text); the pair's width for
// a positive gap.
KernelWidth local_linear_cells(std::uint64_t m, std::uint64_t n, std::int64_t a, std::int64_t b,
                               std::int64_t g, KernelWidth pair_width);

// The local CIGAR of a pair already built (the channel pair; in _generic
// also 32-bit tokens): at the pair's width when `width` (the caller's
// argument) is given, else in the cells of local_linear_cells.
template <class Tok>
std::string sw_cigar_of_pair(const ChannelPair<Tok>& pair, std::int64_t match,
                             std::int64_t mismatch, std::int64_t gap, std::int32_t width,
                             Checkpoint* checkpoint);

}  // namespace kelvro
