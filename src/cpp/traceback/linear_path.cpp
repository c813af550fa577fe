#include "traceback/linear_path.hpp"

#include <string_view>

#include "core/alignment_paths.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/linear_strip_fill.hpp"
#include "traceback/linear_traceback.hpp"

namespace kelvro {

namespace {

// `use` applied to the filled moves of one call: in _varnel the lane fill
// whenever the target spans a strip's lanes, else (and in _generic) the
// scalar fill.  Both give the same moves, end cell and score.
template <bool Local, class Cell, class Use>
auto with_fill(const std::uint8_t* query, std::size_t qlen, const std::uint8_t* target,
               std::size_t tlen, Cell match, Cell mismatch, Cell gap, Use&& use) {
#if defined(KELVRO_VARNEL)
    if (qlen > 0 && tlen >= linear_strip::detail::kLanes<Cell>)
        return use(linear_strip::strip_fill<Local>(query, qlen, target, tlen, match, mismatch,
                                                   gap));
#endif
    return use(linear_trace::fill<Local>(query, qlen, target, tlen, match, mismatch, gap));
}

template <class Cell>
std::string local_cigar(const std::uint8_t* query, std::size_t qlen, const std::uint8_t* target,
                        std::size_t tlen, Cell match, Cell mismatch, Cell gap) {
    return with_fill<true>(query, qlen, target, tlen, match, mismatch, gap,
                           [&](const auto& f) { return linear_trace::cigar_of(f, query, target); });
}

}  // namespace

#define KELVRO_LINEAR_CIGAR_MEMBER(bits)                                                       \
    std::string sw_traceback_cigar_i##bits(const std::uint8_t* query, std::size_t qlen,        \
                                           const std::uint8_t* target, std::size_t tlen,       \
                                           std::int##bits##_t match,                           \
                                           std::int##bits##_t mismatch, std::int##bits##_t gap) { \
        return local_cigar(query, qlen, target, tlen, match, mismatch, gap);                   \
    }
KELVRO_LINEAR_CIGAR_MEMBER(8)
KELVRO_LINEAR_CIGAR_MEMBER(16)
KELVRO_LINEAR_CIGAR_MEMBER(32)
KELVRO_LINEAR_CIGAR_MEMBER(64)
#undef KELVRO_LINEAR_CIGAR_MEMBER

#if defined(KELVRO_VARNEL)

namespace {

AlignmentPath to_alignment_path(const TracePath& p) {
    return make_alignment_path(p.score, p.query_start, p.query_end, p.target_start,
                               p.target_end, std::string_view(p.operations));
}

template <bool Local, class Cell>
AlignmentPath traced_path(const std::uint8_t* query, std::size_t qlen, const std::uint8_t* target,
                          std::size_t tlen, Cell match, Cell mismatch, Cell gap) {
    return to_alignment_path(
        with_fill<Local>(query, qlen, target, tlen, match, mismatch, gap,
                         [&](const auto& f) { return linear_trace::path_of(f, query, target); }));
}

}  // namespace

#define KELVRO_LINEAR_PATH_MEMBERS(bits)                                                       \
    AlignmentPath sw_traceback_result_i##bits(const std::uint8_t* query, std::size_t qlen,     \
                                              const std::uint8_t* target, std::size_t tlen,    \
                                              std::int##bits##_t match,                        \
                                              std::int##bits##_t mismatch,                     \
                                              std::int##bits##_t gap) {                        \
        return traced_path<true>(query, qlen, target, tlen, match, mismatch, gap);             \
    }                                                                                          \
    AlignmentPath nw_traceback_result_i##bits(const std::uint8_t* query, std::size_t qlen,     \
                                              const std::uint8_t* target, std::size_t tlen,    \
                                              std::int##bits##_t match,                        \
                                              std::int##bits##_t mismatch,                     \
                                              std::int##bits##_t gap) {                        \
        return traced_path<false>(query, qlen, target, tlen, match, mismatch, gap);            \
    }
KELVRO_LINEAR_PATH_MEMBERS(8)
KELVRO_LINEAR_PATH_MEMBERS(16)
KELVRO_LINEAR_PATH_MEMBERS(32)
KELVRO_LINEAR_PATH_MEMBERS(64)
#undef KELVRO_LINEAR_PATH_MEMBERS

namespace {

[[noreturn]] void unsupported_profile_width() {
    PyErr_SetString(PyExc_RuntimeError, "unsupported profile traceback width");
    throw nb::python_error();
}

// The channel pair of the call, then the member of its width; the three
// scores narrowed to the cell type by keeping their low bits.
template <class Result, class F8, class F16, class F32, class F64>
Result by_width(PyObject* query, PyObject* target, std::int64_t a, std::int64_t b,
                std::int64_t g, std::int32_t width, F8 f8, F16 f16, F32 f32, F64 f64) {
    const ChannelPairU8 pair = preprocess_pair(query, target, a, b, g, g, width);
    const std::uint8_t* q = pair.query.data();
    const std::uint8_t* t = pair.target.data();
    const std::size_t m = pair.query.size(), n = pair.target.size();
    switch (pair.width) {
        case 8:
            return f8(q, m, t, n, static_cast<std::int8_t>(a), static_cast<std::int8_t>(b),
                      static_cast<std::int8_t>(g));
        case 16:
            return f16(q, m, t, n, static_cast<std::int16_t>(a), static_cast<std::int16_t>(b),
                       static_cast<std::int16_t>(g));
        case 32:
            return f32(q, m, t, n, static_cast<std::int32_t>(a), static_cast<std::int32_t>(b),
                       static_cast<std::int32_t>(g));
        case 64: return f64(q, m, t, n, a, b, g);
        default: unsupported_profile_width();
    }
}

}  // namespace

AlignmentPath sw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width) {
    return by_width<AlignmentPath>(query, target, match, mismatch, gap, width,
                                   sw_traceback_result_i8, sw_traceback_result_i16,
                                   sw_traceback_result_i32, sw_traceback_result_i64);
}

AlignmentPath nw_path_by_width(PyObject* query, PyObject* target, std::int64_t match,
                               std::int64_t mismatch, std::int64_t gap, std::int32_t width) {
    return by_width<AlignmentPath>(query, target, match, mismatch, gap, width,
                                   nw_traceback_result_i8, nw_traceback_result_i16,
                                   nw_traceback_result_i32, nw_traceback_result_i64);
}

std::string sw_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                              std::int64_t mismatch, std::int64_t gap, std::int32_t width) {
    return by_width<std::string>(query, target, match, mismatch, gap, width,
                                 sw_traceback_cigar_i8, sw_traceback_cigar_i16,
                                 sw_traceback_cigar_i32, sw_traceback_cigar_i64);
}

#endif

}  // namespace kelvro
