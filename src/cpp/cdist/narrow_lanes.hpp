// Lanes of 8, 16, 32 or 64 bits in one 128-bit register, one short query
// per lane: the operations the multi-query kernels need, written once per
// lane width.  _varnel only.
#pragma once

#include "core/backend.hpp"

#if !defined(KELVRO_VARNEL)
#error "narrow_lanes.hpp is SSE4.1 code: include it in _varnel translation units only"
#endif

#include <smmintrin.h>

#include <cstdint>
#include <type_traits>

namespace kelvro::cdist_lanes {

template <class T>
struct NarrowLanes {
    static_assert(std::is_unsigned_v<T> && sizeof(T) <= 8);
    using V = __m128i;
    using Lane = T;
    using Signed = std::make_signed_t<T>;
    static constexpr int kLanes = 16 / static_cast<int>(sizeof(T));
    static constexpr int kBits = 8 * static_cast<int>(sizeof(T));

    static V zero() { return _mm_setzero_si128(); }
    static V ones() { return _mm_set1_epi32(-1); }
    static V load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, V v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
    static V band(V a, V b) { return _mm_and_si128(a, b); }
    static V bor(V a, V b) { return _mm_or_si128(a, b); }
    static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
    static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b

    static V splat(T v) {
        if constexpr (sizeof(T) == 1) return _mm_set1_epi8(static_cast<char>(v));
        else if constexpr (sizeof(T) == 2) return _mm_set1_epi16(static_cast<short>(v));
        else if constexpr (sizeof(T) == 4) return _mm_set1_epi32(static_cast<int>(v));
        else return _mm_set1_epi64x(static_cast<long long>(v));
    }
    static V add(V a, V b) {
        if constexpr (sizeof(T) == 1) return _mm_add_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm_add_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm_add_epi32(a, b);
        else return _mm_add_epi64(a, b);
    }
    static V sub(V a, V b) {
        if constexpr (sizeof(T) == 1) return _mm_sub_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm_sub_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm_sub_epi32(a, b);
        else return _mm_sub_epi64(a, b);
    }
    // Each lane shifted left by one bit (the top bit drops out).
    static V shl1(V a) {
        if constexpr (sizeof(T) == 1) return _mm_add_epi8(a, a);
        else if constexpr (sizeof(T) == 2) return _mm_slli_epi16(a, 1);
        else if constexpr (sizeof(T) == 4) return _mm_slli_epi32(a, 1);
        else return _mm_slli_epi64(a, 1);
    }
    // All ones in the lanes where a == b.
    static V equal(V a, V b) {
        if constexpr (sizeof(T) == 1) return _mm_cmpeq_epi8(a, b);
        else if constexpr (sizeof(T) == 2) return _mm_cmpeq_epi16(a, b);
        else if constexpr (sizeof(T) == 4) return _mm_cmpeq_epi32(a, b);
        else return _mm_cmpeq_epi64(a, b);
    }
    // The lowest set bit of each lane (0 for an empty lane).
    static V lowest_bit(V a) { return band(a, sub(zero(), a)); }

    // All ones in the lanes whose signed value is above 0.  Lane values
    // stay within +-2^31 where this is used, so the 64-bit member can test
    // the low half and spread the answer over the lane.
    static V positive(V a) {
        if constexpr (sizeof(T) == 1) return _mm_cmpgt_epi8(a, zero());
        else if constexpr (sizeof(T) == 2) return _mm_cmpgt_epi16(a, zero());
        else if constexpr (sizeof(T) == 4) return _mm_cmpgt_epi32(a, zero());
        else return _mm_shuffle_epi32(_mm_cmpgt_epi32(a, zero()), _MM_SHUFFLE(2, 2, 0, 0));
    }
    // a - 1 per lane, never wrapping below the lane's signed minimum in the
    // narrow members (the wide ones start far from it).
    static V decrement(V a) {
        if constexpr (sizeof(T) == 1) return _mm_subs_epi8(a, _mm_set1_epi8(1));
        else if constexpr (sizeof(T) == 2) return _mm_subs_epi16(a, _mm_set1_epi16(1));
        else return sub(a, splat(1));
    }

    // The number of set bits of each lane, by nibble look-up.
    static V popcount(V a) {
        const V table = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
        const V nibble = _mm_set1_epi8(0x0f);
        const V lo = _mm_shuffle_epi8(table, band(a, nibble));
        const V hi = _mm_shuffle_epi8(table, band(_mm_srli_epi16(a, 4), nibble));
        const V bytes = _mm_add_epi8(lo, hi);
        if constexpr (sizeof(T) == 1) return bytes;
        else if constexpr (sizeof(T) == 2) return _mm_maddubs_epi16(bytes, _mm_set1_epi8(1));
        else if constexpr (sizeof(T) == 4)
            return _mm_madd_epi16(_mm_maddubs_epi16(bytes, _mm_set1_epi8(1)), _mm_set1_epi16(1));
        else return _mm_sad_epu8(bytes, zero());
    }

    // The low `n` bits set (n <= kBits).
    static T low_bits(std::uint64_t n) {
        return n >= static_cast<std::uint64_t>(kBits) ? static_cast<T>(~T(0))
                                                      : static_cast<T>((T(1) << n) - 1);
    }
};

}  // namespace kelvro::cdist_lanes
