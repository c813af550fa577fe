// Hashed pattern-match table for wide tokens: per distinct query symbol its
// position bits over ceil(m / 64) 64-bit words (one at least); absent
// symbols read as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace kelvro {

class SymbolMasks {
public:
    template <class T>
    SymbolMasks(const T* query, std::uint64_t m) : blocks_(m > 64 ? (m + 63) / 64 : 1) {
        if (m >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        std::size_t capacity = 16;
        while (capacity < 2 * m) {
            if (capacity > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();
            capacity *= 2;
        }
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        keys_.assign(capacity, 0);
        slots_.assign(capacity, 0);
        words_.assign(static_cast<std::size_t>(blocks_), 0);  // entry 0: the zero vector
        for (std::uint64_t i = 0; i < m; ++i) {
            const std::uint64_t key = static_cast<std::uint64_t>(query[i]);
            std::size_t s = slot_of(key);
            if (slots_[s] == 0) {
                keys_[s] = key;
                slots_[s] = static_cast<std::uint32_t>(words_.size() / blocks_);
                words_.resize(words_.size() + blocks_, 0);
            }
            words_[slots_[s] * blocks_ + i / 64] |= std::uint64_t(1) << (i % 64);
        }
    }

    // The ceil(m / 64) words of symbol c (all zero when c is not in the
    // query).
    template <class T>
    const std::uint64_t* find(T c) const {
        return words_.data() + slots_[slot_of(static_cast<std::uint64_t>(c))] * blocks_;
    }

    // One-word form for queries of at most 64 symbols.
    template <class T>
    std::uint64_t word(T c) const {
        return words_[slots_[slot_of(static_cast<std::uint64_t>(c))] * blocks_];
    }

    // Dense id of symbol c: 1..symbols() in order of first occurrence in
    // the query, 0 when c is not in the query.
    template <class T>
    std::uint32_t id(T c) const {
        return slots_[slot_of(static_cast<std::uint64_t>(c))];
    }

    // Distinct symbols of the query.
    std::uint64_t symbols() const { return words_.size() / blocks_ - 1; }

private:
    // Slot of key: the one holding it, or the empty slot where it would go.
    std::size_t slot_of(std::uint64_t key) const {
        const std::size_t mask = keys_.size() - 1;
        std::size_t s = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[s] != 0 && keys_[s] != key) s = (s + 1) & mask;
        return s;
    }

    std::uint64_t blocks_;
    unsigned shift_ = 60;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> slots_;  // 0: empty; else the entry index
    std::vector<std::uint64_t> words_;
};

}  // namespace kelvro
