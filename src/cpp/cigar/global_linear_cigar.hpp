// Global alignment CIGAR under a linear gap score of zero or less, over the
// 8-bit channel tokens (in _generic also 32-bit tokens): a full move matrix for pairs of fewer than 2^24
// cells, a divide-and-conquer split on the middle query row for larger ones.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

#include "cigar/cell_width.hpp"
#include "core/channel_pair.hpp"
#include "core/checkpoint.hpp"

namespace kelvro {

// The member of the pair's width; RuntimeError "unsupported profile
// traceback width" for any other width.  The checkpoint (when given) is
// reached within every pass.
template <class Tok>
std::string global_linear_cigar_of(const ChannelPair<Tok>& pair, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap,
                                   Checkpoint* checkpoint);

#define KELVRO_GLOBAL_LINEAR_CIGAR_EXTERN(Tok)                                                 \
    extern template std::string global_linear_cigar_of<Tok>(                                   \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_GLOBAL_LINEAR_CIGAR_EXTERN)
#undef KELVRO_GLOBAL_LINEAR_CIGAR_EXTERN

// preprocess_pair (gap as both opening and extension score), then
// global_linear_cigar_of.  `width` 0 is automatic.
std::string global_linear_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap,
                                         std::int32_t width, Checkpoint* checkpoint);

// 64-bit FNV-style digest of a CIGAR text (fixed starting value, length
// folded in last).
std::uint64_t cigar_digest(const std::string& text);

}  // namespace kelvro
