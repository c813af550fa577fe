#include "metrics/code_point_ids.hpp"

#include "core/byte_view.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro::metrics {

bool CodePointIds::build(PyObject* str, std::vector<std::uint8_t>& query_ids) {
    const std::uint64_t m = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(str));
    const unsigned kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    page_of_.assign(kPages + 1, 0);
    pages_.assign(256, 0);
    query_ids.resize(m);
    std::uint32_t ids = 0;
    for (std::uint64_t i = 0; i < m; ++i) {
        const std::uint32_t c = PyUnicode_READ(kind, data, i);
        if ((c >> 8) >= kPages) return false;  // not a code point
        std::uint8_t& page = page_of_[c >> 8];
        if (page == 0) {
            if (pages_.size() / 256 > 255) return false;
            page = static_cast<std::uint8_t>(pages_.size() / 256);
            pages_.resize(pages_.size() + 256, 0);
        }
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
    const std::uint64_t n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(str));
    const void* data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: return map(static_cast<const std::uint8_t*>(data), n, out);
        case PyUnicode_2BYTE_KIND: return map(static_cast<const std::uint16_t*>(data), n, out);
        default: return map(static_cast<const std::uint32_t*>(data), n, out);
    }
}

bool byte_batch(PyObject* query, const TargetSequence& seq, ByteBatch& out,
                std::uint64_t longest_target) {
    const std::size_t n = seq.size;
    if (is_byte_compatible(query)) {
        const ByteView q = view_of(query);
        if (gather_byte_targets(seq, out.targets)) {
            std::uint64_t longest = 0;
            for (std::uint64_t len : out.targets.lengths) longest = len > longest ? len : longest;
            if (longest > longest_target) {
                out.targets = {};
                return false;
            }
            out.query = q.data;
            out.m = q.length;
            out.longest = longest;
            return true;
        }
    }
    if (!is_str(query)) return false;
    // Every target a str of at most longest_target code points; their
    // total, overflow-checked.
    std::uint64_t total = 0, longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = seq.items[i];
        if (!is_str(item)) return false;
        const std::uint64_t len = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(item));
        if (len > longest_target) return false;
        longest = len > longest ? len : longest;
        total += len;  // each below 2^63, a sum of str sizes held in memory
    }
    CodePointIds ids;
    if (!ids.build(query, out.query_ids)) {
        out.query_ids = {};
        return false;
    }
    out.symbols.resize(checked_cells(total, 1, 1));
    out.targets.data.resize(n);
    out.targets.lengths.resize(n);
    std::uint8_t* at = out.symbols.data();
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = seq.items[i];
        const std::uint64_t len = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(item));
        ids.map_str(item, at);
        out.targets.data[i] = at;
        out.targets.lengths[i] = len;
        at += len;
    }
    out.query = out.query_ids.data();
    out.m = out.query_ids.size();
    out.longest = longest;
    return true;
}

}  // namespace kelvro::metrics
