#include "metrics/pair_ids.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

namespace kelvro::metrics {

namespace {

// The symbols of one side, read where the argument keeps them: key(i, k,
// item) gives the key of symbol i (and the item, for str items), false for
// a symbol this road does not take.
template <class T>
struct CodeUnits {
    using Eq = PlainKeys;
    const T* units;
    bool key(std::uint64_t i, std::uint64_t& k, PyObject*&) const {
        k = units[i];
        return true;
    }
};

// Exact ints of 64 bits at most, by value; false at any other item, and
// *wider set at an exact int beyond 64 bits.
struct IntItems {
    using Eq = PlainKeys;
    PyObject* const* items;
    bool* wider;
    bool key(std::uint64_t i, std::uint64_t& k, PyObject*&) const {
        if (exact_int_value(items[i], k)) [[likely]]
            return true;
        *wider = PyLong_CheckExact(items[i]);
        return false;
    }
};

// Exact ints of any width: by value up to 64 bits, by the digest of their
// value beyond (with the item, compared by value).
struct AnyIntItems {
    using Eq = IntValueOrDigest;
    PyObject* const* items;
    bool key(std::uint64_t i, std::uint64_t& k, PyObject*& item) const {
        if (!PyLong_CheckExact(items[i])) return false;
        k = exact_int_key(items[i], item);
        return true;
    }
};

struct StrItems {
    using Eq = HashedStr;
    PyObject* const* items;
    bool key(std::uint64_t i, std::uint64_t& k, PyObject*& item) const {
        item = items[i];
        return exact_str_hash(item, k);
    }
};

// f(the symbols of a str as CodeUnits of its storage kind).
template <class F>
decltype(auto) visit_units(PyObject* str, F&& f) {
    return visit_code_units(str, [&](const auto* units, std::uint64_t) {
        return f(CodeUnits<std::remove_cv_t<std::remove_pointer_t<decltype(units)>>>{units});
    });
}

// What the items of an exact list or tuple are: all exact ints of 64 bits
// at most, all exact str, none (empty), or anything else.
enum class Items { none, ints, strs, other };

Items first_items(PyObject* seq) {
    if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) return Items::other;
    if (PySequence_Fast_GET_SIZE(seq) == 0) return Items::none;
    PyObject* first = PySequence_Fast_ITEMS(seq)[0];
    if (PyLong_CheckExact(first)) return Items::ints;
    if (PyUnicode_CheckExact(first)) return Items::strs;
    return Items::other;
}

}  // namespace

void PairIds::reserve_narrow(std::uint64_t m, std::uint64_t n) {
    m_ = m;
    n_ = n;
    if (m + n <= kLocal) {
        narrow_ = local_;
    } else {
        heap_.resize(checked_cells(m + n, 1, 1));
        narrow_ = heap_.data();
    }
    query_ = narrow_;
    target_ = narrow_ + m;
}

// A query of the one-byte kind against a wider target: the query's bytes
// are their own ids, read where the str keeps them, and a target unit takes
// its own value below 256 and otherwise a byte value the query does not
// hold (none to look for in an ASCII query).  False (for the hashed road)
// when the query holds all 256 byte values.
template <class T>
bool PairIds::map_byte_query(PyObject* query_str, const std::uint8_t* query, std::uint64_t m,
                             const T* target, std::uint64_t n) {
    unsigned absent = 0xFF;
    if (!PyUnicode_IS_ASCII(query_str)) {
        bool held[256] = {};
        for (std::uint64_t i = 0; i < m; ++i) held[query[i]] = true;
        absent = 0;
        while (absent < 256 && held[absent]) ++absent;
        if (absent == 256) return false;
    }
    reserve_narrow(0, n);
    m_ = m;
    query_ = query;
    std::uint8_t* t = narrow_;
    const auto other = static_cast<std::uint8_t>(absent);
    for (std::uint64_t j = 0; j < n; ++j)
        t[j] = target[j] < 256 ? static_cast<std::uint8_t>(target[j]) : other;
    return true;
}

template <class Query, class Target>
bool PairIds::map(const Query& query, std::uint64_t m, const Target& target, std::uint64_t n) {
    static_assert(std::is_same_v<typename Query::Eq, typename Target::Eq>);
    // 32-bit ids hold every side; the table's slots are limited anyway.
    if (m >= std::numeric_limits<std::uint32_t>::max() ||
        n >= std::numeric_limits<std::uint32_t>::max())
        return false;
    reserve_narrow(m, n);
    wide_ = false;
    // The shorter side numbers the symbols, so that the table stays small
    // (a handful of words against a long list of distinct ones).
    if (n < m) return number(target, n, m, query, m, 0);
    return number(query, m, 0, target, n, m);
}

// Ids of the `keys` side (nk symbols, written from position key_at of the
// ids) in order of first occurrence, then of the other side (no symbols,
// from other_at) by lookup.  Out of line: inlined into a caller with loops
// of its own, its loops come out several instructions a symbol longer.
template <class Keys, class Other>
__attribute__((noinline)) bool PairIds::number(const Keys keys, std::uint64_t nk, std::uint64_t key_at, const Other other,
                     std::uint64_t no, std::uint64_t other_at) {
    using Eq = typename Keys::Eq;
    table_.reset(nk);
    std::uint64_t key;
    PyObject* item = nullptr;
    std::uint64_t i = 0;
    std::uint32_t id = 0;
    std::uint8_t* k8 = narrow_ + key_at;
    for (; i < nk; ++i) {
        if (!keys.key(i, key, item)) return false;
        id = table_.add<Eq>(key, item);
        if (id > kNarrowIds) break;
        k8[i] = static_cast<std::uint8_t>(id);
    }
    if (i == nk) {
        std::uint8_t* o8 = narrow_ + other_at;
        return table_.finding<Eq>([&](auto find) {
            for (std::uint64_t j = 0; j < no; ++j) {
                if (!other.key(j, key, item)) return false;
                o8[j] = static_cast<std::uint8_t>(find(key, item));
            }
            return true;
        });
    }
    // More than 255 distinct symbols: 32-bit ids from here on.
    wide_ = true;
    wide_ids_.reset(new std::uint32_t[checked_cells(m_ + n_, 1, sizeof(std::uint32_t))]);
    std::uint32_t* k32 = wide_ids_.get() + key_at;
    for (std::uint64_t c = 0; c < i; ++c) k32[c] = k8[c];
    k32[i] = id;
    for (++i; i < nk; ++i) {
        if (!keys.key(i, key, item)) return false;
        k32[i] = table_.add<Eq>(key, item);
    }
    std::uint32_t* o32 = wide_ids_.get() + other_at;
    return table_.finding<Eq>([&](auto find) {
        for (std::uint64_t j = 0; j < no; ++j) {
            if (!other.key(j, key, item)) return false;
            o32[j] = find(key, item);
        }
        return true;
    });
}

bool PairIds::read_str(PyObject* query, PyObject* target) {
    const auto m = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(query));
    const auto n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(target));
    if (PyUnicode_KIND(query) == PyUnicode_1BYTE_KIND &&
        visit_code_units(target, [&](const auto* t, std::uint64_t) {
            return map_byte_query(query, static_cast<const std::uint8_t*>(PyUnicode_DATA(query)),
                                  m, t, n);
        }))
        return true;
    // A one-byte target against a wider query: the same, the sides' ids
    // then put back in their places.
    if (PyUnicode_KIND(target) == PyUnicode_1BYTE_KIND &&
        visit_code_units(query, [&](const auto* q, std::uint64_t) {
            return map_byte_query(target,
                                  static_cast<const std::uint8_t*>(PyUnicode_DATA(target)), n, q,
                                  m);
        })) {
        std::swap(query_, target_);
        std::swap(m_, n_);
        return true;
    }
    return visit_units(query, [&](const auto& q) {
        return visit_units(target, [&](const auto& t) { return map(q, m, t, n); });
    });
}

// The values (hi - lo + 1) a numbering side of nk ints may span and still
// be numbered by value: the entries cleared for them (a byte each up to
// kNarrowIds items, where no id passes 255, four beyond) come to at most
// 256 + 16 bytes an item, about what the id table's slots would.
static constexpr std::uint64_t value_span_limit(std::uint64_t nk) {
    return nk <= PairIds::kNarrowIds ? 256 + 16 * nk : 64 + 4 * nk;
}

// Ids of the nk ints at keys (exact ints of 64 bits at most, as the scan
// of map_ints found them) whose values run from lo to lo + spread
// (spread + 1 <= value_span_limit(nk)), in order of first occurrence, from
// `ids`, an array of spread + 2 zeroed entries indexed by value - lo (no
// hashing, no probing), then of the other side's ints (no items, from
// other_at) by the same array, a value outside the span reading the zero
// entry past it: byte ids while no id passes kNarrowIds, 32-bit ids from
// there on.  False at an item of the other side that is not an exact int
// of 64 bits at most (*wider as IntItems sets it).
template <class Entry>
bool PairIds::number_by_value(PyObject* const* keys, std::uint64_t nk, std::uint64_t key_at,
                              std::uint64_t lo, std::uint64_t spread, Entry* ids,
                              PyObject* const* other, std::uint64_t no, std::uint64_t other_at,
                              bool* wider) {
    const std::uint64_t outside = spread + 1;
    // The id of keys[i], the next one at a first occurrence.  Over the
    // first kMaskedItems items, where first occurrences are many and come
    // in no pattern, the entry is written through a mask at every item (a
    // branch would mispredict); from there on, where they are few, only at
    // a first occurrence: a write at every item makes the next items' reads
    // wait on it, as a value read a few items later may be the one just
    // written (lists of 200 ints: a seventh slower than the branch).
    constexpr std::uint64_t kMaskedItems = 32;
    std::uint32_t count = 0;
    const auto id_of = [&](std::uint64_t i) -> std::uint32_t {
        std::uint64_t v = 0;
        exact_int_value(keys[i], v);  // true: the scan read it
        Entry& e = ids[v - lo];
        if (i < kMaskedItems) {
            const std::uint32_t fresh = e == 0;
            count += fresh;
            e = static_cast<Entry>(e | (count & (0u - fresh)));
        } else if (e == 0) {
            e = static_cast<Entry>(++count);
        }
        return e;
    };
    const auto look_up = [&](auto* out) {
        const IntItems read{other, wider};
        PyObject* unused = nullptr;
        for (std::uint64_t j = 0; j < no; ++j) {
            std::uint64_t v;
            if (!read.key(j, v, unused)) return false;
            out[j] = static_cast<std::remove_pointer_t<decltype(out)>>(
                ids[std::min(v - lo, outside)]);
        }
        return true;
    };
    std::uint8_t* k8 = narrow_ + key_at;
    if constexpr (sizeof(Entry) == 1) {
        // No more ids than items: at most kNarrowIds.
        for (std::uint64_t i = 0; i < nk; ++i) k8[i] = static_cast<std::uint8_t>(id_of(i));
        return look_up(narrow_ + other_at);
    } else {
        std::uint64_t i = 0;
        std::uint32_t id = 0;
        for (; i < nk; ++i) {
            id = id_of(i);
            if (id > kNarrowIds) break;
            k8[i] = static_cast<std::uint8_t>(id);
        }
        if (i == nk) return look_up(narrow_ + other_at);
        // More than 255 distinct values: 32-bit ids from here on.
        wide_ = true;
        wide_ids_.reset(new std::uint32_t[checked_cells(m_ + n_, 1, sizeof(std::uint32_t))]);
        std::uint32_t* k32 = wide_ids_.get() + key_at;
        for (std::uint64_t c = 0; c < i; ++c) k32[c] = k8[c];
        k32[i] = id;
        for (++i; i < nk; ++i) k32[i] = id_of(i);
        return look_up(wide_ids_.get() + other_at);
    }
}

// number_by_value over kEntries byte entries on its own frame (spread + 2
// of them cleared).
template <std::size_t kEntries>
__attribute__((noinline)) bool PairIds::number_on_stack(
    PyObject* const* keys, std::uint64_t nk, std::uint64_t key_at, std::uint64_t lo,
    std::uint64_t spread, PyObject* const* other, std::uint64_t no, std::uint64_t other_at,
    bool* wider) {
    std::uint8_t ids[kEntries];
    std::memset(ids, 0, static_cast<std::size_t>(spread + 2));
    return number_by_value(keys, nk, key_at, lo, spread, ids, other, no, other_at, wider);
}

// number_by_value over an array of entries of its own: bytes on the stack
// up to kNarrowIds items (a short frame for a span of a few hundred
// values, the usual one), 32-bit entries on the heap beyond.  Out of line,
// so that the callers of map_ints whose ints spread further (numbered
// through the table) keep a short frame.
__attribute__((noinline)) bool PairIds::number_ints_by_value(
    PyObject* const* keys, std::uint64_t nk, std::uint64_t key_at, std::uint64_t lo,
    std::uint64_t spread, PyObject* const* other, std::uint64_t no, std::uint64_t other_at,
    bool* wider) {
    if (nk <= kNarrowIds) {
        constexpr std::size_t kShortSpan = 512;
        if (spread + 2 <= kShortSpan)
            return number_on_stack<kShortSpan>(keys, nk, key_at, lo, spread, other, no,
                                               other_at, wider);
        return number_on_stack<value_span_limit(kNarrowIds) + 1>(keys, nk, key_at, lo, spread,
                                                                 other, no, other_at, wider);
    }
    std::unique_ptr<std::uint32_t[]> ids(new std::uint32_t[spread + 2]);
    std::memset(ids.get(), 0, static_cast<std::size_t>(spread + 2) * sizeof(std::uint32_t));
    return number_by_value(keys, nk, key_at, lo, spread, ids.get(), other, no, other_at, wider);
}

// Two lists of exact ints: the numbering side's (the shorter's) values are
// scanned for their lowest and highest while they span at most
// value_span_limit values, and then numbered by value
// (number_ints_by_value, which reads them again where the ints keep them);
// at the value that spreads them further, the side is numbered through the
// table from its first item (values spread over 64 bits pay for reading
// the first two or three twice).  `refused`, with *wider set as IntItems
// sets it, at the first item that is not an exact int of 64 bits at most;
// `other` (nothing read) for a side too long for ids.
PairIds::IntRead PairIds::map_ints(PyObject* const* query, std::uint64_t m,
                                   PyObject* const* target, std::uint64_t n, bool* wider) {
    if (m >= std::numeric_limits<std::uint32_t>::max() ||
        n >= std::numeric_limits<std::uint32_t>::max())
        return IntRead::other;
    const bool swap = n < m;
    PyObject* const* keys = swap ? target : query;
    PyObject* const* other = swap ? query : target;
    const std::uint64_t nk = swap ? n : m, no = swap ? m : n;
    const std::uint64_t limit = value_span_limit(nk);
    const IntItems read{keys, wider};
    PyObject* unused = nullptr;
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    bool spread_out = false;
    for (std::uint64_t i = 0; i < nk; ++i) {
        std::uint64_t value;
        if (!read.key(i, value, unused)) return IntRead::refused;
        const auto v = static_cast<std::int64_t>(value);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        // hi - lo, with hi >= lo: no wrap in 64 bits.
        if (static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) >= limit) {
            spread_out = true;
            break;
        }
    }
    reserve_narrow(m, n);
    wide_ = false;
    const std::uint64_t key_at = swap ? m : 0, other_at = swap ? 0 : m;
    bool numbered;
    if (nk == 0 || spread_out) {
        numbered = number(read, nk, key_at, IntItems{other, wider}, no, other_at);
    } else {
        const std::uint64_t spread =
            static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        numbered = number_ints_by_value(keys, nk, key_at, static_cast<std::uint64_t>(lo), spread,
                                        other, no, other_at, wider);
    }
    return numbered ? IntRead::done : IntRead::refused;
}

bool PairIds::read_items(PyObject* query, PyObject* target) {
    const Items q_items = first_items(query), t_items = first_items(target);
    if (q_items == Items::other || t_items == Items::other) return false;
    const Items items = q_items == Items::none ? t_items : q_items;
    if (t_items != Items::none && t_items != items) return false;
    PyObject* const* q = PySequence_Fast_ITEMS(query);
    PyObject* const* t = PySequence_Fast_ITEMS(target);
    const auto m = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(query));
    const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target));
    if (items == Items::strs) return map(StrItems{q}, m, StrItems{t}, n);
    // Ints within 64 bits by value alone; from an int beyond them, again
    // with such ints keyed by the digests of their values.
    bool wider = false;
    if (map_ints(q, m, t, n, &wider) == IntRead::done) return true;
    return wider && map(AnyIntItems{q}, m, AnyIntItems{t}, n);
}

bool PairIds::read(PyObject* query, PyObject* target) {
    if (PyUnicode_Check(query)) return PyUnicode_Check(target) && read_str(query, target);
    return read_items(query, target);
}

}  // namespace kelvro::metrics
