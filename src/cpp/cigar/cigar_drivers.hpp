// The CIGAR drivers: one pairwise request in, the CIGAR text of its optimal
// local or global alignment out.  Each backend defines its own pair; the
// Python bindings of cigar_bindings.cpp call whichever the module holds.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

namespace kelvro {

// (query, target, match, mismatch, gap open, gap extend, width); width 0 is
// automatic.  Equal open and extend scores are a linear gap.
std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width);
std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width);

}  // namespace kelvro
