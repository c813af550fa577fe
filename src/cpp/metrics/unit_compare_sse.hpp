// Code units of one width (1, 2 or 4 bytes) compared with one value, 16 at
// a time in 128-bit registers: the value splatted to every lane, then the
// equal lanes as 16 bits.  SSE4.1 only (_varnel).
#pragma once

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <cstdint>

namespace kelvro::metrics {

// v in every lane of units of A.
template <class A>
inline __m128i splat_unit(A v) {
    if constexpr (sizeof(A) == 1) return _mm_set1_epi8(static_cast<char>(v));
    else if constexpr (sizeof(A) == 2) return _mm_set1_epi16(static_cast<short>(v));
    else return _mm_set1_epi32(static_cast<int>(v));
}

// Bit u set where unit u of the 16 units of A in x[0 .. sizeof(A)) equals
// the splatted v.
template <class A>
inline std::uint32_t equal_units16(const __m128i* x, __m128i v) {
    static_assert(sizeof(A) == 1 || sizeof(A) == 2 || sizeof(A) == 4);
    __m128i eq;
    if constexpr (sizeof(A) == 1) {
        eq = _mm_cmpeq_epi8(x[0], v);
    } else if constexpr (sizeof(A) == 2) {
        eq = _mm_packs_epi16(_mm_cmpeq_epi16(x[0], v), _mm_cmpeq_epi16(x[1], v));
    } else {
        eq = _mm_packs_epi16(_mm_packs_epi32(_mm_cmpeq_epi32(x[0], v), _mm_cmpeq_epi32(x[1], v)),
                             _mm_packs_epi32(_mm_cmpeq_epi32(x[2], v), _mm_cmpeq_epi32(x[3], v)));
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(eq));
}

}  // namespace kelvro::metrics

#endif
