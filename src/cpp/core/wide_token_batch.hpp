// Wide-token batches: one query and many targets as 16-, 32- or 64-bit
// tokens for the wide-token batch kernels, the batch twins of the
// wide-token pairs (classes 1 to 3 of classify_batch_tokens).
//
// Arrays keep their raw element bit patterns (a float compares by its bits);
// `str` batches become 32-bit code points, or dense 16-bit ids in first-seen
// order over the query and then each target.  Each converter records the
// score bound of the query and the longest target; none takes a width (the
// caller checks the bound and `width=`).  `items` holds `count` borrowed
// targets.  SSE4.1 module only.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>

#include "core/batch_channels.hpp"
#include "core/byte_view.hpp"

namespace kelvro {

using ChannelBatchU16 = ChannelBatch<std::uint16_t>;
using ChannelBatchU32 = ChannelBatch<std::uint32_t>;
using ChannelBatchU64 = ChannelBatch<std::uint64_t>;

// T is 16, 32 or 64-bit: `query` is the held probe of the query whose
// class was chosen from it (elements of T's size), released once the tokens
// are copied; a target that is bytes, str or no buffer, a target whose
// buffer is refused (unsupported format, non-native byte order, not
// contiguous), or a target of another dtype raises TypeError, for the first
// such target.
template <class T>
ChannelBatch<T> tokenise_ndarray_batch(BufferProbe& query, PyObject* const* items, std::size_t count,
                                       std::int64_t match, std::int64_t mismatch,
                                       std::int64_t gap_open, std::int64_t gap_extend);

// The query and every target are str.
ChannelBatchU32 tokenise_str_batch_u32(PyObject* query, PyObject* const* items,
                                       std::size_t count, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend);
// ValueError beyond 65,535 distinct code points in all.
ChannelBatchU16 wide_tokenise_batch(PyObject* query, PyObject* const* items, std::size_t count,
                                    std::int64_t match, std::int64_t mismatch,
                                    std::int64_t gap_open, std::int64_t gap_extend);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
