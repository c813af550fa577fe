// The pair of a _generic CIGAR request, converted once.  The 8-bit channel
// of preprocess_pair serves every pair it takes; str, object and array
// pairs of more than 256 distinct symbols, which it refuses, become 32-bit
// tokens (code points, or dense ids of the items or of the array values)
// whose width holds the score bound and the largest token, as on the
// tokenised pair.  Every gap road of the CIGAR drivers reads this pair, so
// they take the same inputs (and widths) whatever the gap scores.
#pragma once

#include <Python.h>

#include <cstdint>
#include <variant>

#include "core/channel_pair.hpp"

namespace kelvro::backend_generic {

using WideTokenPair = ChannelPair<std::uint32_t>;
using CigarPair = std::variant<ChannelPairU8, WideTokenPair>;

// (query, target, match, mismatch, gap open, gap extend, width); the errors
// of preprocess_pair, less its limit of 256 distinct symbols.
CigarPair cigar_pair(PyObject* query, PyObject* target, std::int64_t match,
                     std::int64_t mismatch, std::int64_t gap_open, std::int64_t gap_extend,
                     std::int32_t width);

}  // namespace kelvro::backend_generic
