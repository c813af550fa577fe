// Code units of one width (1, 2 or 4 bytes) compared with one value, 16 at
// a time in 128-bit registers: the value splatted to every lane, then the
// equal lanes as 16 bits.  SSE4.1 only (_varnel).
#pragma once

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvro::metrics {

// The r bytes at p (0 < r < 16) in the low bytes of a register, the rest
// zero: read as two overlapping loads of 8, 4 or 1 bytes, none past p + r.
// A copy into a zeroed buffer and one load of it would wait for the copy's
// stores, which cannot be forwarded to the load.
inline __m128i load_low_bytes(const std::uint8_t* p, std::size_t r) {
    std::uint64_t lo, hi = 0;
    if (r >= 8) {
        std::memcpy(&lo, p, 8);
        if (r > 8) {
            std::memcpy(&hi, p + r - 8, 8);
            hi >>= 8 * (16 - r);
        }
    } else if (r >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + r - 4, 4);
        lo = a | (std::uint64_t(b) << (8 * (r - 4)));
    } else {
        lo = p[0] | (std::uint64_t(p[r / 2]) << (8 * (r / 2))) |
             (std::uint64_t(p[r - 1]) << (8 * (r - 1)));
    }
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// The `bytes` bytes at p in registers x[0 .. count) of 16 bytes each, the
// bytes past them zero (bytes <= 16 * count); nothing past p + bytes is
// read.
inline void load_bytes_zeroed(const void* p, std::size_t bytes, __m128i* x, int count) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (int v = 0; v < count; ++v) {
        const std::size_t at = 16 * static_cast<std::size_t>(v);
        if (at + 16 <= bytes)
            x[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        else if (at < bytes)
            x[v] = load_low_bytes(b + at, bytes - at);
        else
            x[v] = _mm_setzero_si128();
    }
}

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
