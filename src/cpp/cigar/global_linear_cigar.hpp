// Global alignment CIGAR under a linear gap score of zero or less, over the
// 8-bit channel tokens: a full move matrix for pairs of fewer than 2^24
// cells, a divide-and-conquer split on the middle query row for larger ones.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

namespace kelvro {

// preprocess_pair (gap as both opening and extension score), then the member
// of the pair's width; RuntimeError "unsupported profile traceback width"
// for any other width.  `width` 0 is automatic.
std::string global_linear_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap,
                                         std::int32_t width);

// 64-bit FNV-style digest of a CIGAR text (fixed starting value, length
// folded in last).
std::uint64_t cigar_digest(const std::string& text);

}  // namespace kelvro
