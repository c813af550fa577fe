// The query of a one-to-many call read once for the whole call: a byte-like
// query's match table, and on the token road its symbols with their hashed
// match table, built at the first target that needs them.
//
// The token road of one pair compares a str with a str by code points, and
// every other accepted pair by the items of the two sequences, an item of
// the target matching an item of the query when the query's items
// numbered by Python equality (ItemIds) hold it.  Here the query's side is read once per call; a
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
#include "core/deferred.hpp"
#include "core/item_ids.hpp"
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
    Deferred<ByteMatchTable> table_;
};

// The query's symbols on one token road (code points, or ids of its items)
// and their match words over ceil(m / 64) words (one word at least).
struct QueryTokens {
    explicit QueryTokens(std::vector<std::uint64_t> symbols);

    std::uint64_t m() const { return keys.size(); }

    std::vector<std::uint64_t> keys;
    SymbolMasks masks;
    std::vector<std::uint32_t> ids;  // masks.id of every query symbol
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
        if (PyUnicode_Check(query_) && PyUnicode_Check(target)) {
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
        if (!items_road(target)) return false;
        const QueryTokens& q = objects();
        target_ids(target, ids_);
        result = f(q, static_cast<const std::uint64_t*>(ids_.data()),
                   static_cast<std::uint64_t>(ids_.size()));
        return true;
    }

    // visit, except that on the road of items a query of at most 255
    // distinct items goes as the bytes of its ids (1..k) and the target as
    // the bytes of its own: result = bytes(that query, target ids, n).  The
    // metrics on this road compare a query symbol with a target symbol
    // only for equality, which the ids keep (no query item has the id 0 of
    // a target item it does not hold), so the byte kernels give their
    // answer.  Not for a byte-like query, whose own bytes are the byte road's.
    template <class B, class F, class R>
    bool visit(PyObject* target, B&& bytes, F&& f, R& result) {
        if (!(PyUnicode_Check(query_) && PyUnicode_Check(target)) && items_road(target)) {
            number_items();
            if (id_bytes_) {
                target_ids(target, bytes_);
                result = bytes(*id_bytes_, static_cast<const std::uint8_t*>(bytes_.data()),
                               static_cast<std::uint64_t>(bytes_.size()));
                return true;
            }
        }
        return visit(target, f, result);
    }

private:
    // Whether a pair other than two str goes by the items of its sides:
    // bytes against bytes or str, str against bytes, and buffer objects are
    // the pair road's.
    bool items_road(PyObject* target) const {
        const bool q_text = PyBytes_Check(query_) || PyUnicode_Check(query_);
        const bool t_text = PyBytes_Check(target) || PyUnicode_Check(target);
        if (q_text && t_text) return false;
        return !(!q_text && PyObject_CheckBuffer(query_)) &&
               !(!t_text && PyObject_CheckBuffer(target));
    }
    const QueryTokens& code_points();
    // The ids of the query's items (item_keys_, and id_bytes_ when they fit
    // bytes), numbered once; objects() adds their match masks.
    void number_items();
    const QueryTokens& objects();
    // The ids of a target's items (bytes when the query's ids all are).
    template <class Id>
    void target_ids(PyObject* target, std::vector<Id>& ids);
    std::uint64_t item_id(PyObject* item);
    // The query's items numbered by Python equality (at the first target
    // item that needs them when exact_ids_ serves every exact item).
    ItemIds& object_ids();

    // When every query item is of one exact type, str or int, a target item
    // of that type can only equal a query item by that type's own
    // comparison, which runs no Python code: such items are looked up in
    // exact_ids_ instead of in object_ids(), keyed by a str's hash
    // (HashedStr) or by an int's value (the digest of its value, with the
    // item, when it does not fit 64 bits: IntValueOrDigest).  The table
    // numbers the query's items in order of first occurrence by the same
    // equality as object_ids(), so its ids are the same, and object_ids()
    // is built only for a target item of another type.  False (nothing numbered) for a query of other items.  Ints of
    // 64 bits at most are keyed by value alone (plain_ints_) when the query
    // holds no larger one: a larger target int then equals no query item.
    // Where those values are all small (below SymbolMasks'
    // direct_key_limit, as small ints and a pair's ids are), small_ids_
    // gives each value below its size its id (0: none), for the targets'
    // lookups: no hashing.
    bool exact_ids(std::vector<std::uint64_t>& ids);
    std::uint64_t exact_id(PyObject* item) const;

    PyObject* query_;
    Deferred<QueryTokens> code_points_;
    Deferred<QueryTokens> objects_;
    ItemRefs query_items_;  // what the object ids are keyed by
    bool items_numbered_ = false;
    std::vector<std::uint64_t> item_keys_;
    Deferred<ItemIds> object_ids_;
    PyTypeObject* exact_type_ = nullptr;
    bool plain_ints_ = false;
    SymbolIdTable exact_ids_;
    std::vector<std::uint32_t> small_ids_;
    std::vector<std::uint64_t> ids_;  // the current target's ids
    // A query of at most 255 distinct items as the bytes of its ids, and
    // the current target's ids as bytes.
    std::vector<std::uint8_t> query_bytes_;
    Deferred<ByteQuery> id_bytes_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kelvro::metrics
