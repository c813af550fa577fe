// Anti-diagonal vector kernels for linear gap scores (used when the gap score
// is positive): best local and global scores of two token sequences.  The
// lane type must hold every cell of the matrix (the caller chooses it from
// the score bound); tokens are its unsigned twin.  `_varnel` only.
#pragma once

#include "core/backend.hpp"
#include "core/checkpoint.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelvro {

#if defined(KELVRO_VARNEL)

// Best local (Global = false) or global (Global = true) score; instances for
// std::int8_t, std::int16_t, std::int32_t and std::int64_t lanes.  A long
// pair reaches the checkpoint (when given) every piece of diagonals.
template <class Lane, bool Global>
std::int64_t antidiag_score(const std::make_unsigned_t<Lane>* query, std::size_t m,
                            const std::make_unsigned_t<Lane>* target, std::size_t n, Lane match,
                            Lane mismatch, Lane gap, Checkpoint* checkpoint);

#endif  // KELVRO_VARNEL

}  // namespace kelvro
