// The anti-diagonal linear-gap score kernel, local and global, as one
// template over the signed lane type.
//
// Cells (i, j) with i + j = d form anti-diagonal d.  Each diagonal is kept in
// an array indexed by i (the position on the shorter sequence), so the three
// neighbours of a run of cells are three contiguous loads:
//   H(i-1, j-1) = diag[d-2][i-1], H(i-1, j) = diag[d-1][i-1], H(i, j-1) = diag[d-1][i].
// Every array also holds the two border cells of its diagonal, (0, d) at
// index 0 and (d, 0) at index d, so the border needs no special case.  The
// other sequence is read reversed, which makes its tokens contiguous in i too.
// Token buffers and diagonal arrays carry one vector of padding so that the
// last (short) run of a diagonal never reads or writes past an allocation;
// the lanes past the end of a diagonal are computed and then ignored.
//
// Lanes wrap; the caller picks the lane type from the score bound, which
// covers every cell of the matrix.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "align/antidiagonal_lanes.hpp"
#include "core/checkpoint.hpp"

namespace kelvro::antidiag {

// Border value g * k in the lane type (wrapping like the lanes).
template <class Lane>
inline Lane border_value(Lane gap, std::size_t k) {
    using U = std::make_unsigned_t<Lane>;
    return static_cast<Lane>(static_cast<U>(static_cast<U>(gap) * static_cast<U>(k)));
}

// Best local (Global = false) or global (Global = true) linear-gap score;
// the checkpoint (when given) is reached every piece of diagonals of a long
// pair.
template <class Lane, bool Global>
std::int64_t score(const typename Lanes<Lane>::Token* query, std::size_t m,
                   const typename Lanes<Lane>::Token* target, std::size_t n, Lane match,
                   Lane mismatch, Lane gap, Checkpoint* checkpoint) {
    using Ops = Lanes<Lane>;
    using Token = typename Ops::Token;
    constexpr std::size_t L = Ops::count;

    if (m == 0 || n == 0 || m + n < 2) {
        // One gap along the other side, in 64 bits.
        if constexpr (Global) return std::int64_t(gap) * static_cast<std::int64_t>(m + n);
        return 0;
    }
    // Both scores are symmetric in the two sequences: index the diagonals by
    // the shorter one to keep the arrays small.
    if (m > n) {
        std::swap(query, target);
        std::swap(m, n);
    }

    std::vector<Token> rows(m + L, Token(0));  // rows[i - 1] = token of position i
    std::copy(query, query + m, rows.begin());
    std::vector<Token> cols(n + L, Token(0));  // cols[n - j] = token of position j
    std::reverse_copy(target, target + n, cols.begin());

    const std::size_t width = m + 1 + L;
    std::vector<Lane> storage(3 * width, Lane(0));
    Lane* before = storage.data();         // diagonal d - 2
    Lane* previous = before + width;       // diagonal d - 1
    Lane* current = previous + width;      // diagonal d
    // Diagonal 0 holds (0, 0); diagonal 1 holds (0, 1) and (1, 0).
    before[0] = 0;
    previous[0] = border_value(gap, 1);
    previous[1] = border_value(gap, 1);
    if constexpr (!Global) previous[0] = previous[1] = 0;

    const __m128i v_match = Ops::splat(match);
    const __m128i v_mismatch = Ops::splat(mismatch);
    const __m128i v_gap = Ops::splat(gap);
    const __m128i zero = _mm_setzero_si128();
    __m128i best = zero;
    Lane result = 0;

    const std::size_t last = m + n;
    RowPieces pieces(checkpoint, m, last - 1);
    for (std::size_t d = 2; d <= last; ++d) {
        pieces.row_done();
        const std::size_t lo = d > n ? d - n : 1;
        const std::size_t hi = std::min(m, d - 1);
        // cols index of cell (i, d - i) is n - d + i; lo >= d - n keeps it >= 0.
        const std::size_t col_base = n + lo - d;
        auto run_at = [&](std::size_t i) {
            const __m128i q = load(rows.data() + (i - 1));
            const __m128i t = load(cols.data() + (col_base + (i - lo)));
            const __m128i diag = load(before + (i - 1));
            const __m128i up = load(previous + (i - 1));
            const __m128i left = load(previous + i);
            const __m128i sub = _mm_blendv_epi8(v_mismatch, v_match, Ops::equal(q, t));
            __m128i h = Ops::max(Ops::add(diag, sub), Ops::add(Ops::max(up, left), v_gap));
            if constexpr (!Global) h = Ops::max(h, zero);
            store(current + i, h);
            return h;
        };
        std::size_t i = lo;
        for (; i + (L - 1) <= hi; i += L) {
            const __m128i h = run_at(i);
            if constexpr (!Global) best = Ops::max(best, h);
        }
        if (i <= hi) {  // a short last run: fold only its real lanes
            const __m128i h = run_at(i);
            if constexpr (!Global) {
                const __m128i real = leading_bytes_mask((hi - i + 1) * sizeof(Lane));
                best = Ops::max(best, _mm_and_si128(h, real));
            }
        }
        // Border cells of this diagonal (written after the runs, whose
        // padding lanes may have landed on index d).
        if constexpr (Global) {
            if (d <= n) current[0] = border_value(gap, d);
            if (d <= m) current[d] = border_value(gap, d);
        } else {
            current[0] = 0;
            if (d <= m) current[d] = 0;
        }
        if (d == last) result = current[m];
        Lane* recycled = before;
        before = previous;
        previous = current;
        current = recycled;
    }

    if constexpr (Global) {
        return static_cast<std::int64_t>(result);
    } else {
        alignas(16) Lane lanes[L];
        store(lanes, best);
        Lane top = 0;
        for (std::size_t k = 0; k < L; ++k) top = std::max(top, lanes[k]);
        return static_cast<std::int64_t>(top);
    }
}

}  // namespace kelvro::antidiag

#endif  // KELVRO_VARNEL
