// The common prefix and suffix of two sequences, and the trimming of both
// before an edit distance that they leave unchanged: Levenshtein, OSA,
// Indel and the unrestricted Damerau-Levenshtein distance (why it is
// unchanged there: damerau_unrestricted_kernels.hpp).  Not Hamming or Jaro,
// which depend on positions.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(KELVRO_VARNEL)
#include <smmintrin.h>
#endif

namespace kelvro::metrics {

#if defined(KELVRO_VARNEL)
// The bytes of 16 at a and b that differ, one bit each.
inline unsigned differing_bytes(const void* a, const void* b) {
    const __m128i x = _mm_loadu_si128(static_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(static_cast<const __m128i*>(b));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
}
#endif

// Leading elements that a[0..m) and b[0..n) share, compared sixteen bytes at
// a time in _varnel, eight in _generic.
template <class T>
inline std::uint64_t common_prefix(const T* a, std::uint64_t m, const T* b, std::uint64_t n) {
    static_assert(sizeof(T) <= 8 && 8 % sizeof(T) == 0);
    constexpr std::uint64_t kPerWord = 8 / sizeof(T);
    const std::uint64_t limit = m < n ? m : n;
    std::uint64_t p = 0;
#if defined(KELVRO_VARNEL)
    for (; p + 2 * kPerWord <= limit; p += 2 * kPerWord) {
        const unsigned differ = differing_bytes(a + p, b + p);
        if (differ) return p + static_cast<std::uint64_t>(__builtin_ctz(differ)) / sizeof(T);
    }
#endif
    for (; p + kPerWord <= limit; p += kPerWord) {
        std::uint64_t x, y;
        std::memcpy(&x, a + p, 8);
        std::memcpy(&y, b + p, 8);
        if (x != y)
            return p + static_cast<std::uint64_t>(__builtin_ctzll(x ^ y)) / (8 * sizeof(T));
    }
    while (p < limit && a[p] == b[p]) ++p;
    return p;
}

// Trailing elements that a[0..m) and b[0..n) share.
template <class T>
inline std::uint64_t common_suffix(const T* a, std::uint64_t m, const T* b, std::uint64_t n) {
    static_assert(sizeof(T) <= 8 && 8 % sizeof(T) == 0);
    constexpr std::uint64_t kPerWord = 8 / sizeof(T);
    const std::uint64_t limit = m < n ? m : n;
    std::uint64_t s = 0;
#if defined(KELVRO_VARNEL)
    for (; s + 2 * kPerWord <= limit; s += 2 * kPerWord) {
        const unsigned differ =
            differing_bytes(a + m - s - 2 * kPerWord, b + n - s - 2 * kPerWord);
        if (differ)
            return s + static_cast<std::uint64_t>(__builtin_clz(differ) - 16) / sizeof(T);
    }
#endif
    for (; s + kPerWord <= limit; s += kPerWord) {
        std::uint64_t x, y;
        std::memcpy(&x, a + m - s - kPerWord, 8);
        std::memcpy(&y, b + n - s - kPerWord, 8);
        if (x != y)
            return s + static_cast<std::uint64_t>(__builtin_clzll(x ^ y)) / (8 * sizeof(T));
    }
    while (s < limit && a[m - 1 - s] == b[n - 1 - s]) ++s;
    return s;
}

// The same for elements of two types (code units of two str storage kinds),
// one element at a time.
template <class A, class B>
inline std::uint64_t common_prefix(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    const std::uint64_t limit = m < n ? m : n;
    std::uint64_t p = 0;
    while (p < limit && a[p] == b[p]) ++p;
    return p;
}
template <class A, class B>
inline std::uint64_t common_suffix(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    const std::uint64_t limit = m < n ? m : n;
    std::uint64_t s = 0;
    while (s < limit && a[m - 1 - s] == b[n - 1 - s]) ++s;
    return s;
}

// Both sides without their common prefix and then without the common
// suffix of what is left (so the two never overlap); true when anything
// was removed.
template <class A, class B>
inline bool trim_common_affixes(const A*& a, std::uint64_t& m, const B*& b, std::uint64_t& n) {
    // Most pairs differ at both ends: two comparisons settle them.
    if (m == 0 || n == 0 || (a[0] != b[0] && a[m - 1] != b[n - 1])) return false;
    const std::uint64_t p = common_prefix(a, m, b, n);
    a += p;
    b += p;
    m -= p;
    n -= p;
    const std::uint64_t s = common_suffix(a, m, b, n);
    m -= s;
    n -= s;
    return p + s != 0;
}

}  // namespace kelvro::metrics
