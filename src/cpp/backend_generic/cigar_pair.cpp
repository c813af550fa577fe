// The pair of a _generic CIGAR request: preprocess_pair, or 32-bit tokens
// for str, object and array pairs of more than 256 distinct symbols.
#include "backend_generic/cigar_pair.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "core/symbol_id_table.hpp"
#include "core/token_pair.hpp"

namespace kelvro::backend_generic {

namespace {

constexpr std::size_t kChannelSymbols = 256;

// The number of distinct values of two token vectors.
template <class Tok>
std::size_t distinct_tokens(const std::vector<Tok>& a, const std::vector<Tok>& b) {
    SymbolIdTable seen;
    for (const auto* v : {&a, &b})
        for (const Tok x : *v) seen.add(x);
    return seen.size();
}

template <class Tok>
Tok largest(const std::vector<Tok>& a, const std::vector<Tok>& b) {
    Tok top = 0;
    for (const auto* v : {&a, &b})
        if (!v->empty()) top = std::max(top, *std::max_element(v->begin(), v->end()));
    return top;
}

// The wide pair's bound and width: those of the tokenised pair.
void fix_wide_width(WideTokenPair& pair, std::uint64_t alphabet, std::int64_t match,
                    std::int64_t mismatch, std::int64_t gap_open, std::int64_t gap_extend,
                    std::int32_t width) {
    pair.score_bound = score_bound(pair.query.size(), pair.target.size(), match, mismatch,
                                   gap_open, gap_extend);
    pair.width = resolve_width(width_for_bound_and_alphabet(pair.score_bound, alphabet), width);
}

// Two str: the channel when their code points take at most 256 ids, else
// the code points themselves.
CigarPair str_pair(PyObject* query, PyObject* target, std::int64_t match, std::int64_t mismatch,
                   std::int64_t gap_open, std::int64_t gap_extend, std::int32_t width) {
    if (PyUnicode_KIND(query) != PyUnicode_1BYTE_KIND ||
        PyUnicode_KIND(target) != PyUnicode_1BYTE_KIND) {
        std::vector<std::uint32_t> q = unicode_to_u32(query), t = unicode_to_u32(target);
        const std::size_t symbols = distinct_tokens(q, t);
        if (symbols > kChannelSymbols) {
            WideTokenPair pair;
            pair.symbol_count = symbols;
            pair.query = std::move(q);
            pair.target = std::move(t);
            fix_wide_width(pair, largest(pair.query, pair.target), match, mismatch, gap_open,
                           gap_extend, width);
            return pair;
        }
    }
    return preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
}

// Two sequences of objects, read once: dense ids of their items (from 1, in
// order of first appearance, shared by both), then the channel of those ids
// less one, or the ids.
CigarPair object_pair(PyObject* query, PyObject* target, std::int64_t match,
                      std::int64_t mismatch, std::int64_t gap_open, std::int64_t gap_extend,
                      std::int32_t width) {
    const ItemRefs q_items = sequence_items(query, "query");
    const ItemRefs t_items = sequence_items(target, "target");
    std::uint64_t count = 0;
    ObjectTokenContext context(&count);
    const std::vector<std::uint64_t> q = tokenise_objects(context, q_items);
    const std::vector<std::uint64_t> t = tokenise_objects(context, t_items);
    context.ids.clear();
    auto ids = [](const std::vector<std::uint64_t>& from, auto& to, std::uint64_t less) {
        to.resize(from.size());
        for (std::size_t k = 0; k < from.size(); ++k)
            to[k] = static_cast<typename std::decay_t<decltype(to)>::value_type>(from[k] - less);
    };
    if (count <= kChannelSymbols) {
        ChannelPairU8 pair;
        ids(q, pair.query, 1);
        ids(t, pair.target, 1);
        pair.symbol_count = count;
        pair.score_bound = score_bound(q.size(), t.size(), match, mismatch, gap_open, gap_extend);
        pair.width = resolve_width(width_for_bound(pair.score_bound), width);
        return pair;
    }
    if (count > std::numeric_limits<std::uint32_t>::max())
        raise_overflow_error("too many unique objects to serialize into 32-bit tokens");
    WideTokenPair pair;
    ids(q, pair.query, 0);
    ids(t, pair.target, 0);
    pair.symbol_count = count;
    fix_wide_width(pair, count, match, mismatch, gap_open, gap_extend, width);
    return pair;
}

// The elements of a held probe of `bytes` bytes each, numbered by their bit
// patterns through `table` (ids from 1 in order of first appearance, shared
// by the arrays numbered through it).
std::vector<std::uint32_t> element_ids(const BufferProbe& probe, std::size_t bytes,
                                       SymbolIdTable& table) {
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(probe.element_count()));
    const auto* base = static_cast<const unsigned char*>(probe.data());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        std::uint64_t key = 0;
        std::memcpy(&key, base + k * bytes, bytes);  // little-endian: the low bytes
        if (table.size() == std::numeric_limits<std::uint32_t>::max())
            raise_overflow_error("too many distinct array values for 32-bit tokens");
        ids[k] = table.add(key);
    }
    return ids;
}

// Two arrays of one element type, probed once: the channel of
// preprocess_pair while they hold at most 256 distinct values, else the
// dense ids 1 .. n of their values (in order of first appearance) as 32-bit
// tokens, whose width holds the score bound and n, as for objects.
CigarPair array_pair(PyObject* query, PyObject* target, std::int64_t match,
                     std::int64_t mismatch, std::int64_t gap_open, std::int64_t gap_extend,
                     std::int32_t width) {
    const PairBuffers buffers = probe_pair_buffers(query, target);
    const std::size_t bytes = dtype_element_size(buffers.query.dtype());
    std::vector<std::uint32_t> q, t;
    std::uint64_t distinct = 0;
    if (bytes > 1) {
        SymbolIdTable table;
        q = element_ids(buffers.query, bytes, table);
        t = element_ids(buffers.target, bytes, table);
        distinct = table.size();
    }
    if (distinct <= kChannelSymbols) {
        ChannelPairU8 pair;
        ndarray_pair_channels(pair, buffers.query, buffers.target);
        pair.score_bound = score_bound(pair.query.size(), pair.target.size(), match, mismatch,
                                       gap_open, gap_extend);
        pair.width = resolve_width(width_for_bound(pair.score_bound), width);
        return pair;
    }
    WideTokenPair pair;
    pair.query = std::move(q);
    pair.target = std::move(t);
    pair.symbol_count = distinct;
    fix_wide_width(pair, distinct, match, mismatch, gap_open, gap_extend, width);
    return pair;
}

// Whether an argument that is neither bytes nor str offers the buffer
// protocol.  Its type answers: no Python code runs.
bool offers_buffer(PyObject* object) {
    return !PyBytes_Check(object) && !PyUnicode_Check(object) && PyObject_CheckBuffer(object);
}

}  // namespace

CigarPair cigar_pair(PyObject* query, PyObject* target, std::int64_t match,
                     std::int64_t mismatch, std::int64_t gap_open, std::int64_t gap_extend,
                     std::int32_t width) {
    const bool q_bytes = PyBytes_Check(query), t_bytes = PyBytes_Check(target);
    const bool q_str = PyUnicode_Check(query), t_str = PyUnicode_Check(target);
    // Arrays (and preprocess_pair's refusal of anything else beside one);
    // preprocess_pair's own roads: bytes, and bytes against str, which it
    // refuses.
    if (offers_buffer(query) || offers_buffer(target))
        return array_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    if ((q_bytes && t_bytes) || (q_bytes && t_str) || (q_str && t_bytes))
        return preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    if (q_str && t_str)
        return str_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return object_pair(query, target, match, mismatch, gap_open, gap_extend, width);
}

}  // namespace kelvro::backend_generic
