// Prepared Farrar scorers: a filled kernel state kept inside a Python object
// so that the score can be asked for again without converting the inputs or
// rebuilding the profile.  Every call runs the kernel again (only the
// closed-form answer of the linear scorer is stored).
//
// The state is the one of the pair's width.  A pair whose width no `width=`
// fixed also keeps the states of the narrower lanes a one-shot score of the
// same pair would climb through first (saturating_first.hpp), filled at
// preparation, so that a read takes the same road: the saturating rungs,
// then the pair's own state resumed where they stopped.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <variant>

#include "core/kernel_width.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/simd_ops.hpp"

namespace kelvro::farrar_fixed_kernel::detail {

// The narrower rungs of a prepared pair: 8- and 16-bit states (no buffers
// when a climb does not use them; the 16-bit rung of a pair of width 16 is
// the pair's own state).  `local_start` and `global_start` are the first
// rungs of a local and of a global read (0: the pair's width alone);
// `global_watch` whether the global 16-bit rung watches its columns.
template <template <class> class State>
struct PreparedRungs {
    KernelWidth local_start = 0;
    KernelWidth global_start = 0;
    bool global_watch = true;
    State<std::int8_t> lanes8;
    State<std::int16_t> lanes16;
};

// Alternatives 0..3: lanes of 8, 16, 32 and 64 bits.  Copying copies every
// buffer into new aligned storage; moving takes the buffers over and leaves
// the source with its scalars and empty buffers (its kernel then returns
// the cached score or 0, and it climbs no rung).
template <class Ops>
struct PreparedScore {
    std::variant<FarrarLinearState<std::int8_t>, FarrarLinearState<std::int16_t>,
                 FarrarLinearState<std::int32_t>, FarrarLinearState<std::int64_t>>
        value;
    PreparedRungs<FarrarLinearState> rungs;
};

// Local or global affine: a global object also carries the cached boundary.
template <class Ops>
struct PreparedAffineScore {
    std::variant<FarrarAffineState<std::int8_t>, FarrarAffineState<std::int16_t>,
                 FarrarAffineState<std::int32_t>, FarrarAffineState<std::int64_t>>
        value;
    PreparedRungs<FarrarAffineState> rungs;
};

}  // namespace kelvro::farrar_fixed_kernel::detail

namespace kelvro {

using PreparedScore =
    farrar_fixed_kernel::detail::PreparedScore<backend_varnel::detail::SimdOps>;
using PreparedAffineScore =
    farrar_fixed_kernel::detail::PreparedAffineScore<backend_varnel::detail::SimdOps>;

// The drivers that write and read them are in align/farrar_score_drivers.cpp.

}  // namespace kelvro

#endif  // KELVRO_VARNEL
