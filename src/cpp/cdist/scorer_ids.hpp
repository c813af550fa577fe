// The scorer ids of the many-to-many engines, the two id sets, and the
// resolution of a `scorer` argument to an id.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

namespace kelvro {

namespace nb = nanobind;

inline constexpr std::uint32_t kDistanceScorerMask = 0x515;
inline constexpr std::uint32_t kSimilarityScorerMask = 0xAEA;

inline bool is_distance_scorer(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return u <= 10 && ((kDistanceScorerMask >> u) & 1u);
}
inline bool is_similarity_scorer(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return u <= 11 && ((kSimilarityScorerMask >> u) & 1u);
}

// An int (or subclass) is converted to a signed 32-bit id (RuntimeError
// "std::bad_cast" out of range); any other object is looked up by identity
// among the registered scorer functions; ValueError `message` otherwise.
std::int32_t resolve_scorer(nb::handle scorer, const char* message);

}  // namespace kelvro
