// Jaro similarity kernels over bytes and tokens, and the common-prefix
// length of the Winkler boost.  Every kernel matches the same way (each
// symbol takes the lowest-numbered free equal partner inside the window)
// and finishes with the same floating-point order, so all of them return
// the same bits for the same pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "metrics/common_affix.hpp"

namespace kelvro::jaro {

inline constexpr const char* kMismatchMessage = "jaro: mismatched token widths from preprocess";

// Match window radius for the longer length M: floor(M / 2) - 1, 0 below 2.
inline std::uint64_t window_radius(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t m = a > b ? a : b;
    return m < 2 ? 0 : m / 2 - 1;
}

// ((m / a + m / b) + (m - t) / m) / 3 in this order; m > 0.
inline double jaro_finish(std::uint64_t m, std::uint64_t t, std::uint64_t a, std::uint64_t b) {
    const double md = static_cast<double>(m);
    const double q1 = md / static_cast<double>(a);
    const double q2 = md / static_cast<double>(b);
    double s = q1 + q2;
    const double q3 = static_cast<double>(m - t) / md;
    s = s + q3;
    return s / 3.0;
}

// Bits lo .. hi - 1 of one word (0 <= lo <= hi <= 64).
inline std::uint64_t bit_range(std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t upper = hi >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << hi) - 1;
    const std::uint64_t lower = lo >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << lo) - 1;
    return upper & ~lower;
}

// 1 when two bytes differ, else 0, without a branch (the comparison
// outcome of transposition counting is unpredictable).
inline std::uint64_t bytes_differ(std::uint8_t x, std::uint8_t y) {
    return (static_cast<std::uint64_t>(x ^ y) + 255) >> 8;
}

// Both lengths at most 64: bit-parallel over a 256-word table, no heap.
double jaro_single_word(const std::uint8_t* a, std::uint64_t na, const std::uint8_t* b,
                        std::uint64_t nb);
// The same with the query's table built beforehand (fill_jaro_table), so
// that one table serves many targets.
void fill_jaro_table(std::uint64_t* table, const std::uint8_t* a, std::uint64_t na);
double jaro_single_word_table(const std::uint64_t* table, const std::uint8_t* a,
                              std::uint64_t na, const std::uint8_t* b, std::uint64_t nb);
// Any lengths: two flag vectors.
double jaro_bytes(const std::uint8_t* a, std::uint64_t na, const std::uint8_t* b,
                  std::uint64_t nb);

// The target positions of each symbol, increasing, in one array; for a
// symbol, `find` gives its group's cursor (the next candidate index, moved
// by the caller) and end index.  Bytes, and wider symbols of values up to
// about the target's length (dense ids), are bucketed directly; other wider
// symbols are sorted.
template <class T>
class SymbolGroups {
public:
    SymbolGroups(const T* b, std::uint64_t nb, std::uint64_t* positions) {
        const std::uint64_t top = nb == 0 ? 0 : *std::max_element(b, b + nb);
        if (top <= 2 * nb + 256) {
            bucket(b, nb, positions, top);
            return;
        }
        symbols_.resize(nb);
        cursor_.resize(nb);
        end_.resize(nb);
        std::vector<std::uint64_t> order(nb);
        for (std::uint64_t j = 0; j < nb; ++j) order[j] = j;
        std::stable_sort(order.begin(), order.end(),
                         [b](std::uint64_t x, std::uint64_t y) { return b[x] < b[y]; });
        std::uint64_t start = 0;
        for (std::uint64_t k = 0; k < nb; ++k) {
            positions[k] = order[k];
            symbols_[k] = b[order[k]];
            if (k + 1 == nb || b[order[k + 1]] != b[order[k]]) {
                for (std::uint64_t s = start; s <= k; ++s) end_[s] = k + 1;
                cursor_[start] = start;
                start = k + 1;
            }
        }
    }
    bool find(T symbol, std::uint64_t*& cursor, std::uint64_t& end) {
        if (dense_) {
            if (static_cast<std::uint64_t>(symbol) >= cursor_.size()) return false;
            cursor = &cursor_[symbol];
            end = end_[symbol];
            return true;
        }
        const auto it = std::lower_bound(symbols_.begin(), symbols_.end(), symbol);
        if (it == symbols_.end() || *it != symbol) return false;
        const std::uint64_t start = static_cast<std::uint64_t>(it - symbols_.begin());
        cursor = &cursor_[start];
        end = end_[start];
        return true;
    }

private:
    // One bucket per value 0..top, in value order.
    void bucket(const T* b, std::uint64_t nb, std::uint64_t* positions, std::uint64_t top) {
        dense_ = true;
        std::vector<std::uint64_t> count(top + 2, 0);
        for (std::uint64_t j = 0; j < nb; ++j) ++count[b[j] + std::uint64_t(1)];
        for (std::uint64_t c = 0; c <= top; ++c) count[c + 1] += count[c];
        cursor_.assign(count.begin(), count.end() - 1);
        end_.assign(count.begin() + 1, count.end());
        for (std::uint64_t j = 0; j < nb; ++j) positions[count[b[j]]++] = j;
    }

    bool dense_ = false;
    std::vector<T> symbols_;
    std::vector<std::uint64_t> cursor_;
    std::vector<std::uint64_t> end_;
};

// Bytes.  A long b is counted and placed in four parts, each with counters
// of its own (place_in_parts), so that a byte repeated within a few
// positions does not chain one step's store to the next step's load, as it
// does with one set of counters; a short b keeps one set, which costs less
// to clear.  The cursors, ends and counters live in the caller's
// `storage` (storage_words(nb) words), so that the caller lays them out
// against the positions (jaro_flags).
template <>
class SymbolGroups<std::uint8_t> {
public:
    static std::uint64_t storage_words(std::uint64_t nb) {
        return 512 + (nb >= kPartsFrom ? kParts * 256 : 257);
    }

    SymbolGroups(const std::uint8_t* b, std::uint64_t nb, std::uint64_t* positions,
                 std::uint64_t* storage)
        : cursor_(storage), end_(storage + 256) {
        std::uint64_t* const count = storage + 512;
        std::fill(count, storage + storage_words(nb), std::uint64_t(0));
        if (nb >= kPartsFrom) {
            place_in_parts(b, nb, positions, count);
            return;
        }
        for (std::uint64_t j = 0; j < nb; ++j) ++count[b[j] + 1];
        for (int c = 0; c < 256; ++c) count[c + 1] += count[c];
        for (int c = 0; c < 256; ++c) {
            cursor_[c] = count[c];
            end_[c] = count[c + 1];
        }
        for (std::uint64_t j = 0; j < nb; ++j) positions[count[b[j]]++] = j;
    }
    bool find(std::uint8_t symbol, std::uint64_t*& cursor, std::uint64_t& end) {
        cursor = &cursor_[symbol];
        end = end_[symbol];
        return true;
    }

private:
    static constexpr std::uint64_t kPartsFrom = 256;
    static constexpr int kParts = 4;

    // A part's positions follow the parts before it within each group, so
    // each group stays increasing.
    __attribute__((noinline)) void place_in_parts(const std::uint8_t* b, std::uint64_t nb,
                                                  std::uint64_t* positions,
                                                  std::uint64_t* count) {
        std::uint64_t* next[kParts];
        for (int r = 0; r < kParts; ++r) next[r] = count + 256 * r;
        const std::uint64_t q = nb / kParts;  // the last part also takes the rest
        for (std::uint64_t j = 0; j < q; ++j)
            for (int r = 0; r < kParts; ++r) ++next[r][b[r * q + j]];
        for (std::uint64_t j = kParts * q; j < nb; ++j) ++next[kParts - 1][b[j]];
        std::uint64_t start = 0;
        for (int c = 0; c < 256; ++c) {
            cursor_[c] = start;
            for (auto* part : next) {
                const std::uint64_t n = part[c];
                part[c] = start;
                start += n;
            }
            end_[c] = start;
        }
        for (std::uint64_t j = 0; j < q; ++j)
            for (int r = 0; r < kParts; ++r) positions[next[r][b[r * q + j]]++] = r * q + j;
        for (std::uint64_t j = kParts * q; j < nb; ++j) positions[next[kParts - 1][b[j]]++] = j;
    }

    std::uint64_t* cursor_;
    std::uint64_t* end_;
};

// Flag-array form over any symbol type: each query symbol, in increasing
// position order, takes the lowest-numbered unmatched equal target symbol
// inside its window.
//
// Per symbol the unmatched target positions at or above the window's lower
// edge always form a suffix of that symbol's sorted positions (a lower free
// one would have been taken first, and the lower edge only moves up), so
// one cursor per symbol finds the partner without rescanning matched
// positions: O(|a| + |b|) after grouping the target positions by symbol.
// groups: the target positions grouped by symbol, increasing within each
// group (SymbolGroups, or a query's QueryGroups with the roles swapped), in
// `positions`; groups.find(a[i], cursor, end) looks a symbol of `a` up.
// The matched positions of b are kept as bits in `taken` ((nb + 63) / 64
// words) and those of a in a list, `matched` (min(na, nb) words), both
// read only where written here, so that pairing them for the
// transpositions reads b's side a word at a time.
inline std::uint64_t jaro_taken_words(std::uint64_t nb) { return (nb + 63) / 64; }
inline std::uint64_t jaro_scratch_words(std::uint64_t na, std::uint64_t nb) {
    return jaro_taken_words(nb) + (na < nb ? na : nb);
}

template <class A, class B, class Groups>
double jaro_grouped(const A* a, std::uint64_t na, const B* b, std::uint64_t nb, Groups& groups,
                    const std::uint64_t* positions, std::uint64_t* taken,
                    std::uint64_t* matched) {
    const std::uint64_t w = window_radius(na, nb);
    const std::uint64_t words = (nb + 63) / 64;
    std::fill(taken, taken + words, std::uint64_t(0));
    std::uint64_t m = 0;
    for (std::uint64_t i = 0; i < na; ++i) {
        std::uint64_t* cursor;
        std::uint64_t end;
        if (!groups.find(a[i], cursor, end)) continue;
        std::uint64_t k = *cursor;
        while (k < end && positions[k] + w < i) ++k;  // below the window for good
        if (k < end && positions[k] <= i + w) {
            const std::uint64_t p = positions[k];
            taken[p / 64] |= std::uint64_t(1) << (p % 64);
            matched[m++] = i;
            ++k;
        }
        *cursor = k;
    }
    if (m == 0) return 0.0;
    std::uint64_t c = 0, r = 0;
    for (std::uint64_t word = 0; word < words; ++word)
        for (std::uint64_t bits = taken[word]; bits != 0; bits &= bits - 1) {
            const std::uint64_t p = 64 * word + static_cast<std::uint64_t>(__builtin_ctzll(bits));
            c += a[matched[r++]] != b[p];
        }
    return jaro_finish(m, c / 2, na, nb);
}

// The same with its scratch in a vector reused from call to call.
template <class A, class B, class Groups>
double jaro_grouped(const A* a, std::uint64_t na, const B* b, std::uint64_t nb, Groups& groups,
                    const std::uint64_t* positions, std::vector<std::uint64_t>& scratch) {
    const std::uint64_t size = jaro_scratch_words(na, nb);
    if (scratch.size() < size) scratch.resize(size);
    return jaro_grouped(a, na, b, nb, groups, positions, scratch.data(),
                        scratch.data() + jaro_taken_words(nb));
}

template <class T>
double jaro_flags(const T* a, std::uint64_t na, const T* b, std::uint64_t nb) {
    if (na == 0) return nb == 0 ? 1.0 : 0.0;
    if (nb == 0) return 0.0;
    if constexpr (sizeof(T) == 1) {
        // One block: the groups' storage from word 0 (cursors at 0 KB, ends
        // at 2 KB, counters from 4 KB in steps of 2 KB), the positions from
        // 1 KB past a 4 KB step, b's bits after them, and a's matched list
        // from 3 KB past one.  A load from an address equal to a recent
        // store's modulo 4 KB waits as if the store fed it, and ids numbered
        // in order of occurrence walk these arrays side by side: so no two
        // of them start within 1 KB of each other modulo 4 KB, wherever the
        // block and the stack lie.
        const auto at = [](std::uint64_t word, std::uint64_t kilobytes) {
            return word + (kilobytes * 128 - word % 512 + 512) % 512;
        };
        const std::uint64_t positions = at(SymbolGroups<T>::storage_words(nb), 1);
        const std::uint64_t taken = positions + nb;
        const std::uint64_t matched = at(taken + jaro_taken_words(nb), 3);
        std::unique_ptr<std::uint64_t[]> block(
            new std::uint64_t[matched + (na < nb ? na : nb)]);
        std::uint64_t* const base = block.get();
        SymbolGroups<T> groups(b, nb, base + positions, base);
        return jaro_grouped(a, na, b, nb, groups, base + positions, base + taken,
                            base + matched);
    } else {
        // The positions and the scratch in one block, each written before it
        // is read (no zeroing).
        const std::uint64_t scratch = jaro_scratch_words(na, nb);
        std::unique_ptr<std::uint64_t[]> block(new std::uint64_t[nb + scratch]);
        SymbolGroups<T> groups(b, nb, block.get());
        return jaro_grouped(a, na, b, nb, groups, block.get(), block.get() + nb,
                            block.get() + nb + jaro_taken_words(nb));
    }
}

double jaro_similarity_u8(const std::vector<std::uint8_t>& q, const std::vector<std::uint8_t>& t);
double jaro_similarity_u16(const std::vector<std::uint16_t>& q,
                           const std::vector<std::uint16_t>& t);
double jaro_similarity_u32(const std::vector<std::uint32_t>& q,
                           const std::vector<std::uint32_t>& t);
double jaro_similarity_u64(const std::vector<std::uint64_t>& q,
                           const std::vector<std::uint64_t>& t);

// Leading equal symbols, at most min(na, nb, cap).
template <class A, class B>
std::uint64_t common_prefix(const A* a, std::uint64_t na, const B* b, std::uint64_t nb,
                            std::uint64_t cap) {
    return metrics::common_prefix(a, na < cap ? na : cap, b, nb < cap ? nb : cap);
}

std::uint64_t common_prefix_length_u8(std::uint64_t cap, const std::vector<std::uint8_t>& q,
                                      const std::vector<std::uint8_t>& t);
std::uint64_t common_prefix_length_u16(std::uint64_t cap, const std::vector<std::uint16_t>& q,
                                       const std::vector<std::uint16_t>& t);
std::uint64_t common_prefix_length_u32(std::uint64_t cap, const std::vector<std::uint32_t>& q,
                                       const std::vector<std::uint32_t>& t);
std::uint64_t common_prefix_length_u64(std::uint64_t cap, const std::vector<std::uint64_t>& q,
                                       const std::vector<std::uint64_t>& t);

// The Winkler step: j unchanged when threshold > j, else
// j + ((L * weight) * (1 - j)).
inline double winkler_boost(double j, std::uint64_t prefix, double weight) {
    return j + ((static_cast<double>(prefix) * weight) * (1.0 - j));
}

}  // namespace kelvro::jaro
