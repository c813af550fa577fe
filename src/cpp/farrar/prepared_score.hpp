// Prepared Farrar scorers: a filled kernel state kept inside a Python object
// so that the score can be asked for again without converting the inputs or
// rebuilding the profile.  Every call runs the kernel again (only the
// closed-form answer of the linear scorer is stored).
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstdint>
#include <variant>

#include "farrar/farrar_kernels.hpp"
#include "farrar/simd_ops.hpp"

namespace kelvro::farrar_fixed_kernel::detail {

// Alternatives 0..3: lanes of 8, 16, 32 and 64 bits.  Copying copies every
// buffer into new aligned storage; moving takes the buffers over and leaves
// the source with its scalars and empty buffers (its kernel then returns
// the cached score or 0).
template <class Ops>
struct PreparedScore {
    std::variant<FarrarLinearState<std::int8_t>, FarrarLinearState<std::int16_t>,
                 FarrarLinearState<std::int32_t>, FarrarLinearState<std::int64_t>>
        value;
};

// Local or global affine: a global object also carries the cached boundary.
template <class Ops>
struct PreparedAffineScore {
    std::variant<FarrarAffineState<std::int8_t>, FarrarAffineState<std::int16_t>,
                 FarrarAffineState<std::int32_t>, FarrarAffineState<std::int64_t>>
        value;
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
