// The channel pair: two Python arguments as 8-bit channels (dense symbol ids
// or raw bytes), with the score bound and the kernel width fixed.  Also the
// pieces that the tokenised pair, the wide-token converters and the string
// metrics reuse: symbol remap tables, object items, copies.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cassert>
#include <cstdint>
#include <vector>

#include "core/byte_view.hpp"
#include "core/errors.hpp"
#include "core/item_ids.hpp"
#include "core/kernel_width.hpp"
#include "core/symbol_id_table.hpp"

namespace kelvro {

namespace nb = nanobind;

// A query/target pair of tokens with the width of the kernel that will run.
template <class T>
struct ChannelPair {
    KernelWidth width = 8;
    std::uint64_t symbol_count = 0;
    std::uint64_t score_bound = 0;
    std::vector<T> query;
    std::vector<T> target;
};
using ChannelPairU8 = ChannelPair<std::uint8_t>;

// Strong references to the items of a sequence of objects; released on
// destruction (with the interpreter lock held).
class ItemRefs {
public:
    ItemRefs() = default;
    ItemRefs(const ItemRefs&) = delete;
    ItemRefs& operator=(const ItemRefs&) = delete;
    ItemRefs(ItemRefs&& o) noexcept : items_(std::move(o.items_)) {}
    ItemRefs& operator=(ItemRefs&& o) noexcept;
    ~ItemRefs() { release(); }

    void release() noexcept;  // release_item_refs
    void push_back(PyObject* strong_ref) { items_.push_back(strong_ref); }
    void reserve(std::size_t n) { items_.reserve(n); }
    std::size_t size() const { return items_.size(); }
    PyObject* operator[](std::size_t i) const { return items_[i]; }
    PyObject* const* begin() const { return items_.data(); }
    PyObject* const* end() const { return items_.data() + items_.size(); }

private:
    std::vector<PyObject*> items_;
};

// Per-call view of a symbol -> id table for code points.  Tables of 256 and
// 65,536 entries are the calling thread's own and are reset lazily (only the
// entries touched by the previous use); other sizes are owned by the record.
struct SymbolRemapTable {
    std::uint64_t count = 0;
    std::int16_t* table = nullptr;
    std::vector<std::uint32_t>* touched = nullptr;
    std::vector<std::int16_t> owned_table;
    std::vector<std::uint32_t> owned_touched;
};

void acquire_symbol_remap_table(SymbolRemapTable& record, std::size_t size);

// 256 for a one-byte-kind str, 65,536 for two-byte kind, 0 for four-byte kind.
inline std::size_t direct_unicode_lookup_size(PyObject* str) {
    assert(PyUnicode_Check(str));
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: return 256;
        case PyUnicode_2BYTE_KIND: return 65536;
        default: return 0;
    }
}

inline constexpr const char* kChannelSymbolLimitMessage =
    "Farrar token channel supports at most 256 distinct symbols";

std::vector<std::uint8_t> shared_unicode_channel(SymbolRemapTable& table, PyObject* str);
// The code points of a str as ids 0..255 of `ids` (shared across calls),
// ValueError past 256 distinct ones.
std::vector<std::uint8_t> unicode_token_channel(PyObject* str, SymbolIdTable& ids);

// PySequence_Fast + one strong reference per item; `name` is "query" or "target".
ItemRefs sequence_items(PyObject* object, const char* name);

// Dense ids over object items, shared by query and target through
// `context`; *counter follows the number of distinct items.
struct ObjectTokenContext {
    explicit ObjectTokenContext(std::uint64_t* counter) : counter(counter) {}
    ItemIds ids;
    std::uint64_t* counter;
};
std::vector<std::uint8_t> sequence_token_channel(ObjectTokenContext& context,
                                                 const ItemRefs& items);

void ndarray_pair_channels(ChannelPairU8& pair, const BufferProbe& query,
                           const BufferProbe& target);

// The buffers of a pair as preprocess_pair takes them: both held (arrays of
// one element type), or neither (no argument exports a buffer).  TypeError
// for bytes against str, a refused array, an array against anything else
// and arrays of two element types.
struct PairBuffers {
    BufferProbe query;
    BufferProbe target;
};
PairBuffers probe_pair_buffers(PyObject* query, PyObject* target);

std::vector<std::uint8_t> bytes_to_u8(PyObject* bytes);
std::vector<std::uint32_t> unicode_to_u32(PyObject* str);

// The 8-bit channel pair of two Python arguments.
ChannelPairU8 preprocess_pair(PyObject* query, PyObject* target, std::int64_t match_score,
                              std::int64_t mismatch_score, std::int64_t gap_open_score,
                              std::int64_t gap_extend_score, std::int32_t width);

}  // namespace kelvro
