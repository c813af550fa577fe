/*
 * Runs an affine traceback over raw tokens in two steps, fill_rows building the flags and path_of
 * walking them into a path. The template body lives here, so the instantiations at the end are
 * what other sources link against.
 */
#include "traceback/scalar_affine_traceback.hpp"

#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro {

template <bool Local, class Tok>
TracePath scalar_affine_traceback(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t open, std::int64_t extend, Checkpoint* checkpoint) {
    // The same Local value must go to both calls, as the walk has to stop by the rules the fill
    // used. Scores come from token_rows, match for equal tokens and mismatch otherwise.
    return affine_dp::path_of<Local>(
        affine_dp::fill_rows<Local>(m, n, open, extend, token_rows(query, target, match, mismatch),
                                    checkpoint),
        query, target);
}

// The parameter types must repeat the template's signature exactly; a new token type needs one
// line for each value of Local.
#define KELVRO_SCALAR_AFFINE_TRACEBACK(Local, Tok)                                             \
    template TracePath scalar_affine_traceback<Local, Tok>(                                    \
        const Tok*, std::size_t, const Tok*, std::size_t, std::int64_t, std::int64_t,          \
        std::int64_t, std::int64_t, Checkpoint*);
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint8_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint16_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint32_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint64_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint8_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint16_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint32_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint64_t)
#undef KELVRO_SCALAR_AFFINE_TRACEBACK

}  // namespace kelvro
