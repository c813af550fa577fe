// Counting differing positions: 128-bit compares in _varnel, one element at
// a time in _generic.

#include "core/backend.hpp"
#include "metrics/hamming.hpp"

#if defined(KELVRO_VARNEL)
#include <smmintrin.h>
#endif

#include <cstdio>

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
#endif

template <class T>
std::uint64_t differences(const T* a, const T* b, std::uint64_t n) {
    std::uint64_t i = 0;
    std::uint64_t equal_bytes = 0;
#if defined(KELVRO_VARNEL)
    // Every byte of an equal lane is 0xFF: subtracting the compare counts
    // equal bytes per byte position (flushed before it can wrap).
    constexpr std::uint64_t per = 16 / sizeof(T);
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero, acc = zero;
    unsigned run = 0;
    for (; i + per <= n; i += per) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        acc = _mm_sub_epi8(acc, equal_lanes<T>(x, y));
        if (++run == 255) {
            total = _mm_add_epi64(total, _mm_sad_epu8(acc, zero));
            acc = zero;
            run = 0;
        }
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(acc, zero));
    equal_bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
                  static_cast<std::uint64_t>(_mm_extract_epi64(total, 1));
#endif
    std::uint64_t count = i - equal_bytes / sizeof(T);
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

std::uint64_t count_differences(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t n) {
    return differences(a, b, n);
}
std::uint64_t count_differences(const std::uint16_t* a, const std::uint16_t* b, std::uint64_t n) {
    return differences(a, b, n);
}
std::uint64_t count_differences(const std::uint32_t* a, const std::uint32_t* b, std::uint64_t n) {
    return differences(a, b, n);
}
std::uint64_t count_differences(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) {
    return differences(a, b, n);
}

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
