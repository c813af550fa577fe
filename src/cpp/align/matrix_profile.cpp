#include "align/matrix_profile.hpp"

#if defined(KELVRO_VARNEL)

#include "align/matrix_inputs.hpp"

namespace kelvro {

std::int8_t matrix_fill_value(const std::int8_t* matrix, std::uint64_t stride) {
    if (stride == 0) return 0;
    return matrix_stats(reinterpret_cast<const std::uint8_t*>(matrix), stride * stride).smallest;
}

#define KELVRO_MATRIX_PROFILE_MEMBERS(suffix, T)                                                \
    void matrix_profile_##suffix(FarrarLinearState<T>& st, const std::uint8_t* query,           \
                                 std::uint64_t m, const std::uint8_t* target, std::uint64_t n,   \
                                 const std::int8_t* matrix, std::uint64_t stride,                \
                                 std::int64_t gap) {                                             \
        matrix_profile_with_fill<T>(st, query, m, target, n, matrix, stride, gap,               \
                                    matrix_fill_value(matrix, stride));                         \
    }                                                                                           \
    void matrix_affine_profile_##suffix(FarrarAffineState<T>& st, const std::uint8_t* query,    \
                                        std::uint64_t m, const std::uint8_t* target,            \
                                        std::uint64_t n, const std::int8_t* matrix,             \
                                        std::uint64_t stride, std::int64_t gap_open,            \
                                        std::int64_t gap_extend) {                              \
        matrix_affine_profile_with_fill<T>(st, query, m, target, n, matrix, stride, gap_open,   \
                                           gap_extend, matrix_fill_value(matrix, stride));      \
    }                                                                                           \
    void matrix_profile_full_##suffix(FarrarLinearState<T>& st, const std::uint8_t* query,      \
                                      std::uint64_t m, const std::int8_t* matrix,               \
                                      std::uint64_t stride, std::int64_t gap) {                 \
        matrix_profile_full_with_fill<T>(st, query, m, matrix, stride, gap,                     \
                                         matrix_fill_value(matrix, stride));                    \
    }                                                                                           \
    void matrix_affine_profile_full_##suffix(FarrarAffineState<T>& st,                          \
                                             const std::uint8_t* query, std::uint64_t m,        \
                                             const std::int8_t* matrix, std::uint64_t stride,   \
                                             std::int64_t gap_open, std::int64_t gap_extend) {  \
        matrix_affine_profile_full_with_fill<T>(st, query, m, matrix, stride, gap_open,         \
                                                gap_extend, matrix_fill_value(matrix, stride)); \
    }
KELVRO_MATRIX_PROFILE_MEMBERS(i8, std::int8_t)
KELVRO_MATRIX_PROFILE_MEMBERS(i16, std::int16_t)
KELVRO_MATRIX_PROFILE_MEMBERS(i32, std::int32_t)
KELVRO_MATRIX_PROFILE_MEMBERS(i64, std::int64_t)
#undef KELVRO_MATRIX_PROFILE_MEMBERS

}  // namespace kelvro

#endif  // KELVRO_VARNEL
