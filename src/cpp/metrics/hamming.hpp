// Hamming distance: the number of positions at which two sequences of the
// same length differ.  Unequal lengths are an error; nothing is padded.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace kelvro::hamming {

namespace nb = nanobind;

inline constexpr const char* kMismatchMessage =
    "hamming: mismatched token widths from preprocess";

// Positions i < n with a[i] != b[i], for elements of one width or code
// units of two (16 bytes per step in _varnel).  Instantiated for every pair
// of uint8_t, uint16_t and uint32_t, and for two uint64_t.
template <class A, class B>
std::uint64_t count_differences(const A* a, const B* b, std::uint64_t n);

// The diagonal cells of the token-width table; ValueError for unequal
// element counts.
std::int64_t hamming_distance_u8(const std::vector<std::uint8_t>& query,
                                 const std::vector<std::uint8_t>& target);
std::int64_t hamming_distance_u16(const std::vector<std::uint16_t>& query,
                                  const std::vector<std::uint16_t>& target);
std::int64_t hamming_distance_u32(const std::vector<std::uint32_t>& query,
                                  const std::vector<std::uint32_t>& target);
std::int64_t hamming_distance_u64(const std::vector<std::uint64_t>& query,
                                  const std::vector<std::uint64_t>& target);

// ValueError "Hamming requires equal-length inputs (query has length ...,
// target has length ...)".
[[noreturn]] void raise_unequal_lengths(std::uint64_t query, std::uint64_t target);

// Python-level cores.
std::int64_t hamming_score_impl(nb::handle query, nb::handle target);
double hamming_normalized_score_impl(nb::handle query, nb::handle target);
std::vector<std::int64_t> hamming_scores_impl(nb::handle query, nb::handle targets);
std::vector<double> hamming_normalized_scores_impl(nb::handle query, nb::handle targets);

}  // namespace kelvro::hamming
