#include "core/symbol_id_table.hpp"

#include <new>
#include <utility>

namespace kelvro {

std::size_t SymbolIdTable::make_room(std::uint64_t key, std::size_t s, std::size_t run,
                                     bool items) {
    const std::size_t need = std::size_t(count_) + 1;
    bool full = 2 * need > mask_ + 1;
    while (full || (run > kLongRun && mask_ + 1 < kMaxSpread * need)) {
        grow(items);
        full = false;
        s = slot(key);
        for (run = 0; ids_[s] != 0; s = (s + 1) & mask_) ++run;
    }
    return s;
}

void SymbolIdTable::grow(bool items) {
    const unsigned bits = 65 - shift_;
    if (bits >= 40) throw std::bad_alloc();
    const std::size_t slots = std::size_t(1) << bits;
    // Keys and items are written before they are read; only the ids (0:
    // empty) start zeroed.
    std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[slots]);
    std::unique_ptr<PyObject*[]> kept(items ? new PyObject*[slots] : nullptr);
    std::unique_ptr<std::uint32_t[]> ids(new std::uint32_t[slots]());
    const std::uint64_t* old_keys = keys_;
    PyObject* const* old_items = items_;
    const std::uint32_t* old_ids = ids_;
    const std::size_t old_slots = mask_ + 1;
    shift_ = 64 - bits;
    mask_ = slots - 1;
    for (std::size_t o = 0; o < old_slots; ++o) {
        if (old_ids[o] == 0) continue;
        std::size_t s = slot(old_keys[o]);
        while (ids[s] != 0) s = (s + 1) & mask_;
        keys[s] = old_keys[o];
        if (items) kept[s] = old_items[o];
        ids[s] = old_ids[o];
    }
    // The old heap arrays (if any) go now.
    heap_keys_ = std::move(keys);
    heap_items_ = std::move(kept);
    heap_ids_ = std::move(ids);
    keys_ = heap_keys_.get();
    items_ = heap_items_.get();
    ids_ = heap_ids_.get();
}

}  // namespace kelvro
