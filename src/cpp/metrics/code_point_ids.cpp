/*
 * Gives a query and its targets a byte form. ByteBatch::open first tries to borrow byte views of
 * both sides; failing that, it numbers the query's distinct code points through
 * CodePointIds::build. ByteBatch::next then hands out the borrowed targets in one chunk, or maps
 * each str target through those tables into a buffer that the next chunk overwrites. So open must
 * return true before next is called.
 */
#include "metrics/code_point_ids.hpp"

#include "core/byte_view.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::metrics {

bool CodePointIds::build(PyObject* str, std::vector<std::uint8_t>& query_ids) {
    const std::uint64_t m = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(str));
    const unsigned kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    // The extra last entry stays 0, so lookups clamped to it land on the all-zero page 0.
    page_of_.assign(kPages + 1, 0);
    pages_.assign(256, 0);
    query_ids.resize(m);
    std::uint32_t ids = 0;
    for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint32_t c = PyUnicode_READ(kind, data, i);
        if ((c >> 8) >= kPages) return false;  // not a code point
        std::uint8_t& page = page_of_[c >> 8];
        if (page == 0) {
            // A page number must fit a byte, and 0 already means no page yet.
            if (pages_.size() / 256 > 255) return false;
            page = static_cast<std::uint8_t>(pages_.size() / 256);
            pages_.resize(pages_.size() + 256, 0);
        }
        // Taken only after the resize above, which may move pages_. For "abca" the ids are 1, 2,
        // 3, 1, with 'a' (0x61) in page 1 at slot 256 + 97 = 353.
        std::uint8_t& id = pages_[page * 256u + (c & 0xFFu)];
        if (id == 0) {
            if (ids == 255) return false;
            id = static_cast<std::uint8_t>(++ids);
        }
        query_ids[i] = id;
    }
    return true;
}

void CodePointIds::map_str(PyObject* str, std::uint8_t* out) const {
    visit_code_units(str, [&](const auto* units, std::uint64_t n) { map(units, n, out); });
}

bool ByteBatch::open(PyObject* query, const TargetSequence& seq) {
    // Only the address is kept, so seq must outlive the calls to next.
    seq_ = &seq;
    next_ = 0;
    if (is_byte_compatible(query) && gather_byte_targets(seq, targets_)) {
        std::uint64_t longest = 0;
        for (std::uint64_t len : targets_.lengths) longest = len > longest ? len : longest;
        const ByteView q = view_of(query);
        ids_road_ = false;
        query_ = q.data;
        m_ = q.length;
        longest_ = longest;
        return true;
    }
    if (!is_str(query)) return false;
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* item = seq.items[i];
        if (!is_str(item)) return false;
    }
    if (!ids_.build(query, query_ids_)) {
        query_ids_ = {};
        return false;
    }
    ids_road_ = true;
    query_ = query_ids_.data();
    m_ = query_ids_.size();
    return true;
}

bool ByteBatch::next(ByteChunk& chunk) {
    const std::size_t n = seq_->size;
    if (next_ >= n) return false;
    chunk.first = next_;
    if (!ids_road_) {
        chunk.data = targets_.data.data();
        chunk.lengths = targets_.lengths.data();
        chunk.count = n;
        chunk.longest = longest_;
        next_ = n;
        return true;
    }
    // Targets up to kChunkSymbols symbols in all (one at least).
    std::size_t end = next_;
    std::uint64_t total = 0, longest = 0;
    while (end < n) {
        const std::uint64_t len =
            static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(seq_->items[end]));
        // The first target is taken whatever its length, or next_ would never advance. Lengths
        // 600000 and 500000 sum past 1048576, so the second waits for the next chunk.
        if (end > next_ && total + len > kChunkSymbols) break;
        total += len;
        longest = len > longest ? len : longest;
        ++end;
    }
    // Sized in full before addresses into it are stored, as growing it later could move the bytes.
    symbols_.resize(static_cast<std::size_t>(total));
    targets_.data.resize(end - next_);
    targets_.lengths.resize(end - next_);
    std::uint8_t* at = symbols_.data();
    for (std::size_t i = next_; i < end; ++i) {
        PyObject* item = seq_->items[i];
        const std::uint64_t len = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(item));
        ids_.map_str(item, at);
        targets_.data[i - next_] = at;
        targets_.lengths[i - next_] = len;
        at += len;
    }
    chunk.data = targets_.data.data();
    chunk.lengths = targets_.lengths.data();
    chunk.count = end - next_;
    chunk.longest = longest;
    next_ = end;
    return true;
}

}  // namespace kelvro::metrics
