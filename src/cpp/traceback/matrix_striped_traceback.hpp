// _varnel's road for the substitution-matrix tracebacks: the striped fill
// (traceback/striped_trace_fill.hpp) over the pair's substitution-matrix
// profile (align/matrix_profile.hpp), walked like the scalar tracebacks, so
// every answer is theirs.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <optional>

#include "align/matrix_inputs.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

// The traceback of a checked pair (linear: gap_open == gap_extend == the
// gap), or nothing when the scalar traceback is to run it: an empty side, a
// positive gap score (a local gap may then start at the matrix edge), a
// pair small enough that the scalar traceback costs less, or a global pair
// whose values leave no room for minus infinity in 64-bit lanes.
template <bool Local, bool Linear>
std::optional<TracePath> striped_matrix_traceback(const MatrixPairInputs& in,
                                                  std::uint64_t stride, std::int64_t gap_open,
                                                  std::int64_t gap_extend);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
