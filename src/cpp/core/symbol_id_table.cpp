#include "core/symbol_id_table.hpp"

#include <new>
#include <type_traits>
#include <utility>

namespace kelvro {

std::size_t SymbolIdTable::empty_slot(std::uint64_t key, std::size_t& run) const {
    std::size_t s = st_.slot(key);
    for (run = 0; st_.ids[s] != 0; s = (s + 1) & st_.mask) ++run;
    return s;
}

std::size_t SymbolIdTable::make_room(std::uint64_t key, bool items, bool long_run) {
    const std::size_t need = std::size_t(st_.count) + 1;
    unsigned bits = 64 - st_.shift;
    bool strong = st_.strong;
    std::size_t s, run;
    for (;;) {
        const std::size_t slots = std::size_t(1) << bits;
        if (long_run) {
            if (!strong) strong = true;
            else if (slots < kMaxSpread * need) ++bits;
        }
        if (2 * need > (std::size_t(1) << bits)) {
            // Four times the slots while the symbols planned for may need
            // twice as many (no more than doubling ends with for them): half
            // the moves, and shorter probes meanwhile.
            bits += planned_ >= (std::size_t(2) << bits) ? 2 : 1;
            // Keys the quick form spreads clearly worse than a random hash
            // (which probes half a slot on average in a half-full table,
            // consecutive keys none) take the strong form in the doubled
            // table.  Keys it spreads as well as a random hash keep the
            // quick form: the strong one would cost every later probe a
            // dozen instructions and spread them no better.
            if (st_.probes > 2 * need) strong = true;
        }
        rehash(bits, strong, items);
        s = empty_slot(key, run);
        long_run = run > st_.run_limit() || st_.longest > st_.run_limit();
        // Long runs on the strong form at the widest spread are kept.
        if (!long_run || (strong && (std::size_t(1) << bits) >= kMaxSpread * need)) break;
    }
    if (run > st_.longest) st_.longest = run;
    st_.probes += run;
    st_.cap = st_.longest > st_.run_limit() ? st_.longest : st_.run_limit();
    return s;
}

void SymbolIdTable::rehash(unsigned bits, bool strong, bool items) {
    if (bits >= 40) throw std::bad_alloc();
    const std::size_t slots = std::size_t(1) << bits;
    // Keys and items are written before they are read; only the ids (0:
    // empty) start zeroed.
    std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[slots]);
    std::unique_ptr<PyObject*[]> kept(items ? new PyObject*[slots] : nullptr);
    std::unique_ptr<std::uint32_t[]> ids(new std::uint32_t[slots]());
    const State old = st_;
    st_.strong = strong;
    st_.shift = 64 - bits;
    st_.mask = slots - 1;
    st_.longest = 0;
    st_.probes = 0;
    st_.keys = keys.get();
    st_.items = kept.get();
    st_.ids = ids.get();
    // Over locals, with the form fixed: stores into the arrays could
    // otherwise be taken to change the table's fields.
    const auto move_all = [&](auto strong_form) {
        constexpr bool kStrong = decltype(strong_form)::value;
        const std::uint64_t seed = st_.seed;
        const unsigned shift = st_.shift;
        const std::size_t mask = st_.mask;
        std::uint64_t* const to_keys = keys.get();
        PyObject** const to_items = kept.get();
        std::uint32_t* const to_ids = ids.get();
        std::size_t longest = 0, probes = 0;
        for (std::size_t o = 0; o <= old.mask; ++o) {
            const std::uint32_t id = old.ids[o];
            if (id == 0) continue;
            const std::uint64_t key = old.keys[o];
            std::size_t s = static_cast<std::size_t>(id_hash<kStrong>(key, seed) >> shift);
            std::size_t run = 0;
            for (; to_ids[s] != 0; s = (s + 1) & mask) ++run;
            if (run > longest) longest = run;
            probes += run;
            to_keys[s] = key;
            if (items) to_items[s] = old.items[o];
            to_ids[s] = id;
        }
        st_.longest = longest;
        st_.probes = probes;
    };
    if (strong)
        move_all(std::true_type{});
    else
        move_all(std::false_type{});
    st_.cap = st_.longest > st_.run_limit() ? st_.longest : st_.run_limit();
    // The old heap arrays (if any) go now.
    heap_keys_ = std::move(keys);
    heap_items_ = std::move(kept);
    heap_ids_ = std::move(ids);
}

void SymbolIdTable::free_heap() {
    heap_keys_.reset();
    heap_items_.reset();
    heap_ids_.reset();
}

}  // namespace kelvro
