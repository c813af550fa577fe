/*
 * Turns one query and its targets into the token vectors, symbol count, score bound and token
 * width of a ChannelBatch. Arrays are copied bit for bit, while str input becomes 32-bit code
 * points or dense 16-bit ids. Each converter fills the query and targets first and calls
 * finish_batch last, because that step reads their sizes. Failures leave as exceptions, so a
 * partly filled batch is not returned.
 */
#include "core/wide_token_batch.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>

#include "core/byte_view.hpp"
#include "core/channel_pair.hpp"
#include "core/kernel_width.hpp"
#include "core/wide_token_ids.hpp"

namespace kelvro {

namespace {

// symbol_count (unless the converter set it), score_bound and width from
// the query and the longest target.
template <class T>
void finish_batch(ChannelBatch<T>& batch, std::int64_t match, std::int64_t mismatch,
                  std::int64_t gap_open, std::int64_t gap_extend, bool raw_values) {
    // Stays 0 when there are no targets or all are empty.
    std::uint64_t longest = 0;
    for (const auto& t : batch.targets) longest = std::max<std::uint64_t>(longest, t.size());
    // Raw tokens are not numbered, so lengths stand in for the alphabet: a query of 5 with targets
    // of 3 and 9 records 14, enough for the query and any one target.
    if (raw_values) batch.symbol_count = batch.query.size() + longest;
    batch.score_bound =
        score_bound(batch.query.size(), longest, match, mismatch, gap_open, gap_extend);
    // The token width, 16 for uint16_t, whatever score_bound came out as.
    batch.width = static_cast<KernelWidth>(8 * sizeof(T));
}

}  // namespace

template <class T>
ChannelBatch<T> tokenise_ndarray_batch(BufferProbe& query, PyObject* const* items,
                                       std::size_t count, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend) {
    ChannelBatch<T> batch;
    batch.query = probe_tokens<T>(query);
    batch.targets.reserve(count);
    // Each target is probed against the held query, so the query may be released only after this
    // loop.
    for (std::size_t i = 0; i < count; ++i)
        batch.targets.push_back(probe_tokens<T>(probe_array_target(items[i], query)));
    query.release();
    finish_batch(batch, match, mismatch, gap_open, gap_extend, true);
    return batch;
}

// The template body is visible only in this source file, so other sources can link to these three
// token sizes alone.
template ChannelBatchU16 tokenise_ndarray_batch<std::uint16_t>(
    BufferProbe&, PyObject* const*, std::size_t, std::int64_t, std::int64_t, std::int64_t,
    std::int64_t);
template ChannelBatchU32 tokenise_ndarray_batch<std::uint32_t>(
    BufferProbe&, PyObject* const*, std::size_t, std::int64_t, std::int64_t, std::int64_t,
    std::int64_t);
template ChannelBatchU64 tokenise_ndarray_batch<std::uint64_t>(
    BufferProbe&, PyObject* const*, std::size_t, std::int64_t, std::int64_t, std::int64_t,
    std::int64_t);

ChannelBatchU32 tokenise_str_batch_u32(PyObject* query, PyObject* const* items,
                                       std::size_t count, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend) {
    ChannelBatchU32 batch;
    batch.query = unicode_to_u32(query);
    batch.targets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) batch.targets.push_back(unicode_to_u32(items[i]));
    finish_batch(batch, match, mismatch, gap_open, gap_extend, true);
    return batch;
}

ChannelBatchU16 wide_tokenise_batch(PyObject* query, PyObject* const* items, std::size_t count,
                                    std::int64_t match, std::int64_t mismatch,
                                    std::int64_t gap_open, std::int64_t gap_extend) {
    ChannelBatchU16 batch;
    {
        // One table serves the whole batch, so equal code points get equal ids everywhere: query
        // "aba" gives 0, 1, 0, target "bc" then gives 1, 2, and symbol_count is 3. The block frees
        // the table once its size is read.
        DenseIds ids;
        batch.query = dense_ids(ids, query);
        batch.targets.reserve(count);
        for (std::size_t i = 0; i < count; ++i) batch.targets.push_back(dense_ids(ids, items[i]));
        batch.symbol_count = ids.size();
    }
    finish_batch(batch, match, mismatch, gap_open, gap_extend, false);
    return batch;
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
