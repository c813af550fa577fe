// The common prefix and suffix of two sequences, and the trimming of both
// before an edit distance that they leave unchanged: Levenshtein, OSA,
// Indel and the unrestricted Damerau-Levenshtein distance (why it is
// unchanged there: damerau_unrestricted_kernels.hpp).  Not Hamming or Jaro,
// which depend on positions.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

#if defined(KELVRO_VARNEL)
// Whether elements of A and B (unsigned, both of at most four bytes, of two
// sizes) are compared a vector at a time: both sides widened to the larger
// size, one vector of it a step.
template <class A, class B>
inline constexpr bool kWidenedCompare = std::is_unsigned_v<A> && std::is_unsigned_v<B> &&
                                        sizeof(A) <= 4 && sizeof(B) <= 4 &&
                                        sizeof(A) != sizeof(B);

// The elements of one such step: those of 16 bytes of the larger size.
template <class A, class B>
inline constexpr std::uint64_t kWidenedStep = 16 / (sizeof(A) > sizeof(B) ? sizeof(A) : sizeof(B));

// kWidenedStep elements at x, zero-extended to elements of W bytes; reads
// those elements and no more.
template <std::size_t W, class X>
inline __m128i load_widened(const X* x) {
    if constexpr (sizeof(X) == W) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    } else if constexpr (sizeof(X) == 1 && W == 4) {
        std::uint32_t four;
        std::memcpy(&four, x, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(four)));
    } else {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x));
        if constexpr (sizeof(X) == 1) return _mm_cvtepu8_epi16(eight);
        else return _mm_cvtepu16_epi32(eight);
    }
}

// The bytes of one step at a and b whose widened elements differ, one bit
// each.
template <class A, class B>
inline unsigned differing_widened(const A* a, const B* b) {
    constexpr std::size_t W = sizeof(A) > sizeof(B) ? sizeof(A) : sizeof(B);
    const __m128i x = load_widened<W>(a), y = load_widened<W>(b);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
}
#endif

// The same for elements of two types (code units of two str storage kinds):
// in _varnel a vector of the wider kind at a time (kWidenedCompare), then
// one element at a time.
template <class A, class B>
inline std::uint64_t common_prefix(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    const std::uint64_t limit = m < n ? m : n;
    std::uint64_t p = 0;
#if defined(KELVRO_VARNEL)
    if constexpr (kWidenedCompare<A, B>) {
        constexpr std::uint64_t K = kWidenedStep<A, B>;
        for (; p + K <= limit; p += K) {
            const unsigned differ = differing_widened(a + p, b + p);
            if (differ) return p + static_cast<std::uint64_t>(__builtin_ctz(differ)) / (16 / K);
        }
    }
#endif
    while (p < limit && a[p] == b[p]) ++p;
    return p;
}
template <class A, class B>
inline std::uint64_t common_suffix(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    const std::uint64_t limit = m < n ? m : n;
    std::uint64_t s = 0;
#if defined(KELVRO_VARNEL)
    if constexpr (kWidenedCompare<A, B>) {
        constexpr std::uint64_t K = kWidenedStep<A, B>;
        for (; s + K <= limit; s += K) {
            const unsigned differ = differing_widened(a + m - s - K, b + n - s - K);
            if (differ)
                return s + static_cast<std::uint64_t>(__builtin_clz(differ) - 16) / (16 / K);
        }
    }
#endif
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
