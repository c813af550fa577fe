// The hash of every table keyed by caller values (code points, token values,
// ints, the hashes of str items).  A caller can choose such keys freely, so a
// fixed hash would let it pick keys that all land in one run of slots and
// make numbering them quadratic.  Every form here mixes in a seed drawn once
// per process when the module loads; tables take their slot from the high
// bits of the result (id_hash<...>(key, seed) >> (64 - table bits), or
// >> (32 - table bits) for the quick form of a 32-bit key).
//
// - The quick form: the key xor the seed, times the golden-ratio multiplier
//   (of the key's width: a 32-bit key takes 32-bit arithmetic, whose
//   multiplier fits in the instruction).  One multiplication, and a run of
//   consecutive keys (code points of one script, small ints) still spreads
//   evenly over the slots.  The input cannot aim at it the way it can at a
//   fixed multiplier, but some keys chosen for their bit pattern alone (a
//   field of bits taking all its values) crowd it whatever the seed.
// - The strong form: the key xor the seed, its high half folded into the
//   low, then two multiplications with a fold between, so that every bit of
//   the key and of the seed moves every high bit of the result.
//
// A table starts on the quick form and moves to the strong one as soon as an
// addition has to probe further than its limit of a run (kQuickRun for the
// one-word tables of short queries, SymbolIdTable::kLongRun for the id
// table, which also moves when the quick form spreads its keys clearly worse
// than a random hash); a lookup never probes further than the longest run an
// addition needed.  So no input makes a probe run longer than that limit on
// the quick form, and on the strong form runs stay as short as for random
// keys.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace kelvro {

// Random, drawn when the module is loaded.  Tables keep a copy of it next to
// their shift, so that their loops hold it in a register.
extern const std::uint64_t id_hash_seed;

// The longest probe run (in slots past a key's own) that the one-word table
// of a short query (ShortQueryMasks) accepts on the quick form.
inline constexpr std::size_t kQuickRun = 8;

template <bool kStrong>
inline std::uint64_t id_hash(std::uint64_t key, std::uint64_t seed) {
    std::uint64_t h = key ^ seed;
    if constexpr (kStrong) {
        h ^= h >> 32;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        return h * 0xC4CEB9FE1A85EC53ull;
    } else {
        return h * 0x9E3779B97F4A7C15ull;
    }
}

// The key of a value of n words (an int beyond 64 bits): the count, then
// each word, folded in through the strong form, so that every bit of every
// word and of the seed moves every bit of the key.  Equal values give equal
// keys; distinct ones collide as rarely as random 64-bit keys, whatever the
// caller knows of any other hash of them.
inline std::uint64_t id_hash_words(const std::uint64_t* words, std::size_t n,
                                   std::uint64_t seed) {
    std::uint64_t h = id_hash<true>(std::uint64_t(n), seed);
    for (std::size_t i = 0; i < n; ++i) h = id_hash<true>(h ^ words[i], seed) + words[i];
    return id_hash<true>(h, seed);
}

// The key of an exact int by its value, through the strong form like
// id_hash_words: over its 30-bit digits, read where the int keeps them,
// where the build has such digits (before 3.14), else over its two's
// complement bytes, little-endian, sign-extended to whole words (as many as
// the value's own width needs), read through the C API.  Equal values give
// equal keys either way.  Runs no Python code.
std::uint64_t id_hash_int(PyObject* exact_int, std::uint64_t seed);

// The forms of a 32-bit key: the quick one in 32-bit arithmetic, the strong
// one as for any key.
template <bool kStrong>
inline auto id_hash(std::uint32_t key, std::uint64_t seed) {
    if constexpr (kStrong)
        return id_hash<true>(std::uint64_t(key), seed);
    else
        return static_cast<std::uint32_t>((key ^ static_cast<std::uint32_t>(seed)) * 0x9E3779B1u);
}

}  // namespace kelvro
