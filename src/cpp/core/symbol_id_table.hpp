// The keyed table under every numbering of caller symbols: symbol -> id
// 1, 2, ... of the distinct symbols added, in order of first addition; 0 for
// a symbol never added.  Roads whose symbols are keys already (code points,
// token values, array elements) number them here directly; sequences of
// Python objects go through ItemIds (core/item_ids.hpp), which keeps its
// exact ints and str in one of these and compares other items as a dict.  A symbol is a 64-bit key, either the symbol itself (a code point,
// a token value, an int's value) or a hash of an item that then also
// compares by content (an exact str by its hash; an exact int beyond 64 bits
// by the digest of its value, id_hash_int).
//
// Open-addressed with linear probing over id_hash (core/id_hash.hpp): the
// quick form first, the strong form once an addition has to probe further
// than kLongRun slots (which a random hash all but never needs), or from a
// doubling on where the quick form spread the keys clearly worse than a
// random hash would.  In the object for up to kLocalIds symbols, at most a
// quarter full there when sized for them, and on the heap beyond, at most
// half full: it doubles as it fills, and also when an addition on the strong
// form has to probe further than kLongRun slots.  A lookup stops after the
// longest run any addition needed, so no lookup probes further than
// kLongRun slots either.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/id_hash.hpp"
#include "metrics/exact_items.hpp"

namespace kelvro {

// How two symbols with one key compare.
// The key is the symbol; no item is kept.
struct PlainKeys {
    static constexpr bool kItems = false;
};
// The key is the hash of an exact str item, equal items have equal contents.
struct HashedStr {
    static constexpr bool kItems = true;
    static bool equal(PyObject* a, PyObject* b) { return metrics::equal_exact_str(a, b); }
};
// The key is an exact int's value (no item), or the digest of an exact int
// beyond 64 bits (id_hash_int; the item), which compares by value without
// running Python code.
struct IntValueOrDigest {
    static constexpr bool kItems = true;
    static bool equal(PyObject* a, PyObject* b) {
        return a && b && PyObject_RichCompareBool(a, b, Py_EQ) == 1;
    }
};

class SymbolIdTable {
public:
    static constexpr std::uint32_t kLocalIds = 255;
    // A probe run longer than this at an addition takes the table to the
    // strong form, or on the strong form grows it.
    static constexpr std::size_t kLongRun = 48;

    // Empty, sized for a side of m symbols (see reset).
    explicit SymbolIdTable(std::uint64_t m = 0) { reset(m); }
    // Not usable before reset(): for a table that is always sized first.
    struct Unsized {};
    explicit SymbolIdTable(Unsized) {}
    SymbolIdTable(const SymbolIdTable&) = delete;
    SymbolIdTable& operator=(const SymbolIdTable&) = delete;

    // Empty, on the quick form, in the local slots, four per symbol for m
    // symbols (all of them past kLocalIds); the heap arrays kept, if any,
    // are freed.  While m symbols would fill more than twice its slots, it
    // grows to four times its slots at a time.
    void reset(std::uint64_t m) {
        unsigned bits = 4;
        while ((std::uint64_t(1) << bits) < 4 * (m < kLocalIds ? m : kLocalIds)) ++bits;
        if (st_.ids != local_ids_) [[unlikely]] free_heap();
        planned_ = m;
        st_.strong = false;
        st_.count = 0;
        use(bits, local_keys_, local_items_, local_ids_);
    }

    // The id of a symbol, a new one when it was not added before.  With
    // items, `item` is the symbol the key stands for (kept, borrowed).
    template <class Eq = PlainKeys>
    std::uint32_t add(std::uint64_t key, PyObject* item = nullptr) {
        State& st = st_;
        std::size_t s = st.slot(key);
        if (st.ids[s] != 0) {
            if (st.same<Eq>(s, key, item)) return st.ids[s];
            s = add_further<Eq>(s, key, item);
            if (st.ids[s] != 0) return st.ids[s];
        } else if (2 * (std::size_t(st.count) + 1) > st.mask + 1) [[unlikely]] {
            s = make_room(key, Eq::kItems, false);
        }
        st.keys[s] = key;
        if constexpr (Eq::kItems) st.items[s] = item;
        st.ids[s] = ++st.count;
        return st.count;
    }

    // The id of a symbol, 0 when it was never added.
    template <class Eq = PlainKeys>
    std::uint32_t find(std::uint64_t key, PyObject* item = nullptr) const {
        return find_in<Eq>(st_, key, item);
    }

    // loop(find) with find(key, item = nullptr) as find<Eq> over a copy of
    // the table's state, for a loop of lookups with no addition meanwhile:
    // the copy stays in registers where stores through the loop's own
    // pointers would make the compiler read the table's fields again.
    template <class Eq = PlainKeys, class Loop>
    decltype(auto) finding(Loop&& loop) const {
        const State st = st_;
        return loop([&st](std::uint64_t key, PyObject* item = nullptr) {
            return find_in<Eq>(st, key, item);
        });
    }

    // Distinct symbols added.
    std::uint32_t size() const { return st_.count; }

private:
    static constexpr unsigned kLocalBits = 10;  // 1024 slots: kLocalIds symbols
    // Growing for long runs stops at this many slots per symbol.
    static constexpr std::size_t kMaxSpread = 64;

    // Everything a probe reads.
    struct State {
        std::uint64_t seed = id_hash_seed;
        unsigned shift = 60;
        bool strong = false;     // the strong form of id_hash
        std::uint32_t count = 0;
        std::size_t mask = 15;   // slots - 1
        std::size_t longest = 0;  // the longest probe run of a stored symbol
        std::size_t probes = 0;   // the probe runs of the stored symbols, summed
        // How far an addition probes before the table changes: the limit of
        // the form, or longest where that is beyond (only when growing for
        // long runs has stopped).
        std::size_t cap = kLongRun;
        std::uint64_t* keys = nullptr;
        PyObject** items = nullptr;   // items (borrowed), where Eq keeps them
        std::uint32_t* ids = nullptr;  // 0: empty slot

        std::size_t slot(std::uint64_t key) const {
            if (strong) [[unlikely]]
                return static_cast<std::size_t>(id_hash<true>(key, seed) >> shift);
            return static_cast<std::size_t>(id_hash<false>(key, seed) >> shift);
        }
        std::size_t run_limit() const { return kLongRun; }
        template <class Eq>
        bool same(std::size_t s, std::uint64_t key, PyObject* item) const {
            if constexpr (Eq::kItems)
                return keys[s] == key && (items[s] == item || Eq::equal(items[s], item));
            else
                return keys[s] == key;
        }
    };

    template <class Eq>
    static std::uint32_t find_in(const State& st, std::uint64_t key, PyObject* item) {
        std::size_t s = st.slot(key);
        if (st.ids[s] == 0 || st.same<Eq>(s, key, item)) return st.ids[s];
        for (std::size_t run = 0; run < st.longest;) {
            s = (s + 1) & st.mask;
            ++run;
            if (st.ids[s] == 0) break;
            if (st.same<Eq>(s, key, item)) return st.ids[s];
        }
        return 0;
    }

    // add() past key's own slot s, taken by another symbol: the slot that
    // holds key, or the empty slot where it goes, the table changed first
    // where it is half full or the run is longer than cap.
    template <class Eq>
    std::size_t add_further(std::size_t s, std::uint64_t key, PyObject* item) {
        State& st = st_;
        for (std::size_t run = 1;; ++run) {
            s = (s + 1) & st.mask;
            if (st.ids[s] == 0) {
                if (run > st.cap || 2 * (std::size_t(st.count) + 1) > st.mask + 1) [[unlikely]]
                    return make_room(key, Eq::kItems, run > st.cap);
                if (run > st.longest) st.longest = run;
                st.probes += run;
                return s;
            }
            if (st.same<Eq>(s, key, item)) return s;
            // Past the longest run the symbol is not in the table.
            if (run >= st.cap) [[unlikely]]
                return make_room(key, Eq::kItems, true);
        }
    }

    // Empty slots of 2^bits in the given arrays.
    void use(unsigned bits, std::uint64_t* keys, PyObject** items, std::uint32_t* ids) {
        st_.shift = 64 - bits;
        st_.mask = (std::size_t(1) << bits) - 1;
        st_.longest = 0;
        st_.probes = 0;
        st_.cap = st_.run_limit();
        st_.keys = keys;
        st_.items = items;
        st_.ids = ids;
        std::memset(ids, 0, (st_.mask + 1) * sizeof(std::uint32_t));
    }
    // The empty slot for a new key (longest and cap updated), once the
    // table is no longer half full and no run is longer than the limit of
    // its form: on the strong form, then doubling, as needed.  long_run: the
    // addition found no empty slot within cap.
    std::size_t make_room(std::uint64_t key, bool items, bool long_run);
    // The table again with 2^bits slots (on the heap) on the given form;
    // the items moved too when kept.
    void rehash(unsigned bits, bool strong, bool items);
    // The first empty slot from key's own, and how far it is.
    std::size_t empty_slot(std::uint64_t key, std::size_t& run) const;
    void free_heap();

    State st_;
    std::uint64_t planned_ = 0;  // the symbols reset() sized for
    std::uint32_t local_ids_[std::size_t(1) << kLocalBits];
    std::uint64_t local_keys_[std::size_t(1) << kLocalBits];
    PyObject* local_items_[std::size_t(1) << kLocalBits];
    std::unique_ptr<std::uint64_t[]> heap_keys_;
    std::unique_ptr<PyObject*[]> heap_items_;
    std::unique_ptr<std::uint32_t[]> heap_ids_;
};

}  // namespace kelvro
