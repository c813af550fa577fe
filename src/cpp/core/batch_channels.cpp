// Batch classification and the 8-bit batch converter.
#include "core/batch_channels.hpp"

#if defined(KELVRO_VARNEL)

#include <nanobind/nanobind.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_view.hpp"
#include "core/channel_pair.hpp"
#include "core/kernel_width.hpp"
#include "core/symbol_id_table.hpp"
#include "core/token_pair.hpp"

namespace kelvro {

namespace {

constexpr const char* kBytesStrMessage =
    "bytes and str inputs cannot be aligned directly against each other";
constexpr const char* kQueryDtypeMessage =
    "ndarray query dtype is not supported for alignment; supported dtypes are int8/16/32/64, "
    "uint8/16/32/64, and float16/32/64.";
constexpr const char* kArrayTargetsMessage =
    "ndarray targets cannot align against a non-ndarray query; convert all sides to the same "
    "input kind";

template <class Char>
bool add_code_points(SymbolIdTable& seen, const Char* p, std::size_t n) {
    // The limit is tested after each insertion, so a long text stops being scanned as soon as it
    // is exceeded.
    for (std::size_t i = 0; i < n; ++i)
        if (seen.add(p[i]) > 65535) return false;
    return true;
}

// false once more than 65,535 distinct code points were seen.
bool add_str_code_points(SymbolIdTable& seen, PyObject* s) {
    const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
    const void* d = PyUnicode_DATA(s);
    // Reads the string's storage at its own width, so no decoded copy is made.
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: return add_code_points(seen, static_cast<const Py_UCS1*>(d), n);
        case PyUnicode_2BYTE_KIND: return add_code_points(seen, static_cast<const Py_UCS2*>(d), n);
        default: return add_code_points(seen, static_cast<const Py_UCS4*>(d), n);
    }
}

// The flags in `seen` accumulate over calls, so the result covers every sequence passed with the
// same array, not just this one. The roads below ignore it and count once at the end.
std::uint64_t count_seen(const std::vector<std::uint8_t>& tokens, std::array<bool, 256>& seen) {
    for (std::uint8_t t : tokens) seen[t] = true;
    return static_cast<std::uint64_t>(std::count(seen.begin(), seen.end(), true));
}

// Copies the data, so the tokens outlive the release of the probe. One token per byte is one per
// element only for the one-byte dtypes, those that classify_batch_tokens puts in class 0.
std::vector<std::uint8_t> probe_bytes(const BufferProbe& probe) {
    const auto* p = static_cast<const std::uint8_t*>(probe.data());
    return std::vector<std::uint8_t>(p, p + probe.byte_length());
}

void array_road(ChannelBatchU8& batch, BufferProbe& query, PyObject* const* targets,
                std::size_t count) {
    std::vector<BufferProbe> probes;
    probes.reserve(count);
    // All targets are probed before any data is copied, so an unsuitable one raises before the
    // batch is filled. Each buffer is then held until its own copy is made.
    for (std::size_t i = 0; i < count; ++i) probes.push_back(probe_array_target(targets[i], query));
    std::array<bool, 256> seen{};
    batch.query = probe_bytes(query);
    count_seen(batch.query, seen);
    batch.targets.reserve(count);
    for (BufferProbe& p : probes) {
        batch.targets.push_back(probe_bytes(p));
        count_seen(batch.targets.back(), seen);
        p.release();
    }
    batch.symbol_count = static_cast<std::uint64_t>(std::count(seen.begin(), seen.end(), true));
    query.release();
}

// Tokens are the raw byte values, so symbol_count is the number of distinct values and not a bound
// on them: query b"AC" with target b"CG" gives tokens 65, 67 and 67, 71 and a symbol_count of 3.
void bytes_road(ChannelBatchU8& batch, PyObject* query, PyObject* const* targets,
                std::size_t count) {
    std::array<bool, 256> seen{};
    batch.query = bytes_to_u8(query);
    count_seen(batch.query, seen);
    batch.targets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        batch.targets.push_back(bytes_to_u8(targets[i]));
        count_seen(batch.targets.back(), seen);
    }
    batch.symbol_count = static_cast<std::uint64_t>(std::count(seen.begin(), seen.end(), true));
}

void str_road(ChannelBatchU8& batch, PyObject* query, PyObject* const* targets,
              std::size_t count) {
    // A lookup size of 0 marks a string that the direct table cannot serve. One such string moves
    // the whole batch to the SymbolIdTable, because ids from two different tables would not be
    // comparable; the loop stops at the first one.
    std::size_t lookup = direct_unicode_lookup_size(query);
    bool four_byte = lookup == 0;
    for (std::size_t i = 0; i < count && !four_byte; ++i) {
        const std::size_t s = direct_unicode_lookup_size(targets[i]);
        if (s == 0) four_byte = true;
        lookup = std::max(lookup, s);
    }
    batch.targets.reserve(count);
    if (four_byte) {
        SymbolIdTable ids;
        batch.query = unicode_token_channel(query, ids);
        for (std::size_t i = 0; i < count; ++i)
            batch.targets.push_back(unicode_token_channel(targets[i], ids));
        batch.symbol_count = ids.size();
        return;
    }
    // The table is sized for the largest lookup in the batch before any string is converted, then
    // shared by query and targets so that equal characters get equal ids.
    SymbolRemapTable table;
    acquire_symbol_remap_table(table, lookup);
    batch.query = shared_unicode_channel(table, query);
    for (std::size_t i = 0; i < count; ++i)
        batch.targets.push_back(shared_unicode_channel(table, targets[i]));
    batch.symbol_count = table.count;
}

// The object batch without the 256-symbol limit: dense ids of every item,
// narrowed into `batch` when they fit 8-bit channels, else kept in `wide`.
void object_ids_road(ChannelBatchU8& batch, ChannelBatch<std::uint64_t>& wide, PyObject* query,
                     PyObject* const* targets, std::size_t count) {
    // The context numbers items through this counter across all sequences, so it ends as the
    // distinct item count of the batch.
    std::uint64_t counter = 0;
    ObjectTokenContext context(&counter);
    auto ids = [&](PyObject* sequence, const char* name) {
        std::vector<std::uint64_t> out = tokenise_objects(context, sequence_items(sequence, name));
        for (std::uint64_t& id : out) --id;  // tokenise_objects numbers from 1
        return out;
    };
    wide.query = ids(query, "query");
    wide.targets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) wide.targets.push_back(ids(targets[i], "target"));
    wide.symbol_count = counter;
    // Ids start at 0, so 256 distinct items use 0 to 255 and still fit in 8 bits, while 257 do
    // not. Returning here leaves `batch` empty and the ids in `wide`.
    if (counter > 256) return;
    auto narrow = [](const std::vector<std::uint64_t>& v) {
        return std::vector<std::uint8_t>(v.begin(), v.end());
    };
    batch.query = narrow(wide.query);
    batch.targets.reserve(count);
    for (const auto& t : wide.targets) batch.targets.push_back(narrow(t));
    batch.symbol_count = counter;
    // Resetting `wide` puts its symbol_count back to 0, against at least 257 after the early
    // return, which tells a caller where the tokens are.
    wide = ChannelBatch<std::uint64_t>();
}

// Writes 8-bit channels directly, with no wide copy to fall back on. The single context must serve
// the query and all targets, or equal items would get different ids.
void objects_road(ChannelBatchU8& batch, PyObject* query, PyObject* const* targets,
                  std::size_t count) {
    std::uint64_t counter = 0;
    ObjectTokenContext context(&counter);
    {
        ItemRefs items = sequence_items(query, "query");
        batch.query = sequence_token_channel(context, items);
    }
    batch.targets.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ItemRefs items = sequence_items(targets[i], "target");
        batch.targets.push_back(sequence_token_channel(context, items));
    }
    batch.symbol_count = counter;
}

}  // namespace

BufferProbe probe_array_target(PyObject* target, const BufferProbe& query) {
    // bytes objects export a buffer too, so they have to be turned away by type before the buffer
    // check.
    if (is_bytes(target) || is_str(target) || !PyObject_CheckBuffer(target))
        raise_type_error(kArrayMixMessage);
    BufferProbe p = probe_buffer(target);
    if (!p.held()) {
        PyErr_Clear();
        raise_type_error(refused_array_message(p, "ndarray target", kTargetDtypeMessage).c_str());
    }
    // Compares the element type and not just its size: int8 against uint8 is refused although both
    // are one byte wide.
    if (p.dtype() != query.dtype()) raise_type_error(kSameDtypeMessage);
    return p;
}

int classify_batch_tokens(PyObject* query, const BufferProbe& query_probe,
                          PyObject* const* targets, std::size_t count) {
    if (is_bytes(query)) return 0;
    if (is_str(query)) {
        bool one_byte = is_latin1_str(query);
        for (std::size_t i = 0; i < count; ++i) {
            // A target of another kind ends the classification with class 0; tokenise_batch_u8
            // looks at the kinds again and raises where needed.
            if (!is_str(targets[i])) return 0;
            one_byte = one_byte && is_latin1_str(targets[i]);
        }
        // One-byte strings hold at most 256 distinct code points, so counting them is unnecessary.
        if (one_byte) return 0;
        SymbolIdTable seen;
        if (!add_str_code_points(seen, query)) return 2;
        for (std::size_t i = 0; i < count; ++i)
            if (!add_str_code_points(seen, targets[i])) return 2;
        // Counted over query and targets together: 300 distinct code points give class 1, 70,000
        // give class 2 through the early returns above.
        return seen.size() > 256 ? 1 : 0;
    }
    // A refused array also lands here as class 0, and its error is raised by tokenise_batch_u8.
    if (!query_probe.held()) return 0;
    switch (dtype_element_size(query_probe.dtype())) {
        case 8: return 3;
        case 4: return 2;
        case 2: return 1;
        default: return 0;
    }
}

ChannelBatchU8 tokenise_batch_u8(PyObject* query, BufferProbe& query_probe,
                                 PyObject* const* targets, std::size_t count,
                                 ChannelBatch<std::uint64_t>* wide_objects) {
    const bool query_bytes = is_bytes(query), query_str = is_str(query);
    // Without the count test, an empty target list would make both flags true and a bytes or str
    // query would be refused as a mix. With it, such a query takes one of the object roads.
    bool all_bytes = count != 0, all_str = count != 0;
    for (std::size_t i = 0; i < count; ++i) {
        all_bytes = all_bytes && is_bytes(targets[i]);
        all_str = all_str && is_str(targets[i]);
    }
    if ((query_bytes && all_str) || (query_str && all_bytes)) raise_type_error(kBytesStrMessage);
    ChannelBatchU8 batch;
    if (query_probe.rejected())
        raise_type_error(
            refused_array_message(query_probe, "ndarray query", kQueryDtypeMessage).c_str());
    if (query_probe.held()) {
        array_road(batch, query_probe, targets, count);
        return batch;
    }
    // The query is not an array from here on, so an array among the targets is an error, whether
    // its buffer was accepted or refused. Targets that are neither held nor rejected go on as
    // plain sequences.
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* t = targets[i];
        if (is_bytes(t) || is_str(t)) continue;
        BufferProbe p = probe_buffer(t);
        if (p.held() || p.rejected()) {
            PyErr_Clear();
            raise_type_error(kArrayTargetsMessage);
        }
        PyErr_Clear();
    }
    // The byte and str roads need every target to match the query's kind; any other combination
    // still left is tokenised item by item.
    if (query_bytes && all_bytes) bytes_road(batch, query, targets, count);
    else if (query_str && all_str) str_road(batch, query, targets, count);
    else if (wide_objects) object_ids_road(batch, *wide_objects, query, targets, count);
    else objects_road(batch, query, targets, count);
    return batch;
}

// One width serves the whole batch, so the bound is taken from the longest target: with targets of
// 5, 12 and 9 tokens it uses 12. Must run after tokenising, since it reads the token counts; a
// batch left empty in favour of `wide_objects` would be bounded as length 0.
void set_batch_width(ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
                     std::int64_t gap_open, std::int64_t gap_extend, std::int32_t width) {
    std::uint64_t longest = 0;
    for (const auto& t : batch.targets) longest = std::max<std::uint64_t>(longest, t.size());
    batch.score_bound =
        score_bound(batch.query.size(), longest, match, mismatch, gap_open, gap_extend);
    batch.width = resolve_width(width_for_bound(batch.score_bound), width);
}

ChannelBatchU8 preprocess_batch(PyObject* query, PyObject* const* targets, std::size_t count,
                                std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                                std::int64_t gap_extend, std::int32_t width) {
    BufferProbe query_probe = probe_buffer(query);
    // No `wide_objects` is passed, so object sequences take objects_road. Input errors are raised
    // here, ahead of the width errors of the next call.
    ChannelBatchU8 batch = tokenise_batch_u8(query, query_probe, targets, count);
    set_batch_width(batch, match, mismatch, gap_open, gap_extend, width);
    return batch;
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
