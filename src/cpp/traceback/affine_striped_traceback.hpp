// Affine-gap alignment with traceback over an 8-bit channel pair: the score
// matrix is computed column by column in the striped layout of the Farrar
// kernels, with one TraceFlags byte stored per cell, and the flags of the
// end cell and its predecessors are walked back into the operations.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>

#include "core/checkpoint.hpp"
#include "core/result_classes.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

// Dispatch on the pair's width (RuntimeError "unsupported affine striped
// traceback width" for any other); the pair stays the caller's.  A local
// alignment with a positive gap opening or extension score is traced by the
// scalar affine traceback, where gaps may start at the matrix edge.  The
// checkpoint (when given) is reached within the fill.
AlignmentPath striped_affine_traceback_local(const ChannelPairU8& pair, std::int64_t match,
                                             std::int64_t mismatch, std::int64_t gap_open,
                                             std::int64_t gap_extend, Checkpoint* checkpoint);
AlignmentPath striped_affine_traceback_global(const ChannelPairU8& pair, std::int64_t match,
                                              std::int64_t mismatch, std::int64_t gap_open,
                                              std::int64_t gap_extend, Checkpoint* checkpoint);

}  // namespace kelvro

#endif
