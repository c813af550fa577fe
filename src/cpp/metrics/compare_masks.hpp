// The one-word table of a very short query (1..32 code units) found by
// comparison: a target unit is compared with every query unit at once in
// 128-bit registers, so the table costs one load of the query to build and
// no hashing or zeroing, which is what a pair of a few symbols pays most
// for.  SSE4.1 only (_varnel).
#pragma once

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "metrics/unit_compare_sse.hpp"

namespace kelvro::metrics {

template <class T>
class CompareQueryMasks {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);

public:
    static constexpr bool kOneWord = true;
    static constexpr std::uint64_t kMaxQuery = 32;

    // query holds m units, 1 <= m <= kMaxQuery.
    CompareQueryMasks(const T* query, std::uint64_t m)
        : valid_(static_cast<std::uint32_t>((std::uint64_t(1) << m) - 1)), both_(m > 16) {
        // Lanes past the query are zero; their bits are masked off.
        T units[kMaxQuery] = {};
        std::memcpy(units, query, static_cast<std::size_t>(m) * sizeof(T));
        for (int v = 0; v < 2 * kPerHalf; ++v)
            q_[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units) + v);
    }
    CompareQueryMasks(const CompareQueryMasks&) = delete;
    CompareQueryMasks& operator=(const CompareQueryMasks&) = delete;

    // The positions of c in the query (0 when it holds none).
    template <class C>
    std::uint64_t word(C c) const {
        if (static_cast<std::uint64_t>(c) > std::numeric_limits<T>::max()) return 0;
        const __m128i k = splat_unit(static_cast<T>(c));
        std::uint32_t bits = equal_units16<T>(q_, k);
        if (both_) bits |= equal_units16<T>(q_ + kPerHalf, k) << 16;
        return bits & valid_;
    }

private:
    // Vectors per 16 units.
    static constexpr int kPerHalf = static_cast<int>(sizeof(T));

    __m128i q_[2 * kPerHalf];
    std::uint32_t valid_;
    bool both_;  // more than 16 units
};

}  // namespace kelvro::metrics

#endif
