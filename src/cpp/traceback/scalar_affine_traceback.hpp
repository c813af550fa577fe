// Affine-gap alignment with traceback over tokens: the fill and walk of the
// one affine recurrence (traceback/affine_recurrence.hpp) over 64-bit cells
// and one TraceFlags byte per cell.  Gaps may start at the edge of the
// matrix (a gap of k symbols scores open + (k - 1) * extend wherever it
// lies), so any sign of the gap scores gives the optimum of the textbook
// recurrence: the road of every affine path of the generic backend, and of
// the local paths with a positive gap part, which the striped traceback does
// not serve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/checkpoint.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

// Ties and edges are those of the recurrence: the diagonal first, 'D' only
// when strictly better, 'I' only when strictly better than both, an
// extension before an opening; the local end cell is the first maximum in
// query-major order, no positive cell gives score 0 and empty spans; a global
// walk runs from (m, n) to (0, 0).  Every finite value must fit in 64 bits
// (the caller's score bound).  The checkpoint (when given) is reached between
// blocks of rows of a long fill.  Instantiated for 8-, 16-, 32- and 64-bit
// tokens.
template <bool Local, class Tok>
TracePath scalar_affine_traceback(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t gap_open, std::int64_t gap_extend,
                                  Checkpoint* checkpoint);

}  // namespace kelvro
