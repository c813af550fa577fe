// The scorer ids of the many-to-many engines, the two id sets, and the
// resolution of a `scorer` argument to an id.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

namespace kelvro {

namespace nb = nanobind;

// The scorer ids that callers pass as signed 32-bit integers (the ids of the
// package's Scorer enumeration).  Engines keep the id as an int32 (any
// value can arrive through _register_scorer) and read it as a Scorer to
// compare it with these.
enum class Scorer : std::int32_t {
    levenshtein = 0,
    levenshtein_normalized = 1,
    damerau_levenshtein = 2,  // optimal string alignment
    damerau_levenshtein_normalized = 3,
    hamming = 4,
    hamming_normalized = 5,
    jaro = 6,
    jaro_winkler = 7,
    indel = 8,
    indel_normalized = 9,
    true_damerau_levenshtein = 10,  // unrestricted transpositions
    true_damerau_levenshtein_normalized = 11,
};

inline constexpr std::uint32_t kScorerCount = 12;

constexpr std::uint32_t scorer_bit(Scorer s) { return 1u << static_cast<std::uint32_t>(s); }

// Distance ids give integer results; the others similarities in [0, 1].
inline constexpr std::uint32_t kDistanceScorerMask =
    scorer_bit(Scorer::levenshtein) | scorer_bit(Scorer::damerau_levenshtein) |
    scorer_bit(Scorer::hamming) | scorer_bit(Scorer::indel) |
    scorer_bit(Scorer::true_damerau_levenshtein);
inline constexpr std::uint32_t kSimilarityScorerMask =
    ((1u << kScorerCount) - 1) & ~kDistanceScorerMask;
static_assert(kDistanceScorerMask == 0x515 && kSimilarityScorerMask == 0xAEA);

// An id read as a Scorer (any int32 value, named or not).
constexpr Scorer as_scorer(std::int32_t id) { return static_cast<Scorer>(id); }

// Whether `id` is one of the twelve ids.
inline bool is_scorer(std::int32_t id) { return static_cast<std::uint32_t>(id) < kScorerCount; }

// Negative ids and ids past the last are neither distance nor similarity.
inline bool is_distance_scorer(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return u < kScorerCount && ((kDistanceScorerMask >> u) & 1u);
}
inline bool is_similarity_scorer(std::int32_t id) {
    const auto u = static_cast<std::uint32_t>(id);
    return u < kScorerCount && ((kSimilarityScorerMask >> u) & 1u);
}

// An int (or subclass) is converted to a signed 32-bit id (RuntimeError
// "std::bad_cast" out of range); any other object is looked up by identity
// among the registered scorer functions; ValueError `message` otherwise.
std::int32_t resolve_scorer(nb::handle scorer, const char* message);

}  // namespace kelvro
