// SSE4.1 lane operations of the Farrar kernels, one specialisation per
// signed lane type.  Only the _varnel build includes this header.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kelvro::backend_varnel::detail {

using V = __m128i;

template <class T>
struct LaneOps;

// Operations that do not depend on the lane type.
template <class T>
struct LaneCommon {
    static constexpr std::size_t lanes = 16 / sizeof(T);
    static constexpr T lane_min = std::numeric_limits<T>::min();
    static V zero() { return _mm_setzero_si128(); }
    static V load(const T* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
    static void store(T* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
    // Lane k + 1 takes lane k; lane 0 becomes 0.
    static V shift_up(V v) { return _mm_slli_si128(v, sizeof(T)); }
    // Lane k + s takes lane k; the s lowest lanes become 0.
    template <int S>
    static V shift_up_by(V v) {
        return _mm_slli_si128(v, S * static_cast<int>(sizeof(T)));
    }
    // A vector holding `x` in lane 0 and 0 elsewhere.
    static V lane0(T x) {
        if constexpr (sizeof(T) == 8) {
            return _mm_cvtsi64_si128(static_cast<long long>(x));
        } else {
            using U = std::make_unsigned_t<T>;
            return _mm_cvtsi32_si128(static_cast<int>(static_cast<U>(x)));
        }
    }
    static bool any(V mask) { return _mm_movemask_epi8(mask) != 0; }
    // Mask of the lanes below `count`: 16 bytes of a table of 16 set bytes
    // followed by 16 clear ones, starting count lanes before the clear half.
    static V first_lanes(std::size_t count) {
        alignas(32) static constexpr unsigned char table[32] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const std::size_t n = count < lanes ? count : lanes;
        return _mm_loadu_si128(reinterpret_cast<const V*>(table + 16 - n * sizeof(T)));
    }
    static T horizontal_max(V v) {
        alignas(16) T tmp[lanes];
        _mm_store_si128(reinterpret_cast<V*>(tmp), v);
        T best = tmp[0];
        for (std::size_t k = 1; k < lanes; ++k)
            if (tmp[k] > best) best = tmp[k];
        return best;
    }
};

template <>
struct LaneOps<std::int8_t> : LaneCommon<std::int8_t> {
    static V set1(std::int8_t x) { return _mm_set1_epi8(x); }
    static V add(V a, V b) { return _mm_add_epi8(a, b); }
    static V adds(V a, V b) { return _mm_adds_epi8(a, b); }
    static V max(V a, V b) { return _mm_max_epi8(a, b); }
    static V min(V a, V b) { return _mm_min_epi8(a, b); }
    static V gt(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    static V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    // max(a - b, 0) for lanes read as unsigned (a >= 0, b a magnitude).
    static V subs_unsigned(V a, V b) { return _mm_subs_epu8(a, b); }
};

template <>
struct LaneOps<std::int16_t> : LaneCommon<std::int16_t> {
    static V set1(std::int16_t x) { return _mm_set1_epi16(x); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V adds(V a, V b) { return _mm_adds_epi16(a, b); }
    static V max(V a, V b) { return _mm_max_epi16(a, b); }
    static V min(V a, V b) { return _mm_min_epi16(a, b); }
    static V gt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V eq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V subs_unsigned(V a, V b) { return _mm_subs_epu16(a, b); }
};

template <>
struct LaneOps<std::int32_t> : LaneCommon<std::int32_t> {
    static V set1(std::int32_t x) { return _mm_set1_epi32(x); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    // Saturating at the lane minimum only (the closed-form carry adds a
    // non-positive constant to a non-negative value, which cannot overflow).
    static V adds(V a, V b) { return _mm_add_epi32(a, b); }
    static V max(V a, V b) { return _mm_max_epi32(a, b); }
    static V min(V a, V b) { return _mm_min_epi32(a, b); }
    static V gt(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V eq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
};

// No signed 64-bit compare or maximum below SSE4.2: the compare is built
// from 32-bit compares and a 64-bit subtraction.
template <>
struct LaneOps<std::int64_t> : LaneCommon<std::int64_t> {
    static V set1(std::int64_t x) { return _mm_set1_epi64x(x); }
    static V add(V a, V b) { return _mm_add_epi64(a, b); }
    static V adds(V a, V b) { return _mm_add_epi64(a, b); }
    static V gt(V a, V b) {
        // High dwords decide unless equal; then the borrow of b - a does.
        V r = _mm_and_si128(_mm_cmpeq_epi32(a, b), _mm_sub_epi64(b, a));
        r = _mm_or_si128(r, _mm_cmpgt_epi32(a, b));
        return _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 3, 1, 1));
    }
    static V max(V a, V b) { return _mm_blendv_epi8(b, a, gt(a, b)); }
    static V eq(V a, V b) { return _mm_cmpeq_epi64(a, b); }
};

// 64-bit lanes whose values are known to stay within +-2^61: the sign of a
// plain difference decides, two instructions instead of seven.  Callers
// check the magnitude before they choose these operations.
struct SmallLaneOps64 : LaneOps<std::int64_t> {
    static V gt(V a, V b) {
        return _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi64(b, a), 31), _MM_SHUFFLE(3, 3, 1, 1));
    }
    static V max(V a, V b) {
        return _mm_castpd_si128(_mm_blendv_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b),
                                              _mm_castsi128_pd(_mm_sub_epi64(a, b))));
    }
};

// The lane-operations family as one class, the template argument of the
// prepared scorers.
struct SimdOps {
    template <class T>
    using Lane = LaneOps<T>;
};

}  // namespace kelvro::backend_varnel::detail

#endif  // KELVRO_VARNEL
