/*
 * Helpers between native code and Python: they raise Python errors as C++ exceptions, read
 * optional arguments where None picks a default, and bound how large a score can get.
 */
#include "core/errors.hpp"

#include <algorithm>

namespace kelvro {

// The error must be set first: nb::python_error takes over the pending one when constructed.
[[noreturn]] static void raise_with(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw nb::python_error();
}

void raise_value_error(const char* message) { raise_with(PyExc_ValueError, message); }
void raise_overflow_error(const char* message) { raise_with(PyExc_OverflowError, message); }
void raise_type_error(const char* message) { raise_with(PyExc_TypeError, message); }
void raise_runtime_error(const char* message) { raise_with(PyExc_RuntimeError, message); }

GapScores resolve_gap_scores(std::int64_t gap_score, nb::handle gap_open_score,
                             nb::handle gap_extend_score) {
    GapScores g;
    g.open = gap_open_score.is_none() ? gap_score : nb::cast<std::int64_t>(gap_open_score);
    // Falls back to the resolved open, not to gap_score: gap_score -1 with open -5 alone gives -5
    // for both.
    g.extend = gap_extend_score.is_none() ? g.open : nb::cast<std::int64_t>(gap_extend_score);
    return g;
}

std::uint32_t unsigned_width_argument(nb::handle width) {
    return width_argument<std::uint32_t>(width);
}

static std::uint64_t magnitude(std::int64_t v) {
    // Negated as unsigned, since int64 cannot hold the magnitude of its own minimum.
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::uint64_t score_bound(std::uint64_t query_length, std::uint64_t target_length,
                          std::int64_t s1, std::int64_t s2, std::int64_t s3, std::int64_t s4) {
    std::uint64_t m = magnitude(s1);
    for (std::int64_t s : {s2, s3, s4}) m = std::max(m, magnitude(s));
    std::uint64_t total;
    if (__builtin_add_overflow(query_length, target_length, &total)) return ~std::uint64_t(0);
    if (m == 0 || total == 0) return 0;
    // Lengths 3 and 4 with scores 2, -3, 0, -1 give 7 * 3 = 21; an overflow saturates, so it
    // cannot wrap to a small bound.
    std::uint64_t bound;
    if (__builtin_mul_overflow(total, m, &bound)) return ~std::uint64_t(0);
    return bound;
}

}  // namespace kelvro
