// The named per-width members of the affine-gap score kernels: the one
// affine recurrence over 64-bit cells and match/mismatch rows of tokens.
#include "backend_generic/affine_kernels.hpp"

#include "core/backend.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro::backend_generic {

#define KELVRO_GENERIC_AFFINE_DEFINE(bits)                                                      \
    std::int64_t sw_affine_scalar_score_generic_u##bits(                                        \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,    \
        std::size_t n, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,       \
        std::int64_t gap_extend) {                                                              \
        return affine_dp::score_rows<true>(m, n, gap_open, gap_extend,                          \
                                           token_rows(query, target, match, mismatch));         \
    }                                                                                           \
    std::int64_t global_affine_score_scalar_generic_u##bits(                                    \
        const std::uint##bits##_t* query, std::size_t m, const std::uint##bits##_t* target,    \
        std::size_t n, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,       \
        std::int64_t gap_extend) {                                                              \
        return affine_dp::score_rows<false>(m, n, gap_open, gap_extend,                         \
                                            token_rows(query, target, match, mismatch));        \
    }
KELVRO_GENERIC_AFFINE_DEFINE(8)
KELVRO_GENERIC_AFFINE_DEFINE(16)
KELVRO_GENERIC_AFFINE_DEFINE(32)
KELVRO_GENERIC_AFFINE_DEFINE(64)
#undef KELVRO_GENERIC_AFFINE_DEFINE

}  // namespace kelvro::backend_generic
