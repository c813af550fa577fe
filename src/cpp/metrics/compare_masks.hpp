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
        __m128i k;
        if constexpr (sizeof(T) == 1)
            k = _mm_set1_epi8(static_cast<char>(c));
        else if constexpr (sizeof(T) == 2)
            k = _mm_set1_epi16(static_cast<short>(c));
        else
            k = _mm_set1_epi32(static_cast<int>(c));
        std::uint32_t bits = half(q_, k);
        if (both_) bits |= half(q_ + kPerHalf, k) << 16;
        return bits & valid_;
    }

private:
    // Vectors per 16 units.
    static constexpr int kPerHalf = static_cast<int>(sizeof(T));

    // The 16 bits of the units of q[0..kPerHalf) equal to k.
    static std::uint32_t half(const __m128i* q, __m128i k) {
        __m128i eq;
        if constexpr (sizeof(T) == 1) {
            eq = _mm_cmpeq_epi8(q[0], k);
        } else if constexpr (sizeof(T) == 2) {
            eq = _mm_packs_epi16(_mm_cmpeq_epi16(q[0], k), _mm_cmpeq_epi16(q[1], k));
        } else {
            eq = _mm_packs_epi16(
                _mm_packs_epi32(_mm_cmpeq_epi32(q[0], k), _mm_cmpeq_epi32(q[1], k)),
                _mm_packs_epi32(_mm_cmpeq_epi32(q[2], k), _mm_cmpeq_epi32(q[3], k)));
        }
        return static_cast<std::uint32_t>(_mm_movemask_epi8(eq));
    }

    __m128i q_[2 * kPerHalf];
    std::uint32_t valid_;
    bool both_;  // more than 16 units
};

}  // namespace kelvro::metrics

#endif
