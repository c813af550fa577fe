// The CIGAR drivers: one pairwise request in, the CIGAR text of its optimal
// local or global alignment out.  Each backend defines its own local and
// global driver (with its trade form) and its prepared-record writer; the
// affine engine, the trade engine and the Python bindings of
// cigar_bindings.cpp are shared by both modules.
//
// Every driver reaches the call's checkpoint (the binding's
// SignalCheckpoint) within each long pass it runs, the score pass first
// included: signal handlers run there, and one that raises (Ctrl-C) stops
// the call.  What a driver keeps across a checkpoint is the call's own.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cigar/affine_cigar.hpp"
#include "core/checkpoint.hpp"

namespace kelvro {

// (query, target, match, mismatch, gap open, gap extend, width); width 0 is
// automatic.  Equal open and extend scores are a linear gap.
std::string smith_waterman_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap_open,
                                      std::int64_t gap_extend, std::int32_t width,
                                      Checkpoint& checkpoint);
std::string needleman_wunsch_cigar_impl(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width,
                                        Checkpoint& checkpoint);

// Per backend: the record of a later affine CIGAR request (pair, scores and
// the optimum of `kind`).
PreparedAffineCigar prepare_affine_cigar(AlignmentKind kind, PyObject* query, PyObject* target,
                                         std::int64_t match, std::int64_t mismatch,
                                         std::int64_t gap_open, std::int64_t gap_extend,
                                         std::int32_t width, Checkpoint& checkpoint);

// Shared: the local CIGAR of a linear gap of zero or less by forward,
// backward and divide-and-conquer passes; nothing when they find no block
// that scores the optimum.  RuntimeError "unsupported profile traceback
// width" for a width byte that is not 8, 16, 32 or 64.
template <class Tok>
std::optional<std::string> local_trade_cigar_of(const ChannelPair<Tok>& pair, std::int64_t match,
                                                std::int64_t mismatch, std::int64_t gap,
                                                Checkpoint* checkpoint);

#define KELVRO_LOCAL_TRADE_CIGAR_EXTERN(Tok)                                                   \
    extern template std::optional<std::string> local_trade_cigar_of<Tok>(                      \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_LOCAL_TRADE_CIGAR_EXTERN)
#undef KELVRO_LOCAL_TRADE_CIGAR_EXTERN

// Per backend: local_trade_cigar_of for a linear gap of zero or less,
// smith_waterman_cigar_impl otherwise and when it gives no text.
std::string smith_waterman_trade_cigar_impl(PyObject* query, PyObject* target,
                                            std::int64_t match, std::int64_t mismatch,
                                            std::int64_t gap_open, std::int64_t gap_extend,
                                            std::int32_t width, Checkpoint& checkpoint);

}  // namespace kelvro
