// The instances of the anti-diagonal kernels, one per lane type and mode.
#include "align/antidiagonal.hpp"

#if defined(KELVRO_VARNEL)

#include "align/antidiagonal_kernel.hpp"

namespace kelvro {

// Gives the anti-diagonal kernel its linkable entry points, so callers include only the small
// declaring header and the kernel template is compiled here. The wrapper passes its arguments
// through unchanged, and the instances below fix which lane types and modes exist.
template <class Lane, bool Global>
std::int64_t antidiag_score(const std::make_unsigned_t<Lane>* query, std::size_t m,
                            const std::make_unsigned_t<Lane>* target, std::size_t n, Lane match,
                            Lane mismatch, Lane gap, Checkpoint* checkpoint) {
    return antidiag::score<Lane, Global>(query, m, target, n, match, mismatch, gap, checkpoint);
}

// Emits the local (false) and global (true) instance for one lane type; std::int8_t, for example,
// gives two functions reading std::uint8_t tokens.
#define KELVRO_ANTIDIAG_INSTANCES(Lane)                                                        \
    template std::int64_t antidiag_score<Lane, false>(                                         \
        const std::make_unsigned_t<Lane>*, std::size_t, const std::make_unsigned_t<Lane>*,    \
        std::size_t, Lane, Lane, Lane, Checkpoint*);                                           \
    template std::int64_t antidiag_score<Lane, true>(                                          \
        const std::make_unsigned_t<Lane>*, std::size_t, const std::make_unsigned_t<Lane>*,    \
        std::size_t, Lane, Lane, Lane, Checkpoint*);
// The header only declares the template, so a lane type missing from this list would compile at
// its call site and fail at link time.
KELVRO_ANTIDIAG_INSTANCES(std::int8_t)
KELVRO_ANTIDIAG_INSTANCES(std::int16_t)
KELVRO_ANTIDIAG_INSTANCES(std::int32_t)
KELVRO_ANTIDIAG_INSTANCES(std::int64_t)
#undef KELVRO_ANTIDIAG_INSTANCES

}  // namespace kelvro

#endif  // KELVRO_VARNEL
