// Stores of 8-byte matrix cells.  A matrix larger than the caches goes out
// by non-temporal stores: it is written once and not read back by the
// workers, so its lines need not be fetched first; a writer ends its run
// with _mm_sfence().  A smaller one goes out by ordinary stores, which leave
// it in the caches for the caller, who reads it next (and a non-temporal
// store into a line that is in a cache costs a write-back).  _varnel only.
#pragma once

#include "core/backend.hpp"

#if !defined(KELVRO_VARNEL)
#error "stream_store.hpp is SSE code: include it in _varnel translation units only"
#endif

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace kelvro {

template <class T>
inline void stream_cell(T* dst, T value) {
    static_assert(sizeof(T) == 8);
    long long bits;
    std::memcpy(&bits, &value, 8);
    _mm_stream_si64(reinterpret_cast<long long*>(dst), bits);
}

inline bool aligned_for_two(const void* dst) {
    return (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0;
}

// n cells from src, 16 bytes a store once dst is aligned for it, a cache
// line per round.
template <class T>
inline void stream_cells(T* dst, const T* src, std::uint64_t n) {
    std::uint64_t k = 0;
    if (n > 0 && !aligned_for_two(dst)) {
        stream_cell(dst, src[0]);
        k = 1;
    }
    auto two = [&](std::uint64_t at) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)));
    };
    for (; k + 8 <= n; k += 8) {
        two(k);
        two(k + 2);
        two(k + 4);
        two(k + 6);
    }
    for (; k + 1 < n; k += 2) two(k);
    if (k < n) stream_cell(dst + k, src[k]);
}

// Two cells, the low and high lanes of v, at dst (aligned for 16 bytes
// when Stream).
template <bool Stream>
inline void put_two(void* dst, __m128i v) {
    if constexpr (Stream)
        _mm_stream_si128(static_cast<__m128i*>(dst), v);
    else
        _mm_storeu_si128(static_cast<__m128i*>(dst), v);
}

template <bool Stream, class T>
inline void put_cell(T* dst, T value) {
    if constexpr (Stream)
        stream_cell(dst, value);
    else
        *dst = value;
}

// n cells from src, streamed or stored.
template <class T>
inline void put_cells(bool stream, T* dst, const T* src, std::uint64_t n) {
    if (stream)
        stream_cells(dst, src, n);
    else
        std::memcpy(dst, src, n * sizeof(T));
}

}  // namespace kelvro
