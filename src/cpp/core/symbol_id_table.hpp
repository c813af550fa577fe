// The one table that numbers caller items: symbol -> id 1, 2, ... of the
// distinct symbols added, in order of first addition; 0 for a symbol never
// added.  A symbol is a 64-bit key, either the symbol itself (a code point,
// a token value, an int's value) or the hash of an item that then also
// compares by content (an exact str; an exact int beyond 64 bits).
//
// Open-addressed with linear probing over id_hash (seeded per process, so
// that no input can aim at a slot), and at most half full: in the object for
// up to kLocalIds symbols, on the heap beyond, doubling as it fills, and
// also when an addition has to probe further than kLongRun slots (which a
// random hash all but never needs), so that no run of slots grows long.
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
// The key is an exact int's value (no item), or the hash of an exact int
// beyond 64 bits (the item), which compares by value without running Python
// code.
struct IntValueOrHash {
    static constexpr bool kItems = true;
    static bool equal(PyObject* a, PyObject* b) {
        return a && b && PyObject_RichCompareBool(a, b, Py_EQ) == 1;
    }
};

class SymbolIdTable {
public:
    static constexpr std::uint32_t kLocalIds = 255;
    // A probe run longer than this at an addition grows the table.
    static constexpr std::size_t kLongRun = 48;

    // Empty, sized for a side of m symbols (see reset).
    explicit SymbolIdTable(std::uint64_t m = 0) { reset(m); }
    SymbolIdTable(const SymbolIdTable&) = delete;
    SymbolIdTable& operator=(const SymbolIdTable&) = delete;

    // Empty, in the local slots, as many of them as m symbols need (all of
    // them past kLocalIds); the heap arrays kept, if any, are freed.
    void reset(std::uint64_t m) {
        unsigned bits = 4;
        while ((std::uint64_t(1) << bits) < 2 * (m < kLocalIds ? m : kLocalIds)) ++bits;
        heap_keys_.reset();
        heap_items_.reset();
        heap_ids_.reset();
        use(bits, local_keys_, local_items_, local_ids_);
        count_ = 0;
    }

    // The id of a symbol, a new one when it was not added before.  With
    // items, `item` is the symbol the key stands for (kept, borrowed).
    template <class Eq = PlainKeys>
    std::uint32_t add(std::uint64_t key, PyObject* item = nullptr) {
        std::size_t s = slot(key);
        std::size_t run = 0;
        for (; ids_[s] != 0; s = (s + 1) & mask_, ++run)
            if (same<Eq>(s, key, item)) return ids_[s];
        if (2 * (count_ + 1) > mask_ + 1 || run > kLongRun) [[unlikely]]
            s = make_room(key, s, run, Eq::kItems);
        keys_[s] = key;
        if constexpr (Eq::kItems) items_[s] = item;
        ids_[s] = ++count_;
        return count_;
    }

    // The id of a symbol, 0 when it was never added.
    template <class Eq = PlainKeys>
    std::uint32_t find(std::uint64_t key, PyObject* item = nullptr) const {
        for (std::size_t s = slot(key); ids_[s] != 0; s = (s + 1) & mask_)
            if (same<Eq>(s, key, item)) return ids_[s];
        return 0;
    }

    // Distinct symbols added.
    std::uint32_t size() const { return count_; }

private:
    static constexpr unsigned kLocalBits = 9;  // 512 slots: kLocalIds symbols
    // Growing for long runs stops at this many slots per symbol.
    static constexpr std::size_t kMaxSpread = 64;

    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>(id_hash(key, seed_) >> shift_);
    }
    template <class Eq>
    bool same(std::size_t s, std::uint64_t key, PyObject* item) const {
        if constexpr (Eq::kItems)
            return keys_[s] == key && (items_[s] == item || Eq::equal(items_[s], item));
        else
            return keys_[s] == key;
    }
    // Empty slots of 2^bits in the given arrays.
    void use(unsigned bits, std::uint64_t* keys, PyObject** items, std::uint32_t* ids) {
        shift_ = 64 - bits;
        mask_ = (std::size_t(1) << bits) - 1;
        keys_ = keys;
        items_ = items;
        ids_ = ids;
        std::memset(ids_, 0, (mask_ + 1) * sizeof(std::uint32_t));
    }
    // The empty slot for a new key after growing where the table is half
    // full or the run up to s (of `run` slots) is long; s when it stays.
    std::size_t make_room(std::uint64_t key, std::size_t s, std::size_t run, bool items);
    // Twice the slots, on the heap; the items moved too when kept.
    void grow(bool items);

    std::uint64_t seed_ = id_hash_seed;
    unsigned shift_ = 60;
    std::size_t mask_ = 15;
    std::uint32_t count_ = 0;
    std::uint64_t* keys_ = local_keys_;
    PyObject** items_ = local_items_;  // items (borrowed), where Eq keeps them
    std::uint32_t* ids_ = local_ids_;  // 0: empty slot
    std::uint32_t local_ids_[std::size_t(1) << kLocalBits];
    std::uint64_t local_keys_[std::size_t(1) << kLocalBits];
    PyObject* local_items_[std::size_t(1) << kLocalBits];
    std::unique_ptr<std::uint64_t[]> heap_keys_;
    std::unique_ptr<PyObject*[]> heap_items_;
    std::unique_ptr<std::uint32_t[]> heap_ids_;
};

}  // namespace kelvro
