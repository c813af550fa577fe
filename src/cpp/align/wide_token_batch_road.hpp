// The wide-token batch road: one query against many targets whose tokens
// need 16, 32 or 64 bits (classes 1 to 3 of classify_batch_tokens), scored
// against one striped profile over the tokens of all targets.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>

#include <cstdint>
#include <vector>

#include "align/wide_token_farrar.hpp"
#include "core/byte_view.hpp"

namespace kelvro {

// One score per target, in order.  Tokenises by class (arrays: raw element
// values copied from `query_probe`, the probe the class was chosen from;
// str: 16-bit ids for class 1, code points for class 2), then checks
// the score bound of the query and the longest target (OverflowError at
// 2^63 or more) and `width` (0 = automatic; the ValueErrors of the channel
// road, and a wider request widens the lanes), and runs the batch kernels at
// the lane width the bound needs, reaching the checkpoint between targets
// and within a long one.
std::vector<std::int64_t> wide_token_batch_scores(int batch_class, PyObject* query,
                                                  BufferProbe& query_probe,
                                                  PyObject* const* items, std::size_t count,
                                                  WideJob job, const WideScores& scores,
                                                  std::uint32_t width, Checkpoint& checkpoint);

// The same for a batch already tokenised, its score bound set (the object
// batches beyond 256 distinct items).
template <class Tok>
std::vector<std::int64_t> wide_token_batch_scores(const ChannelBatch<Tok>& batch, WideJob job,
                                                  const WideScores& scores, std::uint32_t width,
                                                  Checkpoint& checkpoint);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
