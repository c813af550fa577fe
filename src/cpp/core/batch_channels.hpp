// One query and many targets as tokens in one symbol space, with the score
// bound and the kernel width of the whole batch (SIMD module only).
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/byte_view.hpp"
#include "core/errors.hpp"
#include "core/kernel_width.hpp"

namespace kelvro {

// Errors of the array targets of a batch.
inline constexpr const char* kTargetDtypeMessage =
    "ndarray target dtype is not supported for alignment; supported dtypes are int8/16/32/64, "
    "uint8/16/32/64, and float16/32/64.";
inline constexpr const char* kArrayMixMessage =
    "ndarray inputs can only align against another ndarray of the same dtype; mixing ndarray "
    "with bytes/str/sequence is not supported";
inline constexpr const char* kSameDtypeMessage =
    "ndarray query and targets must all share the same dtype";

template <class T>
struct ChannelBatch {
    KernelWidth width = 8;
    std::uint64_t symbol_count = 0;
    std::uint64_t score_bound = 0;
    std::vector<T> query;
    std::vector<std::vector<T>> targets;
};
using ChannelBatchU8 = ChannelBatch<std::uint8_t>;

// The held buffer of an array target whose dtype is the query's; TypeError
// for a non-array target, a refused buffer (unsupported format, non-native
// byte order) and another dtype.
BufferProbe probe_array_target(PyObject* target, const BufferProbe& query);

// Token class a batch needs: 0 for 8-bit channels, 1 for 16-bit tokens,
// 2 for 32-bit tokens, 3 for 64-bit array elements.  `query_probe` is the
// caller's probe_buffer of the query, the one its tokens are then copied
// from: a query's buffer is asked for once, since a __buffer__ method may
// answer with another element type or length the next time.  Raises
// nothing.
int classify_batch_tokens(PyObject* query, const BufferProbe& query_probe,
                          PyObject* const* targets, std::size_t count);

// The 8-bit batch of a class-0 query and its targets (`targets` holds
// `count` borrowed items).  Tokens: raw bytes for bytes and int8/uint8
// arrays, dense ids shared by the whole batch for str and for sequences of
// hashable objects.  Raises the input errors of the pair converter's
// family (kind mixes, dtypes, the 256-symbol limit) and then the width
// errors (`width` 0 = automatic, checked against the automatic width of the
// query and the longest target).
ChannelBatchU8 preprocess_batch(PyObject* query, PyObject* const* targets, std::size_t count,
                                std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                                std::int64_t gap_extend, std::int32_t width);

// The tokenising half of preprocess_batch (no bound, no width), over the
// caller's probe of the query (released once the tokens are copied).  With
// `wide_objects`, a batch of sequences of objects holding more than 256
// distinct items is not refused: the dense ids of its items (from 0, first
// seen first over the query and then each target) go there, with their
// count as symbol_count, and the returned batch is empty.
ChannelBatchU8 tokenise_batch_u8(PyObject* query, BufferProbe& query_probe,
                                 PyObject* const* targets, std::size_t count,
                                 ChannelBatch<std::uint64_t>* wide_objects = nullptr);

// Sets score_bound and width from the query and the longest target.
void set_batch_width(ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
                     std::int64_t gap_open, std::int64_t gap_extend, std::int32_t width);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
