// Caller items numbered by Python equality, as a dict of the items would
// number them (over a SymbolIdTable, core/symbol_id_table.hpp, which numbers
// symbols that are keys already): ids 1, 2, ... in order of first appearance, an item equal to
// one numbered before taking its id.  The roads of sequences of objects
// (tokenised pairs, alignments and CIGARs of lists, channel batches, the
// one-to-many token road's items of other types) number their items here.
//
// The first item of each id (its representative) is kept.  Exact ints and
// exact str are found among the representatives of their kind in a
// SymbolIdTable: ints by value (as themselves within 64 bits, by the digest
// of their value beyond), str by hash and content.  That runs no Python
// code, and no choice of values crowds it, where Python's own hash of an
// int can be made equal for distinct ints at will.
//
// Any other item compares as a dict compares it: with the representatives
// of its Python hash, in order of addition, by representative == item,
// until one is equal.  So the representatives are also kept by Python hash
// (once the first other item comes), in two chains per hash, the exact ints
// and str and the others, walked together in order of id.  Where the dict
// would compare an item with an exact int or str, the result is decided
// without Python code and cannot fail, so the walk may skip that part: an
// exact int or str not in the table walks only the other items' chain, and
// a bool or an exact float is looked up by its value in the table and
// walks the exact chain no further.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/symbol_id_table.hpp"

namespace kelvro {

class ItemIds {
public:
    ItemIds() : values_(SymbolIdTable::Unsized{}) { values_.reset(0); }
    ~ItemIds() { clear(); }
    ItemIds(const ItemIds&) = delete;
    ItemIds& operator=(const ItemIds&) = delete;

    // The id of item, a new one when no item numbered before is equal to
    // it.  Python code may run (an other item's __hash__ and __eq__); its
    // errors are raised.
    std::uint64_t add(PyObject* item) { return lookup(item, true); }
    // The id of item, 0 when no item numbered is equal to it.
    std::uint64_t find(PyObject* item) { return lookup(item, false); }

    // Distinct items numbered.
    std::uint64_t size() const { return count_; }

    // Lets go of the representatives (nothing may be looked up afterwards).
    void clear() noexcept;

private:
    struct Rep {
        PyObject* item;  // strong reference
        std::uint64_t id;
    };
    static constexpr std::uint32_t kEnd = ~std::uint32_t(0);
    // Per Python hash (by its id in `hashes`, less one), the first and last
    // representative of each chain; per representative, the next of its
    // chain.  The exact ones [0, exact_indexed) are in it.
    struct Chains {
        SymbolIdTable hashes;
        std::vector<std::uint32_t> exact_first, exact_last, other_first, other_last;
        std::vector<std::uint32_t> exact_next, other_next;
        std::size_t exact_indexed = 0;
    };

    std::uint64_t lookup(PyObject* item, bool add);
    std::uint64_t exact_lookup(PyObject* item, std::uint64_t key, PyObject* keyed, bool add);
    std::uint64_t other_lookup(PyObject* item, bool add);
    // The id of the first representative of chain `first` (through `next`)
    // equal to item, 0 when none is; compared in order of id with the
    // exact representatives from e (through the exact chain while
    // `walk_exact`, else e alone), 0 likewise.
    std::uint64_t walk(PyObject* item, std::uint32_t o, std::uint32_t e, bool walk_exact);
    // The id of the hash of h, 0 when none; adding it when asked.
    std::uint32_t hash_id(Py_hash_t h, bool add);
    Chains& chains();
    std::uint64_t new_id();

    SymbolIdTable values_;      // the exact representatives: index in exact_ + 1
    std::vector<Rep> exact_;
    std::vector<Rep> others_;
    std::unique_ptr<Chains> chains_;  // from the first other item on
    std::uint64_t count_ = 0;
};

}  // namespace kelvro
