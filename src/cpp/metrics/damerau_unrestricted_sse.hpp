// The rows of the unrestricted Damerau-Levenshtein recurrence several
// columns at a time in 128-bit lanes (_varnel): eight 16-bit lanes while
// every value of the pair stays below 2^14, four 32-bit lanes beyond.  The
// terms and the state are those of run_rows (damerau_unrestricted_
// kernels.hpp); a row is computed in three passes:
//   1. the diagonal, deletion and case B terms of every column in lanes
//      (case B fires after each match of the row, which also renews its
//      column's entry), and the columns whose symbol is the row's (its
//      match bits);
//   2. case A, one term at a time where it can fire: on the previous
//      row's match bits (b[j] = a[i - 1]), with l the last match of this
//      row before j;
//   3. the insertion term, as a running minimum over the row in lanes:
//      D(i, j) = j + min over c <= j of (t[c] - c), t the row after pass 2,
//      taken as base + j - (running maximum of base + c - t[c]), which is
//      exact over the zeros a lane shift brings in.
#pragma once

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/checkpoint.hpp"

namespace kelvro::damerau {

namespace sse_rows {

// x in every lane of b's width; false when no symbol of type B equals x.
template <class B, class A>
__attribute__((always_inline)) inline bool splat_symbol(A x, __m128i& out) {
    if (static_cast<std::uint64_t>(x) > std::numeric_limits<B>::max()) return false;
    if constexpr (sizeof(B) <= 2)
        out = _mm_set1_epi16(static_cast<short>(x));
    else if constexpr (sizeof(B) == 4)
        out = _mm_set1_epi32(static_cast<int>(x));
    else
        out = _mm_set1_epi64x(static_cast<long long>(x));
    return true;
}

// The low 32-bit halves of the 64-bit lanes of two compare results.
__attribute__((always_inline)) inline __m128i low_halves(__m128i a, __m128i b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Four symbols of b from p on equal to x (splat_symbol), as 32-bit lanes of
// all ones.
template <class B>
__attribute__((always_inline)) inline __m128i equal4(const B* p, __m128i x) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    if constexpr (sizeof(B) == 1) {
        std::int32_t four;
        std::memcpy(&four, p, 4);
        return _mm_cmpeq_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)), _mm_cvtepu16_epi32(x));
    } else if constexpr (sizeof(B) == 2) {
        return _mm_cmpeq_epi32(_mm_cvtepu16_epi32(_mm_loadl_epi64(q)), _mm_cvtepu16_epi32(x));
    } else if constexpr (sizeof(B) == 4) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(q), x);
    } else {
        return low_halves(_mm_cmpeq_epi64(_mm_loadu_si128(q), x),
                          _mm_cmpeq_epi64(_mm_loadu_si128(q + 1), x));
    }
}

// Eight 16-bit lanes: pairs of up to 2^13 symbols.
struct Lanes16 {
    using Cell = std::uint16_t;
    static constexpr std::uint64_t kLanes = 8;
    static constexpr std::uint64_t kBase = std::uint64_t(1) << 14;
    static bool fits(std::uint64_t m, std::uint64_t n) {
        return m + n < (std::uint64_t(1) << 13);
    }

    static __m128i splat(Cell v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static __m128i first_columns() { return _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i min(__m128i a, __m128i b) { return _mm_min_epu16(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epu16(a, b); }
    template <class B>
    static __m128i equal(const B* p, __m128i x) {
        if constexpr (sizeof(B) == 1)
            return _mm_cmpeq_epi16(
                _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))), x);
        else if constexpr (sizeof(B) == 2)
            return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), x);
        else
            return _mm_packs_epi32(equal4(p, x), equal4(p + 4, x));
    }
    static std::uint64_t bits(__m128i eq) {
        return static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(eq, eq)) & 0xFF);
    }
    // The lanes of the previous block's last lane and this block's others.
    static __m128i after(__m128i eq, __m128i eq_before) {
        return _mm_alignr_epi8(eq, eq_before, 14);
    }
    static __m128i running_max(__m128i w) {
        w = max(w, _mm_slli_si128(w, 2));
        w = max(w, _mm_slli_si128(w, 4));
        return max(w, _mm_slli_si128(w, 8));
    }
    static __m128i last(__m128i w) {
        const __m128i high = _mm_shufflehi_epi16(w, 0xFF);
        return _mm_unpackhi_epi64(high, high);
    }
};

// Four 32-bit lanes: pairs of up to 2^29 symbols.
struct Lanes32 {
    using Cell = std::uint32_t;
    static constexpr std::uint64_t kLanes = 4;
    static constexpr std::uint64_t kBase = std::uint64_t(1) << 30;
    static bool fits(std::uint64_t m, std::uint64_t n) {
        return m + n < (std::uint64_t(1) << 29);
    }

    static __m128i splat(Cell v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static __m128i first_columns() { return _mm_setr_epi32(1, 2, 3, 4); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    static __m128i min(__m128i a, __m128i b) { return _mm_min_epu32(a, b); }
    static __m128i max(__m128i a, __m128i b) { return _mm_max_epu32(a, b); }
    template <class B>
    static __m128i equal(const B* p, __m128i x) {
        return equal4(p, x);
    }
    static std::uint64_t bits(__m128i eq) {
        return static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(eq)));
    }
    static __m128i after(__m128i eq, __m128i eq_before) {
        return _mm_alignr_epi8(eq, eq_before, 12);
    }
    static __m128i running_max(__m128i w) {
        w = max(w, _mm_slli_si128(w, 4));
        return max(w, _mm_slli_si128(w, 8));
    }
    static __m128i last(__m128i w) { return _mm_shuffle_epi32(w, 0xFF); }
};

// The highest set bit of w != 0.
inline std::uint64_t top_bit(std::uint64_t w) {
    return 63 - static_cast<std::uint64_t>(__builtin_clzll(w));
}

}  // namespace sse_rows

// Cells of one row (or of the column entries) for n columns: every cell a
// block may read, up to kLanes * blocks + kLanes + 1.
template <class Lanes>
constexpr std::uint64_t lane_row_cells(std::uint64_t n) {
    return (n + Lanes::kLanes - 1) / Lanes::kLanes * Lanes::kLanes + Lanes::kLanes + 2;
}
// Words of one row's match bits.
constexpr std::uint64_t lane_bit_words(std::uint64_t n) { return n / 64 + 1; }

// The distance of a[0..m) and b[0..n), m, n >= 1, Lanes::fits(m, n), over
// the caller's memory: cells of 4 * lane_row_cells(n) cells, bits of 2 *
// lane_bit_words(n) words, columns of n + Lanes::kLanes symbols (b is
// copied there, with room for the last block's loads).
template <class Lanes, class A, class B>
std::uint64_t run_lanes(const A* a, std::uint64_t m, const B* b, std::uint64_t n,
                        typename Lanes::Cell* cells, std::uint64_t* bits, B* columns,
                        Checkpoint* checkpoint) {
    RowPieces pieces(checkpoint, n, m);
    using namespace sse_rows;
    using Cell = typename Lanes::Cell;
    constexpr std::uint64_t L = Lanes::kLanes;
    const std::uint64_t blocks = (n + L - 1) / L;
    const std::uint64_t width = lane_row_cells<Lanes>(n);
    const Cell inf = static_cast<Cell>(m + n + 1);
    // R[c + 1] = D(r, c) for c = 0..n, R[0] = INF; cells past n + 1 are
    // scratch that only later cells of their row read.
    Cell* two_back = cells;
    Cell* previous = cells + width;
    Cell* current = cells + 2 * width;
    // before[j] = D(k - 1, j - 2) - k (modulo the lane width) for the last
    // row k that matched column j, INF while none has.
    Cell* before = cells + 3 * width;
    for (std::uint64_t c = 0; c < width; ++c) {
        two_back[c] = inf;
        previous[c] = c >= 1 && c <= n + 1 ? static_cast<Cell>(c - 1) : inf;
        current[c] = inf;
        before[c] = inf;
    }
    // The lanes past n are never used: their bits are cleared and their
    // cells are scratch.
    std::memcpy(columns, b, static_cast<std::size_t>(n) * sizeof(B));
    std::memset(static_cast<void*>(columns + n), 0, L * sizeof(B));
    // Match bits of this row and of the previous one: bit c for column
    // c + 1.
    const std::uint64_t words = lane_bit_words(n);
    std::uint64_t* match = bits;
    std::uint64_t* match_above = bits + words;  // read from row 2 on
    const std::uint64_t last_word_mask = (std::uint64_t(1) << (n % 64)) - 1;
    const __m128i ones = Lanes::splat(1);
    const __m128i all_ones = Lanes::splat(static_cast<Cell>(~Cell(0)));
    const __m128i first_columns =
        Lanes::add(Lanes::splat(static_cast<Cell>(Lanes::kBase)), Lanes::first_columns());
    const __m128i step = Lanes::splat(static_cast<Cell>(L));
    for (std::uint64_t i = 1; i <= m; ++i) {
        const Cell ci = static_cast<Cell>(i);
        const __m128i row = Lanes::splat(ci);
        // Pass 1, with case B: b[j - 1] = a[i] (this row matched column
        // j - 1), D(k - 1, j - 2) + (i - k) from the column's entry, read
        // before the row renews the entries of its own matches.
        for (std::uint64_t w = 0; w < words; ++w) match[w] = 0;
        __m128i x;
        const bool can_match = splat_symbol<B>(a[i - 1], x);
        __m128i eq_before = _mm_setzero_si128();  // the previous block's
        for (std::uint64_t k = 0; k < blocks; ++k) {
            const Cell* p = previous + L * k;
            const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
            const __m128i diag = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i eq = can_match ? Lanes::equal(columns + L * k, x) : _mm_setzero_si128();
            match[L * k / 64] |= Lanes::bits(eq) << (L * k % 64);
            // diag + 1 where the symbols differ, diag where they match.
            __m128i t = Lanes::min(Lanes::add(up, ones),
                                   Lanes::add(Lanes::add(diag, ones), eq));
            __m128i* entry = reinterpret_cast<__m128i*>(before + L * k + 1);
            const __m128i old_entry = _mm_loadu_si128(entry);
            t = Lanes::min(t, _mm_or_si128(Lanes::add(old_entry, row),
                                           _mm_andnot_si128(Lanes::after(eq, eq_before), all_ones)));
            const __m128i renewed =
                Lanes::sub(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), row);
            _mm_storeu_si128(entry, _mm_blendv_epi8(old_entry, renewed, eq));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(current + L * k + 2), t);
            eq_before = eq;
        }
        match[words - 1] &= last_word_mask;
        // Pass 2, case A: b[j] = a[i - 1] (the previous row's matches),
        // D(i - 2, l - 1) + (j - l) with l the last match of this row
        // before j.  Columns are 0-based here: c = j - 1, last = l - 1.
        if (i >= 2) {
            std::uint64_t last = ~std::uint64_t(0);  // none yet
            for (std::uint64_t w = 0; w < words; ++w) {
                for (std::uint64_t e = match_above[w]; e != 0; e &= e - 1) {
                    const std::uint64_t bit = static_cast<std::uint64_t>(__builtin_ctzll(e));
                    const std::uint64_t below = match[w] & ((std::uint64_t(1) << bit) - 1);
                    const std::uint64_t l = below ? 64 * w + top_bit(below) : last;
                    if (l == ~std::uint64_t(0)) continue;
                    const std::uint64_t c = 64 * w + bit;
                    const Cell term = static_cast<Cell>(two_back[l + 1] + (c - l));
                    if (term < current[c + 2]) current[c + 2] = term;
                }
                if (match[w]) last = 64 * w + top_bit(match[w]);
            }
        }
        // Pass 3, from D(i, 0) = i.
        current[1] = ci;
        __m128i carry = Lanes::splat(static_cast<Cell>(Lanes::kBase - i));
        __m128i column = first_columns;
        for (std::uint64_t k = 0; k < blocks; ++k) {
            __m128i* cell = reinterpret_cast<__m128i*>(current + L * k + 2);
            __m128i w = Lanes::sub(column, _mm_loadu_si128(cell));
            w = Lanes::max(Lanes::running_max(w), carry);
            _mm_storeu_si128(cell, Lanes::sub(column, w));
            carry = Lanes::last(w);
            column = Lanes::add(column, step);
        }
        Cell* reused = two_back;
        two_back = previous;
        previous = current;
        current = reused;
        std::uint64_t* swapped = match_above;
        match_above = match;
        match = swapped;
        pieces.row_done();
    }
    return previous[n + 1];
}

}  // namespace kelvro::damerau

#endif
