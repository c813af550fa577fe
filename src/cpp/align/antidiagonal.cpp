// The per-width members of the anti-diagonal kernels.
#include "align/antidiagonal.hpp"

#if defined(KELVRO_VARNEL)

#include "align/antidiagonal_kernel.hpp"

namespace kelvro {

#define KELVRO_ANTIDIAG_MEMBERS(bits)                                                          \
    std::int64_t sw_antidiag_score_i##bits(const std::uint##bits##_t* query, std::size_t m,    \
                                           const std::uint##bits##_t* target, std::size_t n,   \
                                           std::int##bits##_t match, std::int##bits##_t mismatch, \
                                           std::int##bits##_t gap) {                           \
        return antidiag::score<std::int##bits##_t, false>(query, m, target, n, match, mismatch, \
                                                          gap);                                \
    }                                                                                          \
    std::int64_t nw_antidiag_score_i##bits(const std::uint##bits##_t* query, std::size_t m,    \
                                           const std::uint##bits##_t* target, std::size_t n,   \
                                           std::int##bits##_t match, std::int##bits##_t mismatch, \
                                           std::int##bits##_t gap) {                           \
        return antidiag::score<std::int##bits##_t, true>(query, m, target, n, match, mismatch, \
                                                         gap);                                 \
    }

KELVRO_ANTIDIAG_MEMBERS(8)
KELVRO_ANTIDIAG_MEMBERS(16)
KELVRO_ANTIDIAG_MEMBERS(32)
KELVRO_ANTIDIAG_MEMBERS(64)

#undef KELVRO_ANTIDIAG_MEMBERS

}  // namespace kelvro

#endif  // KELVRO_VARNEL
