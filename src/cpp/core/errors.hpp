// Raising Python errors from native code, gap-score resolution, the
// `width=` argument and the score bound.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <utility>

namespace kelvro {

namespace nb = nanobind;

// Set the Python error with exactly `message` and throw nb::python_error.
[[noreturn]] void raise_value_error(const char* message);
[[noreturn]] void raise_overflow_error(const char* message);
[[noreturn]] void raise_type_error(const char* message);
[[noreturn]] void raise_runtime_error(const char* message);

// TypeError of an entry point whose `targets` is not a sequence.
inline constexpr const char* kTargetsSequenceMessage =
    "targets must be a sequence of target sequences";

struct GapScores {
    std::int64_t open;
    std::int64_t extend;
};

// open = gap_score unless gap_open_score is given; extend = open unless
// gap_extend_score is given.  Non-None objects go through nanobind's integer
// cast (RuntimeError "std::bad_cast" when they do not convert).
GapScores resolve_gap_scores(std::int64_t gap_score, nb::handle gap_open_score,
                             nb::handle gap_extend_score);

// The `width=` argument read as a Width (std::uint32_t or std::int32_t):
// None is 0 (automatic); anything else goes through nanobind's integer cast
// (RuntimeError "std::bad_cast" for a float or a value Width does not hold).
template <class Width>
Width width_argument(nb::handle width) {
    return width.is_none() ? Width(0) : nb::cast<Width>(width);
}

// width_argument<std::uint32_t>, the reading of the CIGAR entry points.
std::uint32_t unsigned_width_argument(nb::handle width);

// (query_length + target_length) * max |score|; all ones when it does not fit.
std::uint64_t score_bound(std::uint64_t query_length, std::uint64_t target_length,
                          std::int64_t s1, std::int64_t s2, std::int64_t s3, std::int64_t s4);

}  // namespace kelvro
