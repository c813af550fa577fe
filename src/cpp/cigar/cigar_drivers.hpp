// The CIGAR drivers: one pairwise request in, the CIGAR text of its optimal
// local or global alignment out.  Each backend defines its own local and
// global driver, its optimum of a channel pair and its prepared-record
// writer; the affine road, the trade engine and the Python bindings of
// cigar_bindings.cpp are shared by both modules.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

#include "cigar/affine_cigar.hpp"

namespace kelvro {

// (query, target, match, mismatch, gap open, gap extend, width); width 0 is
// automatic.  Equal open and extend scores are a linear gap.
std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width);
std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width);

// Per backend: the optimal affine score of the channel pair, which the
// banded pass checks its band against.
std::int64_t channel_affine_optimum(AlignmentKind kind, const ChannelPairU8& pair,
                                    std::int64_t match, std::int64_t mismatch,
                                    std::int64_t gap_open, std::int64_t gap_extend);

// Per backend: the record of a later affine CIGAR request (pair, scores and
// the optimum of `kind`).
PreparedAffineCigar prepare_affine_cigar(AlignmentKind kind, PyObject* query, PyObject* target,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap_open, std::int64_t gap_extend,
                                         std::int32_t width);

// Shared: the affine road of both drivers (channel pair, its optimum, the
// banded engine with the full pass behind it).
std::string affine_cigar_impl(AlignmentKind kind, PyObject* query, PyObject* target,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, std::int32_t width);

// Shared: the local CIGAR by forward, backward and divide-and-conquer passes
// for a linear gap of zero or less; smith_waterman_cigar_impl otherwise.
std::string smith_waterman_trade_cigar_impl(PyObject* query, PyObject* target,
                                            std::int64_t match, std::int64_t mismatch,
                                            std::int64_t gap_open, std::int64_t gap_extend,
                                            std::int32_t width);

}  // namespace kelvro
