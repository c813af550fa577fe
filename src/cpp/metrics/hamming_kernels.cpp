// Counting differing positions: 128-bit compares in _varnel (code units of
// two widths compared at the wider one), one element at a time in
// _generic.

#include "core/backend.hpp"
#include "metrics/hamming.hpp"

#if defined(KELVRO_VARNEL)
#include <smmintrin.h>
#endif

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace kelvro::hamming {

namespace {

#if defined(KELVRO_VARNEL)
template <class T>
inline __m128i equal_lanes(__m128i a, __m128i b) {
    if constexpr (sizeof(T) == 1) return _mm_cmpeq_epi8(a, b);
    else if constexpr (sizeof(T) == 2) return _mm_cmpeq_epi16(a, b);
    else if constexpr (sizeof(T) == 4) return _mm_cmpeq_epi32(a, b);
    else return _mm_cmpeq_epi64(a, b);
}

// 16 / sizeof(W) elements of p as lanes of W (zero-extended), reading only
// those elements.
template <class W, class T>
inline __m128i load_as(const T* p) {
    if constexpr (sizeof(T) == sizeof(W)) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (sizeof(T) == 1 && sizeof(W) == 4) {
        std::int32_t four;
        std::memcpy(&four, p, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    } else {
        static_assert(2 * sizeof(T) == sizeof(W));
        const __m128i half = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if constexpr (sizeof(T) == 1) return _mm_cvtepu8_epi16(half);
        else return _mm_cvtepu16_epi32(half);
    }
}
#endif

template <class A, class B>
std::uint64_t differences(const A* a, const B* b, std::uint64_t n) {
    std::uint64_t i = 0;
#if defined(KELVRO_VARNEL)
    // Lanes as wide as the wider element.  Every byte of an equal lane is
    // 0xFF: subtracting the compare counts equal bytes per byte position
    // (flushed before it can wrap).
    using W = std::conditional_t<(sizeof(A) > sizeof(B)), A, B>;
    constexpr std::uint64_t per = 16 / sizeof(W);
    const auto equal = [&](std::uint64_t at) {
        return equal_lanes<W>(load_as<W>(a + at), load_as<W>(b + at));
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    // Chunks of at most 252 steps, four at a time (a sum of four compares
    // is -4 .. 0 per byte), each flushed before its byte counters can wrap.
    // Sides longer than the first-level cache are fetched a kilobyte ahead
    // (never past their ends), which their two streams do not get from the
    // hardware soon enough.
    const auto chunks = [&](auto fetch) {
        constexpr std::uint64_t ahead = 1024 / sizeof(W);
        while (n - i >= per) {
            const std::uint64_t steps = (n - i) / per < 252 ? (n - i) / per : 252;
            const std::uint64_t end = i + steps * per;
            __m128i acc = zero;
            for (; i + 4 * per <= end; i += 4 * per) {
                if constexpr (decltype(fetch)::value) {
                    const std::uint64_t at = i + ahead < n ? i + ahead : n - 1;
                    _mm_prefetch(reinterpret_cast<const char*>(a + at), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(b + at), _MM_HINT_T0);
                }
                const __m128i e01 = _mm_add_epi8(equal(i), equal(i + per));
                const __m128i e23 = _mm_add_epi8(equal(i + 2 * per), equal(i + 3 * per));
                acc = _mm_sub_epi8(acc, _mm_add_epi8(e01, e23));
            }
            for (; i < end; i += per) acc = _mm_sub_epi8(acc, equal(i));
            total = _mm_add_epi64(total, _mm_sad_epu8(acc, zero));
        }
    };
    if (n < 4 * per) {
        // Fewer than four steps (a short pair, the usual one-to-many target):
        // one run, no chunk to count.
        __m128i acc = zero;
        for (; i + per <= n; i += per) acc = _mm_sub_epi8(acc, equal(i));
        total = _mm_sad_epu8(acc, zero);
    } else if (n * sizeof(W) >= 16384) {
        chunks(std::true_type{});
    } else {
        chunks(std::false_type{});
    }
    const std::uint64_t equal_bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
                                      static_cast<std::uint64_t>(_mm_extract_epi64(total, 1));
    std::uint64_t count = i - equal_bytes / sizeof(W);
#else
    std::uint64_t count = 0;
#endif
    for (; i < n; ++i) count += a[i] != b[i];
    return count;
}

template <class T>
std::int64_t cell(const std::vector<T>& query, const std::vector<T>& target) {
    if (query.size() != target.size()) raise_unequal_lengths(query.size(), target.size());
    return static_cast<std::int64_t>(differences(query.data(), target.data(), query.size()));
}

}  // namespace

void raise_unequal_lengths(std::uint64_t query, std::uint64_t target) {
    char message[128];
    std::snprintf(message, sizeof message,
                  "Hamming requires equal-length inputs (query has length %llu, target has "
                  "length %llu)",
                  static_cast<unsigned long long>(query), static_cast<unsigned long long>(target));
    PyErr_SetString(PyExc_ValueError, message);
    throw nb::python_error();
}

template <class A, class B>
std::uint64_t count_differences(const A* a, const B* b, std::uint64_t n) {
    // The count does not depend on the order: the narrower side second.
    if constexpr (sizeof(A) < sizeof(B)) return differences(b, a, n);
    else return differences(a, b, n);
}

#define KELVRO_HAMMING_COUNT(A, B) \
    template std::uint64_t count_differences<A, B>(const A*, const B*, std::uint64_t);
KELVRO_HAMMING_COUNT(std::uint8_t, std::uint8_t)
KELVRO_HAMMING_COUNT(std::uint8_t, std::uint16_t)
KELVRO_HAMMING_COUNT(std::uint8_t, std::uint32_t)
KELVRO_HAMMING_COUNT(std::uint16_t, std::uint8_t)
KELVRO_HAMMING_COUNT(std::uint16_t, std::uint16_t)
KELVRO_HAMMING_COUNT(std::uint16_t, std::uint32_t)
KELVRO_HAMMING_COUNT(std::uint32_t, std::uint8_t)
KELVRO_HAMMING_COUNT(std::uint32_t, std::uint16_t)
KELVRO_HAMMING_COUNT(std::uint32_t, std::uint32_t)
KELVRO_HAMMING_COUNT(std::uint64_t, std::uint64_t)
#undef KELVRO_HAMMING_COUNT

std::int64_t hamming_distance_u8(const std::vector<std::uint8_t>& query,
                                 const std::vector<std::uint8_t>& target) {
    return cell(query, target);
}
std::int64_t hamming_distance_u16(const std::vector<std::uint16_t>& query,
                                  const std::vector<std::uint16_t>& target) {
    return cell(query, target);
}
std::int64_t hamming_distance_u32(const std::vector<std::uint32_t>& query,
                                  const std::vector<std::uint32_t>& target) {
    return cell(query, target);
}
std::int64_t hamming_distance_u64(const std::vector<std::uint64_t>& query,
                                  const std::vector<std::uint64_t>& target) {
    return cell(query, target);
}

}  // namespace kelvro::hamming
