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
#include "core/checkpoint.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

// The pairs the scalar traceback serves at less cost (ScalarRoadLimit),
// local or global: its cells are cheap next to a profile, a striped
// column's corrections and the flag layout, the more so with linear gaps.
// Linear gaps: square pairs of 20 tokens are 1.2x quicker scalar, of 30
// 1.15x quicker striped, so the scalar road stops at 640 cells.
template <bool Linear>
inline constexpr ScalarRoadLimit kScalarTraceLimit =
    Linear ? ScalarRoadLimit{12, 64, 640} : ScalarRoadLimit{4, 12, 192};

// Whether the striped road takes a pair of m by n tokens: not with an empty
// side, a positive gap score (a local gap may then start at the matrix
// edge) or a pair the scalar traceback serves at less cost.
template <bool Linear>
inline bool striped_trace_takes(std::uint64_t m, std::uint64_t n, std::int64_t gap_open,
                                std::int64_t gap_extend) {
    return m != 0 && n != 0 && gap_open <= 0 && gap_extend <= 0 &&
           !kScalarTraceLimit<Linear>.takes(m, n);
}

// The traceback of a checked pair that striped_trace_takes (linear:
// gap_open == gap_extend == the gap), or nothing when the scalar traceback
// is to run it: a global pair whose values leave no room for minus infinity
// in 64-bit lanes.  The checkpoint (when given) is reached within the fill.
template <bool Local, bool Linear>
std::optional<TracePath> striped_matrix_traceback(const MatrixPairInputs& in,
                                                  std::uint64_t stride, std::int64_t gap_open,
                                                  std::int64_t gap_extend,
                                                  Checkpoint* checkpoint);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
