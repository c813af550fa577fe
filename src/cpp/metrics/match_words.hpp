// The match tables of byte queries, shared by the bit-parallel Levenshtein,
// OSA and Indel kernels: bit i of the word of byte c is set where
// query[i] == c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace kelvro::metrics {

// The low m bits set (all 64 for m = 64); m in 1..64.
inline std::uint64_t low_bits(std::uint64_t m) {
    return m >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << m) - 1;
}

// The 256 words of a byte query of 1..64 bytes.
inline void fill_byte_match_table(std::uint64_t* table, const std::uint8_t* query,
                                  std::uint64_t m) {
    std::memset(table, 0, 256 * sizeof(std::uint64_t));
    for (std::uint64_t i = 0; i < m; ++i) table[query[i]] |= std::uint64_t(1) << i;
}

// The same for one pair, over the page of 256 code units from `base` that
// holds every unit of the query (base 0 for a byte query): word u - base of
// unit u.  Only the words the pair reads are valid, those of the query's
// units and of the target's units in the page (a unit outside it has no
// word).  A short pair zeroes just those, which costs less than zeroing all
// 256.
template <class Q, class T>
inline void fill_pair_match_table(std::uint64_t* table, const Q* query, std::uint64_t m,
                                  const T* target, std::uint64_t n, std::uint32_t base = 0) {
    if (m + n >= 64) {
        std::memset(table, 0, 256 * sizeof(std::uint64_t));
    } else {
        for (std::uint64_t i = 0; i < m; ++i) table[query[i] - base] = 0;
        for (std::uint64_t j = 0; j < n; ++j) {
            const std::uint64_t u = static_cast<std::uint64_t>(target[j]) - base;
            if (u < 256) table[u] = 0;
        }
    }
    for (std::uint64_t i = 0; i < m; ++i) table[query[i] - base] |= std::uint64_t(1) << i;
}

// Words needed by a table of 256 * blocks entries, overflow-checked
// (std::bad_alloc when it cannot be represented).
inline std::size_t symbol_major_words(std::uint64_t blocks) {
    std::uint64_t words;
    if (__builtin_mul_overflow(blocks, std::uint64_t(256), &words) ||
        words > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t))
        throw std::bad_alloc();
    return static_cast<std::size_t>(words);
}

// Symbol-major: word c * blocks + b; table holds 256 * blocks zeroed words.
inline void fill_symbol_major_table(std::uint64_t* table, std::uint64_t blocks,
                                    const std::uint8_t* query, std::uint64_t m) {
    for (std::uint64_t i = 0; i < m; ++i)
        table[query[i] * blocks + i / 64] |= std::uint64_t(1) << (i % 64);
}

// The symbol-major table of a byte query of m >= 1 bytes, built once: in the
// object itself for up to four words per symbol, on the heap beyond.
class ByteMatchTable {
public:
    ByteMatchTable(const std::uint8_t* query, std::uint64_t m) : blocks_((m + 63) / 64) {
        if (blocks_ <= kLocalBlocks) {
            words_ = local_;
            std::memset(local_, 0, blocks_ * 256 * sizeof(std::uint64_t));
        } else {
            // Zeroed by memset: a fill loop of one word a store costs
            // several times as much for a table of tens of kilobytes.
            const std::size_t words = symbol_major_words(blocks_);
            heap_.reset(new std::uint64_t[words]);
            words_ = heap_.get();
            std::memset(words_, 0, words * sizeof(std::uint64_t));
        }
        fill_symbol_major_table(words_, blocks_, query, m);
    }
    ByteMatchTable(const ByteMatchTable&) = delete;
    ByteMatchTable& operator=(const ByteMatchTable&) = delete;

    std::uint64_t blocks() const { return blocks_; }
    const std::uint64_t* words() const { return words_; }
    // The blocks words of byte c.
    const std::uint64_t* operator()(std::uint8_t c) const { return words_ + c * blocks_; }

private:
    static constexpr std::uint64_t kLocalBlocks = 4;
    std::uint64_t blocks_;
    std::uint64_t* words_;
    alignas(16) std::uint64_t local_[256 * kLocalBlocks];
    std::unique_ptr<std::uint64_t[]> heap_;
};

// The match words of a byte query of m >= 1 bytes (or ids of code points)
// for the Levenshtein small band: row c holds a zero word, the query's
// (m + 63) / 64 words of c, and a zero word; row 256, all zero, serves any
// value wider than a byte.
class PaddedMatchRows {
public:
    PaddedMatchRows(const std::uint8_t* query, std::uint64_t m)
        : stride_((m + 63) / 64 + 2), words_(257 * stride_, 0) {
        for (std::uint64_t i = 0; i < m; ++i)
            words_[query[i] * stride_ + 1 + i / 64] |= std::uint64_t(1) << (i % 64);
    }
    const std::uint64_t* words() const { return words_.data(); }
    std::uint64_t stride() const { return stride_; }

private:
    std::uint64_t stride_;
    std::vector<std::uint64_t> words_;
};

}  // namespace kelvro::metrics
