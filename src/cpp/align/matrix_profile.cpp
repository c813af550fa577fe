/*
 * Takes a matrix's smallest entry, the padding value of striped profiles, from matrix_stats, or 0
 * for stride 0.
 */
#include "align/matrix_profile.hpp"

#if defined(KELVRO_VARNEL)

#include "align/matrix_inputs.hpp"

namespace kelvro {

std::int8_t matrix_fill_value(const std::int8_t* matrix, std::uint64_t stride) {
    if (stride == 0) return 0;
    return matrix_stats(reinterpret_cast<const std::uint8_t*>(matrix), stride * stride).smallest;
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
