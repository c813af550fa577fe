// The hash of every table keyed by caller values (code points, token values,
// ints, the hashes of str items).  A caller can choose such keys freely, so a
// fixed hash would let it pick keys that all land in one run of slots and
// make numbering them quadratic.  Here the key is mixed with a seed drawn
// once per process when the module loads, then through two multiplications
// with a fold between them, so that every bit of the key and of the seed
// moves the high bits of the result.  Tables take their slot from those high
// bits (id_hash(key, seed) >> (64 - table bits)).
#pragma once

#include <cstdint>

namespace kelvro {

// Random, drawn when the module is loaded.  Tables keep a copy of it next to
// their shift, so that their loops hold it in a register.
extern const std::uint64_t id_hash_seed;

inline std::uint64_t id_hash(std::uint64_t key, std::uint64_t seed) {
    std::uint64_t h = (key ^ seed) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    return h * 0xC4CEB9FE1A85EC53ull;
}

}  // namespace kelvro
