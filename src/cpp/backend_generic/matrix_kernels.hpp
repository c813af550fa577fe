// Scalar substitution-matrix score kernels of the generic backend.  The
// score of query index q against target index t is the signed byte
// matrix[q * stride + t]; every index is below `stride` (checked by the
// callers).  Query positions are the rows (outer loop), target positions the
// columns; one rolling row of cells.
//
// Linear gaps: cells of the width chosen from the score bound (two's
// complement, never wrapping under that bound).  The local kernel lets a gap
// start at the matrix edge.  Affine gaps: 64-bit cells; a gap of k symbols
// scores open + (k - 1) * extend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "backend_generic/linear_kernels.hpp"

namespace kelvro::backend_generic {

// Rows of the matrix: query index q scores matrix[q * stride + t].
template <class Cell>
auto matrix_rows(const std::uint8_t* query, const std::uint8_t* target,
                 const std::int8_t* matrix, std::size_t stride) {
    return [=](std::size_t i) {
        const std::int8_t* scores = matrix + std::size_t(query[i]) * stride;
        return [scores, target](std::size_t j) { return static_cast<Cell>(scores[target[j]]); };
    };
}

template <class Cell>
std::int64_t matrix_local_linear_kernel(const std::uint8_t* query, std::size_t m,
                                        const std::uint8_t* target, std::size_t n,
                                        const std::int8_t* matrix, std::size_t stride,
                                        Cell gap) {
    return local_linear_rows<Cell>(m, n, gap, matrix_rows<Cell>(query, target, matrix, stride));
}

template <class Cell>
std::int64_t matrix_global_linear_kernel(const std::uint8_t* query, std::size_t m,
                                         const std::uint8_t* target, std::size_t n,
                                         const std::int8_t* matrix, std::size_t stride,
                                         Cell gap) {
    return global_linear_rows<Cell>(m, n, gap, matrix_rows<Cell>(query, target, matrix, stride));
}

// Minus infinity is the lowest int64 and is never added to.  The callers
// refuse inputs whose score bound reaches 2^63, so every finite candidate
// (the score of a real partial alignment) is exact and stays above it.
inline constexpr std::int64_t kMatrixMinusInfinity = std::numeric_limits<std::int64_t>::min();

template <bool Local>
std::int64_t matrix_affine_kernel(const std::uint8_t* query, std::size_t m,
                                  const std::uint8_t* target, std::size_t n,
                                  const std::int8_t* matrix, std::size_t stride,
                                  std::int64_t open, std::int64_t extend) {
    constexpr std::int64_t kInf = kMatrixMinusInfinity;
    if (Local && (m == 0 || n == 0)) return 0;
    if (!Local && (m == 0 || n == 0)) {
        const std::size_t k = m + n;
        return k == 0 ? 0 : open + static_cast<std::int64_t>(k - 1) * extend;
    }
    auto grow = [](std::int64_t source, std::int64_t step) {
        return source == kInf ? kInf : source + step;
    };
    std::vector<std::int64_t> h_row(n + 1, 0), e_row(n + 1, kInf);
    std::int64_t* h = h_row.data();
    std::int64_t* e = e_row.data();  // gaps consuming query symbols (vertical)
    if (!Local)
        for (std::size_t j = 1; j <= n; ++j) h[j] = j == 1 ? open : h[j - 1] + extend;
    std::int64_t best = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const std::int8_t* scores = matrix + std::size_t(query[i - 1]) * stride;
        std::int64_t diag = h[0];
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];
        std::int64_t f = kInf;  // gaps consuming target symbols (horizontal)
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t above = h[j];
            std::int64_t d = diag + scores[target[j - 1]];
            if (Local && d < 0) d = 0;
            const std::int64_t up = above + open, ev = grow(e[j], extend);
            e[j] = up > ev ? up : ev;
            const std::int64_t fl = left + open, fv = grow(f, extend);
            f = fl > fv ? fl : fv;
            std::int64_t v = d > e[j] ? d : e[j];
            v = v > f ? v : f;
            h[j] = v;
            diag = above;
            left = v;
            if (Local && v > best) best = v;
        }
    }
    return Local ? best : h[n];
}

#define KELVRO_GENERIC_MATRIX_MEMBERS(bits)                                                    \
    inline std::int64_t matrix_local_score_generic_i##bits(                                    \
        const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,            \
        const std::int8_t* matrix, std::size_t stride, std::int##bits##_t gap) {               \
        return matrix_local_linear_kernel<std::int##bits##_t>(q, m, t, n, matrix, stride, gap); \
    }                                                                                          \
    inline std::int64_t matrix_global_score_generic_i##bits(                                   \
        const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,            \
        const std::int8_t* matrix, std::size_t stride, std::int##bits##_t gap) {               \
        return matrix_global_linear_kernel<std::int##bits##_t>(q, m, t, n, matrix, stride,     \
                                                               gap);                           \
    }
KELVRO_GENERIC_MATRIX_MEMBERS(8)
KELVRO_GENERIC_MATRIX_MEMBERS(16)
KELVRO_GENERIC_MATRIX_MEMBERS(32)
KELVRO_GENERIC_MATRIX_MEMBERS(64)
#undef KELVRO_GENERIC_MATRIX_MEMBERS

inline std::int64_t matrix_local_affine_score_generic(const std::uint8_t* q, std::size_t m,
                                                      const std::uint8_t* t, std::size_t n,
                                                      const std::int8_t* matrix,
                                                      std::size_t stride, std::int64_t open,
                                                      std::int64_t extend) {
    return matrix_affine_kernel<true>(q, m, t, n, matrix, stride, open, extend);
}

inline std::int64_t matrix_global_affine_score_generic(const std::uint8_t* q, std::size_t m,
                                                       const std::uint8_t* t, std::size_t n,
                                                       const std::int8_t* matrix,
                                                       std::size_t stride, std::int64_t open,
                                                       std::int64_t extend) {
    return matrix_affine_kernel<false>(q, m, t, n, matrix, stride, open, extend);
}

}  // namespace kelvro::backend_generic
