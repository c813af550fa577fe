// The byte kernel and the token-width cells of the unrestricted
// Damerau-Levenshtein distance.
#include "metrics/damerau_unrestricted_kernels.hpp"

#include "metrics/damerau_unrestricted.hpp"

namespace kelvro::damerau {

std::uint64_t true_damerau_levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                             const std::uint8_t* target, std::uint64_t n) {
    return trimmed_distance(query, m, target, n);
}

namespace {

template <class T>
std::uint64_t cell(const std::vector<T>& query, const std::vector<T>& target) {
    return trimmed_distance(query.data(), query.size(), target.data(), target.size());
}

}  // namespace

std::uint64_t true_damerau_levenshtein_distance_u8(const std::vector<std::uint8_t>& query,
                                                   const std::vector<std::uint8_t>& target) {
    return cell(query, target);
}
std::uint64_t true_damerau_levenshtein_distance_u16(const std::vector<std::uint16_t>& query,
                                                    const std::vector<std::uint16_t>& target) {
    return cell(query, target);
}
std::uint64_t true_damerau_levenshtein_distance_u32(const std::vector<std::uint32_t>& query,
                                                    const std::vector<std::uint32_t>& target) {
    return cell(query, target);
}
std::uint64_t true_damerau_levenshtein_distance_u64(const std::vector<std::uint64_t>& query,
                                                    const std::vector<std::uint64_t>& target) {
    return cell(query, target);
}

}  // namespace kelvro::damerau
