// Non-temporal stores of 8-byte matrix cells: cdist's matrix is written
// once and not read back by the workers, so its lines need not be fetched
// first.  A writer ends its run with _mm_sfence().  _varnel only.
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

}  // namespace kelvro
