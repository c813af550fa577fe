// The named per-width members of the linear-gap kernel templates.
#include "backend_generic/linear_kernels.hpp"

#include "core/backend.hpp"

namespace kelvro::backend_generic {

// Only the cell type is spelled out; the token type is deduced from the pointers, unsigned at the
// same width. No checkpoint is passed, so a pass runs to its end without reaching one. Cell sums
// wrap silently, so the caller must choose a width that holds every cell, borders included: at 8
// bits with gap -2, the global top row at j = 65 would be -130 and is stored as 126.
#define KELVRO_GENERIC_LINEAR_DEFINE(bits)                                                     \
    std::int64_t sw_linear_score_generic_i##bits(                                              \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,   \
        std::size_t n, std::int##bits##_t match, std::int##bits##_t mismatch,                 \
        std::int##bits##_t gap) {                                                              \
        return local_linear_kernel<std::int##bits##_t>(query, m, target, n, match, mismatch,   \
                                                       gap);                                   \
    }                                                                                          \
    std::int64_t nw_linear_score_generic_i##bits(                                              \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,   \
        std::size_t n, std::int##bits##_t match, std::int##bits##_t mismatch,                 \
        std::int##bits##_t gap) {                                                              \
        return global_linear_kernel<std::int##bits##_t>(query, m, target, n, match, mismatch,  \
                                                        gap);                                  \
    }
// The argument is pasted into function and type names, so it must be a bare literal with matching
// std::int and std::uint types.
KELVRO_GENERIC_LINEAR_DEFINE(8)
KELVRO_GENERIC_LINEAR_DEFINE(16)
KELVRO_GENERIC_LINEAR_DEFINE(32)
KELVRO_GENERIC_LINEAR_DEFINE(64)
#undef KELVRO_GENERIC_LINEAR_DEFINE

}  // namespace kelvro::backend_generic
