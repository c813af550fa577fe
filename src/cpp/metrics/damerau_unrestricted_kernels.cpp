// The byte kernel of the unrestricted Damerau-Levenshtein distance.
#include "metrics/damerau_unrestricted_kernels.hpp"

#include "metrics/damerau_unrestricted.hpp"

namespace kelvro::damerau {

std::uint64_t true_damerau_levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                             const std::uint8_t* target, std::uint64_t n) {
    return trimmed_distance(query, m, target, n);
}

}  // namespace kelvro::damerau
