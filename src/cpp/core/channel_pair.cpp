// The 8-bit channel pair and the symbol-id machinery it shares with the
// tokenised pair and the wide-token converters.
#include "core/channel_pair.hpp"

#include <cstring>
#include <type_traits>

#include "core/kernel_width.hpp"

namespace kelvro {

// ---------------------------------------------------------------- items

ItemRefs& ItemRefs::operator=(ItemRefs&& o) noexcept {
    // Self-assignment must be a no-op: release() would drop the very references that are about to
    // be taken over.
    if (this != &o) {
        // The references held so far need their Py_DECREF first. Moving a vector over the old one
        // would only discard the pointers and leak the objects.
        release();
        // Ownership travels with the pointers, so no reference count changes here.
        items_ = std::move(o.items_);
    }
    return *this;
}

// Needs the interpreter lock, since Py_DECREF may destroy an item and run its finaliser. The list
// is emptied afterwards, so a second call, such as the destructor's after an explicit release,
// drops nothing twice.
void ItemRefs::release() noexcept {
    for (PyObject* item : items_) Py_DECREF(item);
    items_.clear();
    items_.shrink_to_fit();
}

// Accepts any iterable: PySequence_Fast hands back a list or tuple itself and collects anything
// else into a new list. Only the exact name "query" selects the query wording; every other name
// gets the target wording.
ItemRefs sequence_items(PyObject* object, const char* name) {
    const char* message = std::strcmp(name, "query") == 0
        ? "query must be bytes, str, or a sequence of immutable hashable objects"
        : "target must be bytes, str, or a sequence of immutable hashable objects";
    PyObject* seq = PySequence_Fast(object, message);
    if (!seq) throw nb::python_error();
    // Owns the fast sequence, so it is let go on return and also when something below throws.
    nb::object owner = nb::steal(seq);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    ItemRefs refs;
    // With the room reserved up front, push_back cannot fail between an item's Py_INCREF and its
    // being stored, which would leak the reference.
    refs.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
        // The sequence only lends its items. It may be the caller's own list, which Python code
        // run later by hashing or comparing could change, so each item is kept alive by a
        // reference of its own.
        Py_INCREF(item);
        refs.push_back(item);
    }
    return refs;
}

// Ids from the context start at 1 and are stored less one, so the 256 allowed symbols fill 0..255.
// Items a, b, a get ids 1, 2, 1 and become 0, 1, 0. A second call with the same context goes on
// from the ids of the first, which is what makes equal items of query and target equal bytes.
std::vector<std::uint8_t> sequence_token_channel(ObjectTokenContext& context,
                                                 const ItemRefs& items) {
    std::vector<std::uint8_t> out;
    out.reserve(items.size());
    for (PyObject* item : items) {
        const std::uint64_t id = context.ids.add(item);
        // Checked before the counter is updated and before the narrowing below, where id 257 would
        // wrap to 0 and pass for the first symbol.
        if (id > 256) raise_value_error(kChannelSymbolLimitMessage);
        *context.counter = context.ids.size();
        out.push_back(static_cast<std::uint8_t>(id - 1));
    }
    return out;
}

// ---------------------------------------------------------------- code points

namespace {

// Acquired by preprocess_pair and the str batch for two str (or a str and
// its targets) already checked, and used up before they return: in between
// only code units are read, no Python code runs, so no nested call can
// acquire them meanwhile.
struct ThreadRemapTables {
    // An entry is the id of a code point, 0..255, or -1 for none yet; the extra value is why the
    // entries are wider than a byte.
    std::vector<std::int16_t> small;     // 256 entries
    // The code points whose entries were set since the last acquisition, so that the next one
    // knows what to reset.
    std::vector<std::uint32_t> small_touched;
    std::vector<std::int16_t> large;     // 65,536 entries
    std::vector<std::uint32_t> large_touched;
};

// One set per thread, so the tables need no locking between threads.
thread_local ThreadRemapTables remap_tables;

// Calls fn(code_point) for every code point of a str, by storage kind.
template <class F>
void for_each_code_point(PyObject* str, F&& fn) {
    const void* data = PyUnicode_DATA(str);
    Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            auto p = static_cast<const Py_UCS1*>(data);
            for (Py_ssize_t i = 0; i < n; ++i) fn(std::uint32_t(p[i]));
            break;
        }
        case PyUnicode_2BYTE_KIND: {
            auto p = static_cast<const Py_UCS2*>(data);
            for (Py_ssize_t i = 0; i < n; ++i) fn(std::uint32_t(p[i]));
            break;
        }
        default: {
            auto p = static_cast<const Py_UCS4*>(data);
            for (Py_ssize_t i = 0; i < n; ++i) fn(std::uint32_t(p[i]));
            break;
        }
    }
}

}  // namespace

// Starts a new numbering: call it once per pair, before the first channel, and not between the
// two. The record's pointers lead into the thread's tables or into the record itself, so a copied
// or moved record must not be used in place of the acquired one.
void acquire_symbol_remap_table(SymbolRemapTable& record, std::size_t size) {
    record.count = 0;
    record.table = nullptr;
    record.touched = nullptr;
    record.owned_table.clear();
    record.owned_touched.clear();
    if (size == 256 || size == 65536) {
        auto& table = size == 256 ? remap_tables.small : remap_tables.large;
        auto& touched = size == 256 ? remap_tables.small_touched : remap_tables.large_touched;
        // True on this thread's first use of the size, when the whole table is filled with -1.
        // Later uses pay only for the loop below.
        if (table.size() != size) table.assign(size, -1);
        // Undoes the previous use, also one that ended in an exception. After a text with three
        // distinct characters, three entries are reset instead of 65,536.
        for (std::uint32_t c : touched) table[c] = -1;
        touched.clear();
        record.table = table.data();
        record.touched = &touched;
        return;
    }
    record.owned_table.assign(size, -1);
    // Size 0 leaves a null table, which must not be looked up; preprocess_pair takes the
    // SymbolIdTable path in that case.
    record.table = size ? record.owned_table.data() : nullptr;
    record.touched = &record.owned_touched;
}

namespace {

// Dense ids of one storage kind's code points through the shared table;
// the counters live in locals so the loop keeps them in registers.
template <class Char>
void remap_code_points(SymbolRemapTable& table, const Char* p, std::size_t n,
                       std::uint8_t* out) {
    // Lookups have no bounds check: the table must have an entry for every value of the storage
    // kind read, 256 for one byte and 65,536 for two.
    std::int16_t* ids = table.table;
    // Numbering resumes where the previous string stopped. "abca" gives 0, 1, 2, 0 and leaves
    // count at 3; "cbd" through the same table then gives 2, 1, 3 and leaves it at 4.
    std::uint64_t count = table.count;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = p[i];
        std::int16_t id = ids[c];
        if (id < 0) {
            // Ids 0..255 are all taken, so this is the 257th distinct code point. Known code
            // points still pass at a full table.
            if (count == 256) {
                table.count = count;
                raise_value_error(kChannelSymbolLimitMessage);
            }
            id = static_cast<std::int16_t>(count++);
            ids[c] = id;
            // Without this record the entry would survive into the next use of the thread's table
            // and give a stale id.
            table.touched->push_back(c);
        }
        out[i] = static_cast<std::uint8_t>(id);
    }
    table.count = count;
}

}  // namespace

std::vector<std::uint8_t> shared_unicode_channel(SymbolRemapTable& table, PyObject* str) {
    const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    std::vector<std::uint8_t> out(n);
    const void* data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND:
            remap_code_points(table, static_cast<const Py_UCS1*>(data), n, out.data());
            break;
        case PyUnicode_2BYTE_KIND:
            remap_code_points(table, static_cast<const Py_UCS2*>(data), n, out.data());
            break;
        default:
            // preprocess_pair does not get here: a four-byte str makes its lookup size 0. Another
            // caller needs a table that covers the largest code point.
            remap_code_points(table, static_cast<const Py_UCS4*>(data), n, out.data());
            break;
    }
    return out;
}

// The path for pairs with a four-byte str, whose code points are too widely spread for a direct
// table. Gives the same dense numbering, in order of first appearance.
std::vector<std::uint8_t> unicode_token_channel(PyObject* str, SymbolIdTable& ids) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
    for_each_code_point(str, [&](std::uint32_t c) {
        const std::uint32_t id = ids.add(c);
        if (id > 256) raise_value_error(kChannelSymbolLimitMessage);
        out.push_back(static_cast<std::uint8_t>(id - 1));
    });
    return out;
}

std::vector<std::uint8_t> bytes_to_u8(PyObject* bytes) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    // Passing the size pointer allows zero bytes inside the content; without it they would be an
    // error.
    if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) throw nb::python_error();
    auto p = reinterpret_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

// Keeps the code points themselves, so there is no limit on distinct symbols.
std::vector<std::uint32_t> unicode_to_u32(PyObject* str) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
    for_each_code_point(str, [&](std::uint32_t c) { out.push_back(c); });
    return out;
}

// ---------------------------------------------------------------- arrays

namespace {

constexpr const char* kNdarraySymbolLimitMessage =
    "ndarray alignment supports at most 256 distinct symbols across query+target in this "
    "release; tokenise inputs to uint8 if you need a smaller alphabet";

// Dense ids for the elements of a held probe, keyed by their bit pattern.
template <class Key>
std::vector<std::uint8_t> ndarray_symbols(const BufferProbe& probe, SymbolIdTable& ids) {
    std::vector<std::uint8_t> out;
    if (!probe.held()) return out;
    std::uint64_t n = probe.element_count();
    out.reserve(n);
    auto base = static_cast<const unsigned char*>(probe.data());
    for (std::uint64_t i = 0; i < n; ++i) {
        // Copied out bytewise, so the buffer need not be aligned for Key. sizeof(Key) must equal
        // the probe's element size, as n counts elements of that size.
        Key key;
        std::memcpy(&key, base + i * sizeof(Key), sizeof(Key));
        const std::uint32_t id = ids.add(key);
        if (id > 256) raise_value_error(kNdarraySymbolLimitMessage);
        out.push_back(static_cast<std::uint8_t>(id - 1));
    }
    return out;
}

template <class Key>
void ndarray_keyed_pair(ChannelPairU8& pair, const BufferProbe& q, const BufferProbe& t) {
    // One table for both sides: equal elements get equal ids, and the final size counts the
    // symbols of the two together.
    SymbolIdTable ids;
    pair.query = ndarray_symbols<Key>(q, ids);
    pair.target = ndarray_symbols<Key>(t, ids);
    pair.symbol_count = ids.size();
}

// Counts the union of both sides: {1, 2, 2} and {2, 3} give 3. Two empty inputs give 0.
std::uint64_t distinct_bytes(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
    bool seen[256] = {};
    std::uint64_t count = 0;
    for (const auto* v : {&a, &b})
        for (std::uint8_t x : *v)
            if (!seen[x]) {
                seen[x] = true;
                ++count;
            }
    return count;
}

std::vector<std::uint8_t> probe_bytes(const BufferProbe& p) {
    auto base = static_cast<const std::uint8_t*>(p.data());
    return std::vector<std::uint8_t>(base, base + p.byte_length());
}

}  // namespace

void ndarray_pair_channels(ChannelPairU8& pair, const BufferProbe& query,
                           const BufferProbe& target) {
    // Only the query's type is looked at; the target must have the same one, which
    // probe_pair_buffers checks beforehand.
    switch (query.dtype()) {
        case DtypeCode::int8:
        case DtypeCode::uint8:
            // One-byte elements are kept as they are, since they cannot exceed 256 symbols. The
            // values are therefore not dense: elements 0 and 200 give a symbol_count of 2, yet 200
            // stays 200.
            pair.query = probe_bytes(query);
            pair.target = probe_bytes(target);
            pair.symbol_count = distinct_bytes(pair.query, pair.target);
            break;
        case DtypeCode::int16: ndarray_keyed_pair<std::int16_t>(pair, query, target); break;
        case DtypeCode::uint16:
        case DtypeCode::float16: ndarray_keyed_pair<std::uint16_t>(pair, query, target); break;
        case DtypeCode::int32: ndarray_keyed_pair<std::int32_t>(pair, query, target); break;
        case DtypeCode::uint32:
        // Floats are keyed as unsigned integers of their size, so equality is that of bits: 0.0
        // and -0.0 are different symbols, and a NaN matches a NaN of the same bits.
        case DtypeCode::float32: ndarray_keyed_pair<std::uint32_t>(pair, query, target); break;
        case DtypeCode::int64: ndarray_keyed_pair<std::int64_t>(pair, query, target); break;
        case DtypeCode::uint64:
        case DtypeCode::float64: ndarray_keyed_pair<std::uint64_t>(pair, query, target); break;
        default: break;
    }
}

// ---------------------------------------------------------------- the pair

PairBuffers probe_pair_buffers(PyObject* query, PyObject* target) {
    const bool q_bytes = PyBytes_Check(query), t_bytes = PyBytes_Check(target);
    const bool q_str = PyUnicode_Check(query), t_str = PyUnicode_Check(target);
    if ((q_bytes && t_str) || (q_str && t_bytes))
        raise_type_error("bytes and str inputs cannot be aligned directly against each other");

    PairBuffers buffers;
    BufferProbe& qp = buffers.query;
    BufferProbe& tp = buffers.target;
    // Bytes and str are not probed, so bytes against an array shows up below as one held side and
    // is refused.
    if (!q_bytes && !q_str) qp = probe_buffer(query);
    if (!t_bytes && !t_str) tp = probe_buffer(target);
    // Comes before the held comparison, because a rejected probe is not held and would otherwise
    // be reported as a mix of input kinds. If both are rejected, the query is the one described.
    if (qp.rejected() || tp.rejected())
        raise_type_error(
            refused_array_message(
                qp.rejected() ? qp : tp, "ndarray",
                "ndarray dtype is not supported for alignment; supported dtypes are "
                "int8/16/32/64, uint8/16/32/64, and float16/32/64. Object-dtype arrays, record "
                "dtypes, and non-contiguous arrays are rejected \xe2\x80\x94 use a list for "
                "object-typed sequences")
                .c_str());
    if (qp.held() != tp.held())
        raise_type_error(
            "ndarray inputs can only align against another ndarray of the same dtype; mixing "
            "ndarray with bytes/str/sequence is not supported");
    if (qp.held() && qp.dtype() != tp.dtype())
        raise_type_error("ndarray query and target must share the same dtype");
    return buffers;
}

ChannelPairU8 preprocess_pair(PyObject* query, PyObject* target, std::int64_t match_score,
                              std::int64_t mismatch_score, std::int64_t gap_open_score,
                              std::int64_t gap_extend_score, std::int32_t width) {
    const bool q_bytes = PyBytes_Check(query), t_bytes = PyBytes_Check(target);
    const bool q_str = PyUnicode_Check(query), t_str = PyUnicode_Check(target);
    // Raises for pairs that cannot be combined, so the branches below may take a held query to
    // mean a held target of the same type.
    PairBuffers buffers = probe_pair_buffers(query, target);
    BufferProbe& qp = buffers.query;
    BufferProbe& tp = buffers.target;

    ChannelPairU8 pair;
    if (qp.held()) {
        ndarray_pair_channels(pair, qp, tp);
    } else if (q_bytes && t_bytes) {
        pair.query = bytes_to_u8(query);
        pair.target = bytes_to_u8(target);
        pair.symbol_count = distinct_bytes(pair.query, pair.target);
    } else if (q_str && t_str) {
        std::size_t qs = direct_unicode_lookup_size(query), ts = direct_unicode_lookup_size(target);
        // The table has to fit the wider string: sizes 256 and 65,536 give 65,536. A zero on
        // either side must win over the maximum, or a four-byte str would index past the table.
        std::size_t size = (qs == 0 || ts == 0) ? 0 : std::max(qs, ts);
        if (size == 0) {
            SymbolIdTable ids;
            pair.query = unicode_token_channel(query, ids);
            pair.target = unicode_token_channel(target, ids);
            pair.symbol_count = ids.size();
        } else {
            SymbolRemapTable table;
            acquire_symbol_remap_table(table, size);
            pair.query = shared_unicode_channel(table, query);
            pair.target = shared_unicode_channel(table, target);
            pair.symbol_count = table.count;
        }
    } else {
        // Also reached by a str or bytes against a plain sequence: a str is then split into
        // one-character strs and bytes into ints.
        ItemRefs q_items = sequence_items(query, "query");
        ItemRefs t_items = sequence_items(target, "target");
        // The context writes the running count straight into the pair, so the pair must outlive
        // it.
        ObjectTokenContext context(&pair.symbol_count);
        pair.query = sequence_token_channel(context, q_items);
        pair.target = sequence_token_channel(context, t_items);
    }

    // Needs the final channel lengths, so it follows the conversion; the width in turn is derived
    // from this bound.
    pair.score_bound = score_bound(pair.query.size(), pair.target.size(), match_score,
                                   mismatch_score, gap_open_score, gap_extend_score);
    pair.width = resolve_width(width_for_bound(pair.score_bound), width);
    // The channels are copies, so the exporters can have their buffers back now. On an exception
    // the probes' destructors do the same.
    tp.release();
    qp.release();
    return pair;
}

}  // namespace kelvro
