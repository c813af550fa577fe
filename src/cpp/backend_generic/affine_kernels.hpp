// Scalar affine-gap (three-state) score kernels of the generic backend.
// Cells are signed 64-bit whatever the token width, exact for every score
// bound below 2^63.  A gap of k symbols scores open + (k - 1) * extend.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvro::backend_generic {

#define KELVRO_GENERIC_AFFINE_MEMBERS(bits)                                                    \
    std::int64_t sw_affine_scalar_score_generic_u##bits(                                       \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,   \
        std::size_t n, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,      \
        std::int64_t gap_extend);                                                              \
    std::int64_t global_affine_score_scalar_generic_u##bits(                                   \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,   \
        std::size_t n, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,      \
        std::int64_t gap_extend);
KELVRO_GENERIC_AFFINE_MEMBERS(8)
KELVRO_GENERIC_AFFINE_MEMBERS(16)
KELVRO_GENERIC_AFFINE_MEMBERS(32)
KELVRO_GENERIC_AFFINE_MEMBERS(64)
#undef KELVRO_GENERIC_AFFINE_MEMBERS

}  // namespace kelvro::backend_generic
