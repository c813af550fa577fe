// Wide-token pairs: one query and one target as 16-, 32- or 64-bit tokens for
// the wide-token Farrar roads.  Arrays of 2-, 4- or 8-byte elements keep their
// raw element bit patterns; `str` pairs become dense 16-bit ids or 32-bit code
// points.  Every converter also computes the score bound and checks `width=`.
// These exist only in the SSE4.1 module.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>

#include "core/byte_view.hpp"
#include "core/channel_pair.hpp"
#include "core/errors.hpp"
#include "core/wide_token_ids.hpp"

namespace kelvro {

using ChannelPairU16 = ChannelPair<std::uint16_t>;
using ChannelPairU32 = ChannelPair<std::uint32_t>;
using ChannelPairU64 = ChannelPair<std::uint64_t>;

// Raw element values of two held probes whose element size is 8, 4 or 2
// bytes (the caller checks the dtype).  `width` is the requested width
// (0 = automatic); the recorded `width` is the token width.
ChannelPairU64 tokenise_ndarray_pair_u64(const BufferProbe& query, const BufferProbe& target,
                                         std::int64_t match_score, std::int64_t mismatch_score,
                                         std::int64_t gap_open_score,
                                         std::int64_t gap_extend_score, std::int32_t width);
ChannelPairU32 tokenise_ndarray_pair_u32(const BufferProbe& query, const BufferProbe& target,
                                         std::int64_t match_score, std::int64_t mismatch_score,
                                         std::int64_t gap_open_score,
                                         std::int64_t gap_extend_score, std::int32_t width);
ChannelPairU16 tokenise_ndarray_pair_u16(const BufferProbe& query, const BufferProbe& target,
                                         std::int64_t match_score, std::int64_t mismatch_score,
                                         std::int64_t gap_open_score,
                                         std::int64_t gap_extend_score, std::int32_t width);

// Two `str`: every code point as a 32-bit token.
ChannelPairU32 tokenise_str_pair_u32(PyObject* query, PyObject* target,
                                     std::int64_t match_score, std::int64_t mismatch_score,
                                     std::int64_t gap_open_score, std::int64_t gap_extend_score,
                                     std::int32_t width);

// Two `str`: dense 16-bit ids in first-seen order over the query, then the
// target.  ValueError beyond 65,535 distinct code points.
ChannelPairU16 wide_tokenise_pair(PyObject* query, PyObject* target, std::int64_t match_score,
                                  std::int64_t mismatch_score, std::int64_t gap_open_score,
                                  std::int64_t gap_extend_score, std::int32_t width);

// Two `str`: whether they hold at most `limit` distinct code points together.
bool fits_alphabet_pair(PyObject* query, PyObject* target, std::uint64_t limit);
// Two `str`: whether they hold at most 65,535 distinct code points together.
bool fits_u16_alphabet_pair(PyObject* query, PyObject* target);


}  // namespace kelvro

#endif  // KELVRO_VARNEL
