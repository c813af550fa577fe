#include "traceback/scalar_affine_local.hpp"

#include "core/errors.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/substitution_rows.hpp"

namespace kelvro {

#define KELVRO_SW_AFFINE_SCALAR_MEMBER(bits)                                                   \
    std::int64_t sw_affine_scalar_score_i##bits(                                               \
        const std::uint8_t* query, std::size_t qlen, const std::uint8_t* target,               \
        std::size_t tlen, std::int##bits##_t match, std::int##bits##_t mismatch,               \
        std::int##bits##_t gap_open, std::int##bits##_t gap_extend) {                          \
        return affine_dp::score_rows<true>(qlen, tlen, gap_open, gap_extend,                   \
                                           token_rows(query, target, match, mismatch));        \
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
