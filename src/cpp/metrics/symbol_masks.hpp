// Hashed pattern-match table for wide tokens: per distinct query symbol its
// position bits over ceil(m / 64) 64-bit words (one at least); absent
// symbols read as zeros.
//
// Memory stays linear in m.  While (symbols + 1) x words is small the words
// of every symbol are kept in full, symbol-major.  Otherwise (many distinct
// symbols over many words, up to m x m / 64 words in full) a symbol keeps
// only its non-zero words, each with its word index, and find() spreads
// them into a zeroed row of its own, cleared again two lookups later.
//
// A symbol's entry is found through the id table, or, where every query
// symbol is a small number (below direct_key_limit(m): a pair's ids, small
// ints), through an array indexed by the symbol itself: no hashing, and no
// table grown while the query is read; where they are code points over a
// few pages of 256 (page_symbols), through an array of pages the same way.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/deferred.hpp"
#include "core/symbol_id_table.hpp"
#include "metrics/match_words.hpp"

namespace kelvro {

// Words a full table (every symbol's words kept in full) of a query of m
// symbols may take: 4 per query symbol, or 2^15 for short queries.
inline std::uint64_t full_table_word_limit(std::uint64_t m) {
    constexpr std::uint64_t kFloor = std::uint64_t(1) << 15;
    return 4 * m > kFloor ? 4 * m : kFloor;
}

// The words of a full table (symbol-major, `blocks` words per entry, entry
// 0 all zero) found through index(c), the entry of symbol c or 0.
template <class Index>
struct FullMasks {
    Index index;
    const std::uint64_t* words;
    std::uint64_t blocks;

    template <class T>
    const std::uint64_t* find(T c) const {
        return words + index(static_cast<std::uint64_t>(c)) * blocks;
    }
    template <class T>
    std::uint64_t word(T c) const {
        return words[index(static_cast<std::uint64_t>(c))];
    }
};

class SymbolMasks {
public:
    template <class T>
    SymbolMasks(const T* query, std::uint64_t m)
        : blocks_(m > 64 ? (m + 63) / 64 : 1), ids_(SymbolIdTable::Unsized{}) {
        if (m >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        std::uint64_t top = 0;
        for (std::uint64_t i = 0; i < m; ++i)
            top = std::max(top, static_cast<std::uint64_t>(query[i]));
        if (top < direct_key_limit(m))
            direct_.assign(static_cast<std::size_t>(top) + 1, 0);
        else if (!page_symbols(query, m, top))
            ids_.reset(m);
        // The full table while it stays within the linear bound: the
        // symbols first, then their words in one allocation.
        const std::uint64_t limit = full_table_word_limit(m);
        for (std::uint64_t i = 0; i < m; ++i) {
            const std::uint32_t id = add(static_cast<std::uint64_t>(query[i]));
            if (id == symbols_ && (std::uint64_t(id) + 1) * blocks_ > limit) {
                build_sparse(query, m);
                return;
            }
        }
        words_.assign(static_cast<std::size_t>((std::uint64_t(symbols_) + 1) * blocks_), 0);  // entry 0: zeros
        for (std::uint64_t i = 0; i < m; ++i)
            words_[lookup(static_cast<std::uint64_t>(query[i])) * blocks_ + i / 64] |=
                std::uint64_t(1) << (i % 64);
    }

    // Symbols below this (and no larger query) index the direct array:
    // at most two entries per query symbol, or 2^12 for short queries.
    static std::uint64_t direct_key_limit(std::uint64_t m) {
        constexpr std::uint64_t kFloor = std::uint64_t(1) << 12;
        return 2 * m > kFloor ? 2 * m : kFloor;
    }

    // The ceil(m / 64) words of symbol c (all zero when c is not in the
    // query).  They stay valid until two more calls of find().
    template <class T>
    const std::uint64_t* find(T c) const {
        const std::uint32_t id = lookup(static_cast<std::uint64_t>(c));
        if (!sparse_) return words_.data() + id * blocks_;
        // Clear what this row held two lookups ago, then spread the entries.
        const unsigned r = turn_;
        turn_ ^= 1;
        std::uint64_t* words = rows_[r].data();
        for (std::uint32_t e = first_[row_id_[r]]; e < first_[row_id_[r] + 1]; ++e)
            words[entry_block_[e]] = 0;
        row_id_[r] = id;
        for (std::uint32_t e = first_[id]; e < first_[id + 1]; ++e)
            words[entry_block_[e]] = entry_word_[e];
        return words;
    }

    // One-word form for queries of at most 64 symbols, whose table is
    // always full (never sparse): a loop over it reads no row that find()
    // writes, so its fields can stay in registers.
    template <class T>
    std::uint64_t word(T c) const {
        assert(!sparse_ && blocks_ == 1);
        return words_[lookup(static_cast<std::uint64_t>(c))];
    }

    // f(masks) with masks a table of the same words (find(c), word(c)) whose
    // way to a symbol's entry (by the symbol, by page, hashed) is chosen
    // here, once, instead of at every lookup: in a loop over a target's
    // symbols each lookup is then straight-line code.  The sparse form
    // passes the table itself.
    template <class F>
    decltype(auto) with_lookup(F&& f) const {
        if (sparse_) return f(*this);
        const std::uint64_t* words = words_.data();
        if (!direct_.empty()) {
            const std::uint32_t* direct = direct_.data();
            const std::uint64_t size = direct_.size();
            return f(FullMasks{[direct, size](std::uint64_t key) -> std::uint64_t {
                                   return key < size ? direct[key] : 0;
                               },
                               words, blocks_});
        }
        if (!page_of_.empty() && one_page_ != 0) {
            // One page: its entries found by the offset from its start,
            // one load with no page table before it.
            const std::uint32_t* page = paged_.data() + (std::size_t(1) << kPageBits);
            const std::uint64_t low = std::uint64_t(one_page_ - 1) << kPageBits;
            return f(FullMasks{[page, low](std::uint64_t key) -> std::uint64_t {
                                   const std::uint64_t offset = key - low;
                                   return offset < (1u << kPageBits) ? page[offset] : 0;
                               },
                               words, blocks_});
        }
        if (!page_of_.empty()) {
            const std::uint32_t* page_of = page_of_.data();
            const std::uint32_t* paged = paged_.data();
            const std::uint64_t pages = page_of_.size();
            return f(FullMasks{[page_of, paged, pages](std::uint64_t key) -> std::uint64_t {
                                   const std::uint64_t page = key >> kPageBits;
                                   if (page >= pages) return 0;
                                   return paged[(std::uint64_t(page_of[page]) << kPageBits) |
                                                (key & ((1u << kPageBits) - 1))];
                               },
                               words, blocks_});
        }
        return ids_.finding([&](auto find) {
            return f(FullMasks{[find](std::uint64_t key) -> std::uint64_t { return find(key); },
                               words, blocks_});
        });
    }

    // Dense id of symbol c: 1..symbols() in order of first occurrence in
    // the query, 0 when c is not in the query.
    template <class T>
    std::uint32_t id(T c) const {
        return lookup(static_cast<std::uint64_t>(c));
    }

    // Distinct symbols of the query.
    std::uint64_t symbols() const { return symbols_; }

private:
    // Symbols beyond the direct array's reach but below kPagedKeys (code
    // points: a query of two scripts, or of emoji and letters) over at most
    // max_pages(m) pages of 256: page_of_ gives each page up to the query's
    // highest its page of entries in paged_ (0: the zero page of symbols
    // the query does not hold), so that a lookup is two loads, with no
    // hashing.  False (and nothing kept) for a query over more pages.
    static constexpr std::uint64_t kPagedKeys = 0x110000;
    static constexpr unsigned kPageBits = 8;
    static std::uint64_t max_pages(std::uint64_t m) { return 4 + m / 16; }

    template <class T>
    bool page_symbols(const T* query, std::uint64_t m, std::uint64_t top) {
        if (top >= kPagedKeys) return false;
        page_of_.assign(static_cast<std::size_t>(top >> kPageBits) + 1, 0);
        std::uint32_t pages = 0;
        for (std::uint64_t i = 0; i < m; ++i) {
            std::uint32_t& page = page_of_[static_cast<std::size_t>(query[i] >> kPageBits)];
            if (page != 0) continue;
            if (++pages > max_pages(m)) {
                page_of_ = {};
                return false;
            }
            page = pages;
        }
        paged_.assign((static_cast<std::size_t>(pages) + 1) << kPageBits, 0);
        if (pages == 1) one_page_ = static_cast<std::uint32_t>(query[0] >> kPageBits) + 1;
        return true;
    }
    std::uint32_t& paged_entry(std::uint64_t key) {
        return paged_[(static_cast<std::size_t>(page_of_[key >> kPageBits]) << kPageBits) |
                      (key & ((1u << kPageBits) - 1))];
    }

    // The entry of a query symbol, a new one at its first occurrence.
    std::uint32_t add(std::uint64_t key) {
        if (direct_.empty() && page_of_.empty()) {
            const std::uint32_t id = ids_.add(key);
            symbols_ = ids_.size();
            return id;
        }
        std::uint32_t& e =
            direct_.empty() ? paged_entry(key) : direct_[static_cast<std::size_t>(key)];
        if (e == 0) e = ++symbols_;
        return e;
    }
    // The entry of symbol key (0: not in the query).
    std::uint32_t lookup(std::uint64_t key) const {
        if (!direct_.empty())
            return key < direct_.size() ? direct_[static_cast<std::size_t>(key)] : 0;
        if (!page_of_.empty()) {
            const std::uint64_t page = key >> kPageBits;
            if (page >= page_of_.size()) return 0;
            return paged_[(static_cast<std::size_t>(page_of_[page]) << kPageBits) |
                          (key & ((1u << kPageBits) - 1))];
        }
        return ids_.find(key);
    }

    // The sparse form, from the start.
    template <class T>
    void build_sparse(const T* query, std::uint64_t m) {
        words_ = {};
        sparse_ = true;
        // Ids in order of first occurrence (those of the symbols numbered
        // so far stay), and how many words of each symbol are not zero
        // (entry 0: the absent symbol).
        std::vector<std::uint32_t> ids(static_cast<std::size_t>(m));
        std::vector<std::uint32_t> count(1, 0), last_block(1, 0);
        for (std::uint64_t i = 0; i < m; ++i) {
            const std::uint32_t id = add(static_cast<std::uint64_t>(query[i]));
            if (id == count.size()) {
                count.push_back(0);
                last_block.push_back(std::numeric_limits<std::uint32_t>::max());
            }
            ids[i] = id;
            const std::uint32_t b = static_cast<std::uint32_t>(i / 64);
            if (last_block[id] != b) {
                last_block[id] = b;
                ++count[id];
            }
        }
        // Entries of symbol id at first_[id] .. first_[id + 1] - 1, in
        // increasing word order.
        first_.assign(count.size() + 1, 0);
        for (std::size_t id = 0; id < count.size(); ++id) first_[id + 1] = first_[id] + count[id];
        entry_block_.assign(first_.back(), 0);
        entry_word_.assign(first_.back(), 0);
        std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
        for (std::uint64_t i = 0; i < m; ++i) {
            const std::uint32_t id = ids[i];
            const std::uint32_t b = static_cast<std::uint32_t>(i / 64);
            std::uint32_t e = next[id];
            if (e == first_[id] || entry_block_[e - 1] != b) {
                entry_block_[e] = b;
                next[id] = ++e;
            }
            entry_word_[e - 1] |= std::uint64_t(1) << (i % 64);
        }
        for (auto& row : rows_) row.assign(static_cast<std::size_t>(blocks_), 0);
    }

    std::uint64_t blocks_;
    std::uint32_t symbols_ = 0;
    SymbolIdTable ids_;                 // the entry index of each symbol
    std::vector<std::uint32_t> direct_;  // or, for small symbols, indexed by them
    std::vector<std::uint32_t> page_of_;  // or, for symbols over few pages, paged
    std::vector<std::uint32_t> paged_;
    std::uint32_t one_page_ = 0;  // the query's only page plus one, or 0
    std::vector<std::uint64_t> words_;  // full form: symbol-major words

    // Sparse form.
    bool sparse_ = false;
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> entry_block_;
    std::vector<std::uint64_t> entry_word_;
    // Two rows used in turn, and the symbol spread into each.
    mutable std::uint32_t row_id_[2] = {0, 0};
    mutable unsigned turn_ = 0;
    mutable std::vector<std::uint64_t> rows_[2];
};

// The one-word table of a query of 1..64 code points (or other symbols of
// 32 bits below 2^32 - 1, as ids are), for a pair's single-word kernels:
// open-addressed on the stack, keyed by the symbol over id_hash<kStrong>, at
// most a quarter full, and cleared only as far as the query needs (its keys,
// 2^32 - 1 marking an empty slot), so that it costs no heap allocation and
// little zeroing.  A lookup stops after the longest run a symbol of the
// query needed.  The quick form refuses a query that one of its symbols
// would take further than kQuickRun slots from its own (ok() false);
// with_short_query_masks then builds the strong form.
template <bool kStrong>
class ShortQueryMasks {
public:
    // One word per symbol (a query of at most 64).
    static constexpr bool kOneWord = true;

    template <class T>
    ShortQueryMasks(const T* query, std::uint64_t m) {
        static_assert(sizeof(T) <= sizeof(std::uint32_t));
        unsigned bits = 4;
        while ((std::uint64_t(1) << bits) < 4 * m) ++bits;
        shift_ = (kStrong ? 64 : 32) - bits;
        mask_ = (1u << bits) - 1;
        std::memset(keys_, 0xFF, (std::size_t(mask_) + 1) * sizeof(std::uint32_t));
        for (std::uint64_t i = 0; i < m; ++i) {
            const std::uint32_t key = query[i];
            const std::uint64_t bit = std::uint64_t(1) << i;
            const std::uint32_t s = slot(key);
            if (keys_[s] == key) {
                words_[s] |= bit;
            } else if (keys_[s] == kEmpty) {
                keys_[s] = key;
                words_[s] = bit;
            } else if (!add_further(s, key, bit)) {
                ok_ = false;
                return;
            }
        }
    }
    ShortQueryMasks(const ShortQueryMasks&) = delete;
    ShortQueryMasks& operator=(const ShortQueryMasks&) = delete;

    // Whether the table holds the query (always on the strong form).
    bool ok() const { return ok_; }

    // The positions of c in the query (0 when it holds none).
    template <class T>
    std::uint64_t word(T c) const {
        return *find(c);
    }
    // The same as the one word of the table's rows.
    template <class T>
    const std::uint64_t* find(T c) const {
        static_assert(sizeof(T) <= sizeof(std::uint32_t));
        const std::uint32_t key = c;
        std::uint32_t s = slot(key);
        for (std::uint32_t run = 0;; s = (s + 1) & mask_) {
            if (keys_[s] == key) return &words_[s];
            if (keys_[s] == kEmpty || run++ == longest_) return &kZero;
        }
    }

private:
    static constexpr unsigned kSlots = 256;
    static constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
    static constexpr std::uint64_t kZero = 0;
    std::uint32_t slot(std::uint32_t key) const {
        return static_cast<std::uint32_t>(id_hash<kStrong>(key, seed_) >> shift_);
    }
    // Adds bit to key's word, key's own slot s being taken by another; false
    // when the quick form would put key further than kQuickRun slots away.
    bool add_further(std::uint32_t s, std::uint32_t key, std::uint64_t bit) {
        std::uint32_t run = 0;
        do {
            s = (s + 1) & mask_;
            ++run;
        } while (keys_[s] != key && keys_[s] != kEmpty);
        if (keys_[s] == kEmpty) {
            if (!kStrong && run > kQuickRun) return false;
            if (run > longest_) longest_ = run;
            keys_[s] = key;
            words_[s] = 0;
        }
        words_[s] |= bit;
        return true;
    }

    std::uint64_t seed_ = id_hash_seed;
    unsigned shift_;
    std::uint32_t mask_;
    std::uint32_t longest_ = 0;  // the longest probe run of a query symbol
    bool ok_ = true;
    std::uint32_t keys_[kSlots];  // kEmpty: empty slot
    std::uint64_t words_[kSlots];
};

// The one-word table of a query of 1..64 code units whose values span at
// most 256 (every byte query), against a target of any width: a word per
// value from the query's lowest unit `low` on, indexed by the unit's offset
// from it, and no word for a unit outside that span.  A lookup is a
// subtraction, a comparison and a load, with no hashing.  Built for a pair
// (the query's own span, kAnyPage or not), only the words the pair reads are
// valid and zeroed: the whole span when it is no longer than the pair, else
// the words of the pair's own units.  Built for many targets (kAnyPage), the
// span is the query's page of 256, every word zeroed first.
template <bool kAnyPage>
class SpanIndexedMasks {
public:
    static constexpr bool kOneWord = true;

    // Every unit of query[0..m) in [low, low + span) with span <= 256
    // (query_span).
    template <class Q, class T>
    SpanIndexedMasks(const Q* query, std::uint64_t m, const T* target, std::uint64_t n,
                     std::uint32_t low, std::uint32_t span)
        : base_(low), last_(span - 1) {
        words_[kZeroSlot] = 0;
        if (span <= m + n) {
            std::memset(words_, 0, std::size_t(span) * sizeof(std::uint64_t));
        } else {
            for (std::uint64_t i = 0; i < m; ++i) words_[query[i] - base_] = 0;
            // A unit outside the span zeroes the zero word again.
            for (std::uint64_t j = 0; j < n; ++j) words_[slot(target[j])] = 0;
        }
        for (std::uint64_t i = 0; i < m; ++i) words_[query[i] - base_] |= std::uint64_t(1) << i;
    }
    // Every word valid, all 256 zeroed first: for a query that meets many
    // targets.
    template <class Q>
    SpanIndexedMasks(const Q* query, std::uint64_t m, std::uint32_t base)
        : base_(kAnyPage ? base : 0), last_(255) {
        static_assert(kAnyPage || sizeof(Q) == 1);
        std::memset(words_, 0, sizeof words_);
        for (std::uint64_t i = 0; i < m; ++i) words_[query[i] - base_] |= std::uint64_t(1) << i;
    }
    SpanIndexedMasks(const SpanIndexedMasks&) = delete;
    SpanIndexedMasks& operator=(const SpanIndexedMasks&) = delete;

    // A unit outside the span reads the zero word past the span's: an
    // index chosen by a conditional move, not a branch, which would follow
    // the text (a pair of two scripts, a fifth of one side in the other).
    template <class T>
    std::uint64_t word(T c) const {
        return words_[slot(c)];
    }
    template <class T>
    const std::uint64_t* find(T c) const {
        return &words_[slot(c)];
    }

private:
    template <class T>
    std::uint64_t slot(T c) const {
        const std::uint64_t u = static_cast<std::uint64_t>(c) - base_;
        return u <= last_ ? u : kZeroSlot;
    }

    static constexpr std::uint64_t kZeroSlot = 256;
    std::uint32_t base_;
    std::uint32_t last_;  // the highest offset with a word
    std::uint64_t words_[257];  // words_[kZeroSlot] = 0
};

// Whether the units of q[0..m) (m >= 1) lie below 2^32 and span at most 256
// values; low receives the lowest unit and span the values from it to the
// highest.  Always for bytes.
template <class Q>
inline bool query_span(const Q* q, std::uint64_t m, std::uint32_t& low, std::uint32_t& span) {
    Q lo = q[0], hi = q[0];
    for (std::uint64_t i = 1; i < m; ++i) {
        lo = q[i] < lo ? q[i] : lo;
        hi = q[i] > hi ? q[i] : hi;
    }
    if (static_cast<std::uint64_t>(hi) - lo >= 256 ||
        static_cast<std::uint64_t>(hi) > 0xFFFFFFFFu)
        return false;
    low = static_cast<std::uint32_t>(lo);
    span = static_cast<std::uint32_t>(hi - lo) + 1;
    return true;
}

// The byte-indexed table of a query of 1..64 bytes (a str of the one-byte
// kind) against a target of wider code units.
using ByteQueryMasks = SpanIndexedMasks<false>;

// Whether the units of q[0..m) (m >= 1) all lie in one page of 256 code
// units below 2^32; base receives its first unit.  Always for bytes (page 0).
template <class Q>
inline bool one_page(const Q* q, std::uint64_t m, std::uint32_t& base) {
    base = 0;
    if constexpr (sizeof(Q) == 1) {
        return true;
    } else {
        const std::uint64_t page = static_cast<std::uint64_t>(q[0]) >> 8;
        std::uint64_t differ = 0;
        for (std::uint64_t i = 1; i < m; ++i)
            differ |= (static_cast<std::uint64_t>(q[i]) >> 8) ^ page;
        if (differ != 0 || page > 0xFFFFFF) return false;
        base = static_cast<std::uint32_t>(page << 8);
        return true;
    }
}

// The span of a pair's table of q[0..m) (m >= 1) against n target units
// (query_span): for a byte query of a short pair (whose words are zeroed
// unit by unit anyway) all 256 byte values, which spares the scan.
template <class Q>
inline bool pair_span(const Q* q, std::uint64_t m, std::uint64_t n, std::uint32_t& low,
                      std::uint32_t& span) {
    if (sizeof(Q) == 1 && m + n < 64) {
        low = 0;
        span = 256;
        return true;
    }
    return query_span(q, m, low, span);
}

// The page-indexed table of a one-to-many call's str query, for the token
// road of its str targets (code points): built at the first target that
// asks, when the query keeps 1..64 code points in one page, so that a
// target symbol costs a subtraction, a comparison and a load instead of a
// hashed lookup.  The call's own: no other call can reach it.
class QueryPageMasks {
public:
    // The table of the query's code points keys[0..m), null when they do
    // not fit one.
    const SpanIndexedMasks<true>* of(const std::uint64_t* keys, std::uint64_t m) {
        if (!tried_) {
            tried_ = true;
            std::uint32_t base;
            if (m >= 1 && m <= 64 && one_page(keys, m, base)) table_.emplace(keys, m, base);
        }
        return table_ ? &*table_ : nullptr;
    }

private:
    bool tried_ = false;
    Deferred<SpanIndexedMasks<true>> table_;
};

// kernel(masks) with the one-word table that suits a query of 1..64 code
// units against t[0..n): indexed by the byte for a one-byte query, hashed
// otherwise.
template <class A, class B, class Kernel>
inline auto with_short_query_masks(const A* q, std::uint64_t m, const B* t, std::uint64_t n,
                                   Kernel&& kernel) {
    if constexpr (sizeof(A) == 1) {
        std::uint32_t low = 0, span = 256;  // every byte: pair_span cannot fail
        pair_span(q, m, n, low, span);
        const ByteQueryMasks masks(q, m, t, n, low, span);
        return kernel(masks);
    } else {
        const ShortQueryMasks<false> quick(q, m);
        if (quick.ok()) return kernel(quick);
        const ShortQueryMasks<true> strong(q, m);
        return kernel(strong);
    }
}

// The table of a query of dense ids (0 .. k, as a pair's ids are), indexed
// by the id itself: no hashing per lookup.  Rows 0 .. k of ceil(m / 64)
// words, the row of an id the query does not hold all zero; built only
// where that stays within the bound of SymbolMasks' full table.
class DenseIdMasks {
public:
    static constexpr bool kOneWord = false;

    // Whether the table of a query of m symbols with ids up to k fits.
    static bool fits(std::uint64_t m, std::uint64_t k) {
        const std::uint64_t blocks = m > 64 ? (m + 63) / 64 : 1;
        const std::uint64_t limit = full_table_word_limit(m);
        return k < limit && (k + 1) * blocks <= limit;
    }

    // Every id of the query, and of any target looked up, at most k;
    // fits(m, k).
    DenseIdMasks(const std::uint32_t* query, std::uint64_t m, std::uint32_t k)
        : blocks_(m > 64 ? (m + 63) / 64 : 1),
          words_(static_cast<std::size_t>((std::uint64_t(k) + 1) * blocks_), 0) {
        for (std::uint64_t i = 0; i < m; ++i)
            words_[query[i] * blocks_ + i / 64] |= std::uint64_t(1) << (i % 64);
    }

    const std::uint64_t* find(std::uint32_t c) const { return words_.data() + c * blocks_; }
    std::uint64_t word(std::uint32_t c) const { return words_[c * blocks_]; }

private:
    std::uint64_t blocks_;
    std::vector<std::uint64_t> words_;
};

}  // namespace kelvro
