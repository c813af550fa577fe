// 128-bit lane operations of the anti-diagonal kernels, one specialisation
// per signed lane type.  SSE4.1 only; included by `_varnel` code alone.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

namespace kelvro::antidiag {

template <class Lane>
struct Lanes;

template <>
struct Lanes<std::int8_t> {
    using Token = std::uint8_t;
    static constexpr std::size_t count = 16;
    static __m128i splat(std::int8_t v) { return _mm_set1_epi8(v); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epi8(a, b); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
};

template <>
struct Lanes<std::int16_t> {
    using Token = std::uint16_t;
    static constexpr std::size_t count = 8;
    static __m128i splat(std::int16_t v) { return _mm_set1_epi16(v); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
};

template <>
struct Lanes<std::int32_t> {
    using Token = std::uint32_t;
    static constexpr std::size_t count = 4;
    static __m128i splat(std::int32_t v) { return _mm_set1_epi32(v); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epi32(a, b); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
};

template <>
struct Lanes<std::int64_t> {
    using Token = std::uint64_t;
    static constexpr std::size_t count = 2;
    static __m128i splat(std::int64_t v) { return _mm_set1_epi64x(v); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi64(a, b); }
    // Signed a > b without pcmpgtq: when the signs differ the answer is the
    // sign of b & ~a, otherwise b - a cannot overflow and its sign answers.
    static __m128i greater(__m128i a, __m128i b) {
        __m128i differ_sign = _mm_andnot_si128(a, b);
        __m128i same_sign = _mm_andnot_si128(_mm_xor_si128(a, b), _mm_sub_epi64(b, a));
        __m128i sign = _mm_or_si128(differ_sign, same_sign);
        // Spread each lane's sign bit over the whole lane.
        return _mm_shuffle_epi32(_mm_srai_epi32(sign, 31), _MM_SHUFFLE(3, 3, 1, 1));
    }
    static __m128i max(__m128i a, __m128i b) { return _mm_blendv_epi8(b, a, greater(a, b)); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi64(a, b); }
};

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// All ones over the first `bytes` bytes (0..16), zero after them.
inline __m128i leading_bytes_mask(std::size_t bytes) {
    alignas(16) static constexpr std::uint8_t table[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    return load(table + 16 - bytes);
}

}  // namespace kelvro::antidiag

#endif  // KELVRO_VARNEL
