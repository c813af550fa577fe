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

// ---------------------------------------------------------------------------
// The same for the Levenshtein roads, whose long queries meet long common
// runs (a target a few edits from the query).  The first kInlineRun bytes
// are compared as above, inline; a run that passes them goes on out of
// line a long step at a time while they agree (64 bytes, four vectors, in
// _varnel; 16 bytes, two words, in _generic), then the short steps find
// the element.  Out of line, the loops sit where their function starts,
// whatever code is built around them.

inline constexpr std::uint64_t kInlineRun = 64;

#if defined(KELVRO_VARNEL)
inline constexpr std::uint64_t kLongStep = 64;

// Whether the 64 bytes at a and b differ anywhere.
inline bool differ_in_long_step(const void* a, const void* b) {
    const auto* x = static_cast<const __m128i*>(a);
    const auto* y = static_cast<const __m128i*>(b);
    const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y));
    const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1));
    const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(x + 2), _mm_loadu_si128(y + 2));
    const __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128(x + 3), _mm_loadu_si128(y + 3));
    const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
    return _mm_movemask_epi8(all) != 0xFFFF;
}
#else
inline constexpr std::uint64_t kLongStep = 16;

// Whether the sixteen bytes at a and b differ anywhere.
inline bool differ_in_long_step(const void* a, const void* b) {
    std::uint64_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 8);
    std::memcpy(&y0, b, 8);
    std::memcpy(&x1, static_cast<const char*>(a) + 8, 8);
    std::memcpy(&y1, static_cast<const char*>(b) + 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) != 0;
}
#endif

// common_prefix of a[0..limit) and b[0..limit), whose first p elements (a
// whole number of words) agree.
template <class T>
__attribute__((noinline)) std::uint64_t long_common_prefix(const T* a, const T* b,
                                                           std::uint64_t limit, std::uint64_t p) {
    constexpr std::uint64_t kPerStep = kLongStep / sizeof(T);
    for (; p + kPerStep <= limit; p += kPerStep)
        if (differ_in_long_step(a + p, b + p)) break;
    return p + common_prefix(a + p, limit - p, b + p, limit - p);
}

// common_suffix of a_end[-limit..0) and b_end[-limit..0), whose last s
// elements (a whole number of words) agree.
template <class T>
__attribute__((noinline)) std::uint64_t long_common_suffix(const T* a_end, const T* b_end,
                                                           std::uint64_t limit, std::uint64_t s) {
    constexpr std::uint64_t kPerStep = kLongStep / sizeof(T);
    for (; s + kPerStep <= limit; s += kPerStep)
        if (differ_in_long_step(a_end - s - kPerStep, b_end - s - kPerStep)) break;
    return s + common_suffix(a_end - limit, limit - s, b_end - limit, limit - s);
}

// common_prefix, a long run out of line.
template <class T>
inline std::uint64_t run_prefix(const T* a, std::uint64_t m, const T* b, std::uint64_t n) {
    constexpr std::uint64_t kInline = kInlineRun / sizeof(T);
    const std::uint64_t limit = m < n ? m : n;
    if (limit < kInline + kLongStep / sizeof(T)) return common_prefix(a, m, b, n);
    const std::uint64_t p = common_prefix(a, kInline, b, kInline);
    return p < kInline ? p : long_common_prefix(a, b, limit, kInline);
}
template <class A, class B>
inline std::uint64_t run_prefix(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    return common_prefix(a, m, b, n);
}

// common_suffix, a long run out of line.
template <class T>
inline std::uint64_t run_suffix(const T* a, std::uint64_t m, const T* b, std::uint64_t n) {
    constexpr std::uint64_t kInline = kInlineRun / sizeof(T);
    const std::uint64_t limit = m < n ? m : n;
    if (limit < kInline + kLongStep / sizeof(T)) return common_suffix(a, m, b, n);
    const std::uint64_t s = common_suffix(a + m - kInline, kInline, b + n - kInline, kInline);
    return s < kInline ? s : long_common_suffix(a + m, b + n, limit, kInline);
}
template <class A, class B>
inline std::uint64_t run_suffix(const A* a, std::uint64_t m, const B* b, std::uint64_t n) {
    return common_suffix(a, m, b, n);
}

// Both sides without their common prefix and suffix, as
// trim_common_affixes, a long run a long step at a time.  Out of line, so
// that the pairs that differ at both ends keep a short inlined test.
template <class A, class B>
__attribute__((noinline)) bool trim_long_affixes_apart(const A*& a, std::uint64_t& m,
                                                       const B*& b, std::uint64_t& n) {
    const std::uint64_t p = run_prefix(a, m, b, n);
    a += p;
    b += p;
    m -= p;
    n -= p;
    const std::uint64_t s = run_suffix(a, m, b, n);
    m -= s;
    n -= s;
    return p + s != 0;
}

// Sides from which trim_long_common_affixes takes the long road.
inline constexpr std::uint64_t kLongSide = 256;

// trim_common_affixes for the Levenshtein roads: two sides of kLongSide
// elements or more out of line, a long run a long step at a time.
template <class A, class B>
inline bool trim_long_common_affixes(const A*& a, std::uint64_t& m, const B*& b,
                                     std::uint64_t& n) {
    if (m < kLongSide || n < kLongSide) return trim_common_affixes(a, m, b, n);
    if (a[0] != b[0] && a[m - 1] != b[n - 1]) return false;
    return trim_long_affixes_apart(a, m, b, n);
}

}  // namespace kelvro::metrics
