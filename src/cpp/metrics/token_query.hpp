// The query of a one-to-many call read once for the whole call: a byte-like
// query's match table, and on the token road its symbols with their hashed
// match table, built at the first target that needs them.
//
// The token road of one pair compares a str with a str by code points, and
// every other accepted pair by the items of the two sequences, an item of
// the target matching an item of the query when a dictionary keyed by the
// query's items finds it.  Here the query's side is read once per call; a
// target's code points are read where the str keeps them and a target's
// items become the query's ids (or 0, which no query symbol has, for an
// item the query does not hold).  Pairs the token road refuses (bytes
// against a wide str, buffer objects) are left to the pair road, which
// raises what it raises.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_view.hpp"
#include "core/channel_pair.hpp"
#include "core/symbol_id_table.hpp"
#include "metrics/match_words.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::metrics {

namespace nb = nanobind;

// A byte-like query: its bytes, and its match table built on first use.
class ByteQuery {
public:
    explicit ByteQuery(const ByteView& view) : data(view.data), m(view.length) {}

    // The symbol-major table of the query (m >= 1).
    const ByteMatchTable& table() {
        if (!table_) table_.emplace(data, m);
        return *table_;
    }

    const std::uint8_t* data;
    std::uint64_t m;

private:
    std::optional<ByteMatchTable> table_;
};

// The query's symbols on one token road (code points, or ids of its items)
// and their match words over ceil(m / 64) words (one word at least).
struct QueryTokens {
    explicit QueryTokens(std::vector<std::uint64_t> symbols);

    std::uint64_t m() const { return keys.size(); }

    // A str query's code points where the str keeps them, when it keeps
    // them as T (null otherwise): a target of the same storage kind can be
    // compared with them element for element.
    template <class T>
    const T* text_as() const {
        return text_width == sizeof(T) ? static_cast<const T*>(text) : nullptr;
    }

    std::vector<std::uint64_t> keys;
    SymbolMasks masks;
    std::vector<std::uint32_t> ids;  // masks.id of every query symbol
    const void* text = nullptr;      // a str query's storage
    std::size_t text_width = 0;      // its bytes per code point
};

class TokenQuery {
public:
    explicit TokenQuery(PyObject* query) : query_(query) {}

    // For a target on the token road: result = f(query tokens, target
    // symbols, n), the target's symbols as uint8/16/32 code points or as
    // uint64 ids; true.  False when the pair is not one the token road
    // accepts, so that the pair road raises its error.
    template <class F, class R>
    bool visit(PyObject* target, F&& f, R& result) {
        const bool q_bytes = PyBytes_Check(query_), q_str = PyUnicode_Check(query_);
        const bool t_bytes = PyBytes_Check(target), t_str = PyUnicode_Check(target);
        if (q_str && t_str) {
            const QueryTokens& q = code_points();
            const std::uint64_t n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(target));
            const void* data = PyUnicode_DATA(target);
            switch (PyUnicode_KIND(target)) {
                case PyUnicode_1BYTE_KIND:
                    result = f(q, static_cast<const std::uint8_t*>(data), n);
                    return true;
                case PyUnicode_2BYTE_KIND:
                    result = f(q, static_cast<const std::uint16_t*>(data), n);
                    return true;
                default:
                    result = f(q, static_cast<const std::uint32_t*>(data), n);
                    return true;
            }
        }
        // bytes against bytes or str, str against bytes, and buffer objects
        // are the pair road's.
        const bool q_text = q_bytes || q_str, t_text = t_bytes || t_str;
        if (q_text && t_text) return false;
        if ((!q_text && PyObject_CheckBuffer(query_)) || (!t_text && PyObject_CheckBuffer(target)))
            return false;
        const QueryTokens& q = objects();
        target_ids(target);
        result = f(q, static_cast<const std::uint64_t*>(ids_.data()),
                   static_cast<std::uint64_t>(ids_.size()));
        return true;
    }

private:
    const QueryTokens& code_points();
    const QueryTokens& objects();
    void target_ids(PyObject* target);
    std::uint64_t item_id(PyObject* item) const;

    // When every query item is of one exact type, str or int, a target item
    // of that type can only equal a query item by that type's own
    // comparison, which runs no Python code: such items are looked up in
    // exact_ids_ instead of in the dict, keyed by a str's hash (HashedStr)
    // or by an int's value (its hash, with the item, when it does not fit 64
    // bits: IntValueOrHash).  The table numbers the query's items in order
    // of first occurrence by the same equality as the dict, so its ids are
    // the dict's.
    void build_exact_ids();
    std::uint64_t exact_id(PyObject* item) const;

    PyObject* query_;
    std::optional<QueryTokens> code_points_;
    std::optional<QueryTokens> objects_;
    ItemRefs query_items_;  // what the object ids are keyed by
    nb::dict object_ids_;
    PyTypeObject* exact_type_ = nullptr;
    SymbolIdTable exact_ids_;
    std::vector<std::uint64_t> ids_;  // the current target's ids
};

}  // namespace kelvro::metrics
