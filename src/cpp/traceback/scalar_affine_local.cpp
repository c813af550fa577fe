#include "traceback/scalar_affine_local.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/errors.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

namespace {

// Two's-complement addition in the cell type.
template <class Cell>
inline Cell wrap_add(Cell a, Cell b) {
    using U = std::make_unsigned_t<Cell>;
    return static_cast<Cell>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

// Gotoh's recurrence with H floored at 0.  Minus infinity (the cell type's
// minimum) marks a gap state that does not exist yet and is never extended.
template <class Cell>
std::int64_t sw_affine_scalar_score(const std::uint8_t* query, std::size_t qlen,
                                    const std::uint8_t* target, std::size_t tlen, Cell match,
                                    Cell mismatch, Cell open, Cell extend) {
    if (qlen == 0 || tlen == 0) return 0;
    constexpr Cell minus_inf = std::numeric_limits<Cell>::min();
    std::vector<Cell> h_prev(tlen + 1, Cell(0)), h_cur(tlen + 1, Cell(0));
    std::vector<Cell> f_prev(tlen + 1, minus_inf), f_cur(tlen + 1, minus_inf);
    Cell best = 0;
    for (std::size_t i = 1; i <= qlen; ++i) {
        const std::uint8_t q = query[i - 1];
        h_cur[0] = 0;
        f_cur[0] = minus_inf;
        Cell e = minus_inf;
        Cell left = 0;
        for (std::size_t j = 1; j <= tlen; ++j) {
            // H is never below 0, so every opening exists.
            Cell f = wrap_add(h_prev[j], open);
            if (f_prev[j] != minus_inf) f = std::max(f, wrap_add(f_prev[j], extend));
            Cell diag = wrap_add(h_prev[j - 1], q == target[j - 1] ? match : mismatch);
            if (diag < 0) diag = 0;
            Cell e_open = wrap_add(left, open);
            e = e == minus_inf ? e_open : std::max(wrap_add(e, extend), e_open);
            const Cell h = std::max({diag, f, e});
            f_cur[j] = f;
            h_cur[j] = h;
            left = h;
            if (h > best) best = h;
        }
        std::swap(h_prev, h_cur);
        std::swap(f_prev, f_cur);
    }
    return static_cast<std::int64_t>(best);
}

}  // namespace

#define KELVRO_SW_AFFINE_SCALAR_MEMBER(bits)                                                   \
    std::int64_t sw_affine_scalar_score_i##bits(                                               \
        const std::uint8_t* query, std::size_t qlen, const std::uint8_t* target,               \
        std::size_t tlen, std::int##bits##_t match, std::int##bits##_t mismatch,               \
        std::int##bits##_t gap_open, std::int##bits##_t gap_extend) {                          \
        return sw_affine_scalar_score<std::int##bits##_t>(query, qlen, target, tlen, match,    \
                                                          mismatch, gap_open, gap_extend);     \
    }
KELVRO_SW_AFFINE_SCALAR_MEMBER(8)
KELVRO_SW_AFFINE_SCALAR_MEMBER(16)
KELVRO_SW_AFFINE_SCALAR_MEMBER(32)
KELVRO_SW_AFFINE_SCALAR_MEMBER(64)
#undef KELVRO_SW_AFFINE_SCALAR_MEMBER

#if defined(KELVRO_VARNEL)

std::int64_t sw_affine_score_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width) {
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    const std::uint8_t* q = pair.query.data();
    const std::uint8_t* t = pair.target.data();
    const std::size_t m = pair.query.size();
    const std::size_t n = pair.target.size();
    switch (pair.width) {
        case 8:
            return sw_affine_scalar_score_i8(q, m, t, n, static_cast<std::int8_t>(match),
                                             static_cast<std::int8_t>(mismatch),
                                             static_cast<std::int8_t>(gap_open),
                                             static_cast<std::int8_t>(gap_extend));
        case 16:
            return sw_affine_scalar_score_i16(q, m, t, n, static_cast<std::int16_t>(match),
                                              static_cast<std::int16_t>(mismatch),
                                              static_cast<std::int16_t>(gap_open),
                                              static_cast<std::int16_t>(gap_extend));
        case 32:
            return sw_affine_scalar_score_i32(q, m, t, n, static_cast<std::int32_t>(match),
                                              static_cast<std::int32_t>(mismatch),
                                              static_cast<std::int32_t>(gap_open),
                                              static_cast<std::int32_t>(gap_extend));
        case 64:
            return sw_affine_scalar_score_i64(q, m, t, n, match, mismatch, gap_open, gap_extend);
        default:
            PyErr_SetString(PyExc_RuntimeError, "unsupported profile traceback width");
            throw nb::python_error();
    }
}

#endif  // KELVRO_VARNEL

}  // namespace kelvro
