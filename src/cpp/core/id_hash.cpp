#include "core/id_hash.hpp"

#include <sys/random.h>

#include <chrono>

namespace kelvro {

namespace {

std::uint64_t draw_seed() {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
        return seed;
    // No entropy yet (very early boot): the clock and where this process
    // was loaded, which a caller cannot read either.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return id_hash<true>(now, reinterpret_cast<std::uintptr_t>(&seed) ^
                            reinterpret_cast<std::uintptr_t>(&draw_seed));
}

}  // namespace

const std::uint64_t id_hash_seed = draw_seed();

}  // namespace kelvro
