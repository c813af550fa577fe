// The pair roads of the metrics that compare a query symbol only with a
// target symbol and only for equality (Levenshtein, OSA, unrestricted
// Damerau-Levenshtein, Indel, Jaro, the Winkler prefix), which read the
// arguments where they keep their symbols: no copy of the text, no heap
// allocation for short pairs, and no Python code.
//
// Two str (not both of the one-byte kind) with a short query run a
// single-word kernel over their code units, the query's masks in a small
// table on the stack (ShortQueryMasks).  Other pairs of str, and lists or tuples of ints
// or of str, become byte ids: the query's distinct symbols get the ids 1,
// 2, ... in order of first occurrence, and each target symbol the id of the
// equal query symbol, or 0 (which no query symbol has) when the query holds
// none.  Two symbols of the pair then compare equal exactly when their ids
// do, so the byte kernels give every such metric's result, once the query
// holds at most 255 distinct symbols.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "metrics/exact_items.hpp"
#include "metrics/int_tokens.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::metrics {

// Symbol -> id 1..255 of the query's distinct symbols; 0 for a symbol the
// query does not hold.  Keys are code points or int values, or the hashes
// of str items (which then also compare by content).
class ByteIdTable {
public:
    static constexpr unsigned kMaxIds = 255;

    // Empty, sized for a query of m symbols (at most 2 x 255 in use).
    void reset(std::uint64_t m) {
        unsigned bits = 4;
        while ((std::uint64_t(1) << bits) < 2 * (m < kMaxIds ? m : kMaxIds)) ++bits;
        shift_ = 64 - bits;
        mask_ = (std::size_t(1) << bits) - 1;
        count_ = 0;
        std::memset(ids_, 0, mask_ + 1);
    }

    // The id of a query symbol, given a new one when first seen; 0 once the
    // query holds more than kMaxIds distinct symbols.
    std::uint8_t add(std::uint64_t key) {
        std::size_t s = slot(key);
        for (; ids_[s] != 0; s = (s + 1) & mask_)
            if (keys_[s] == key) return ids_[s];
        return insert(s, key, nullptr);
    }
    std::uint8_t add_str(PyObject* item, std::uint64_t hash) {
        std::size_t s = slot(hash);
        for (; ids_[s] != 0; s = (s + 1) & mask_)
            if (keys_[s] == hash && (items_[s] == item || equal_exact_str(items_[s], item)))
                return ids_[s];
        return insert(s, hash, item);
    }

    // The id of a target symbol (0: not in the query).
    std::uint8_t find(std::uint64_t key) const {
        for (std::size_t s = slot(key); ids_[s] != 0; s = (s + 1) & mask_)
            if (keys_[s] == key) return ids_[s];
        return 0;
    }
    std::uint8_t find_str(PyObject* item, std::uint64_t hash) const {
        for (std::size_t s = slot(hash); ids_[s] != 0; s = (s + 1) & mask_)
            if (keys_[s] == hash && (items_[s] == item || equal_exact_str(items_[s], item)))
                return ids_[s];
        return 0;
    }

private:
    static constexpr std::size_t kSlots = 512;

    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    std::uint8_t insert(std::size_t s, std::uint64_t key, PyObject* item) {
        if (count_ == kMaxIds) return 0;
        keys_[s] = key;
        items_[s] = item;
        ids_[s] = static_cast<std::uint8_t>(++count_);
        return ids_[s];
    }

    unsigned shift_ = 60;
    std::size_t mask_ = 15;
    unsigned count_ = 0;
    std::uint8_t ids_[kSlots];  // 0: empty slot
    std::uint64_t keys_[kSlots];
    PyObject* items_[kSlots];   // str items (borrowed), else null
};

// Both arguments of a pair as byte ids (the query's, then the target's).
class PairByteIds {
public:
    PairByteIds() = default;
    PairByteIds(const PairByteIds&) = delete;
    PairByteIds& operator=(const PairByteIds&) = delete;

    // Reads the pair when both arguments are str (any storage kinds, mixed
    // included), or both exact lists or tuples whose items are all exact
    // ints of 64 bits at most or all exact str (an empty one goes with
    // either), and the query holds at most 255 distinct symbols; false
    // otherwise, with nothing raised.  Runs no Python code.
    bool read(PyObject* query, PyObject* target);

    const std::uint8_t* query() const { return ids_; }
    std::uint64_t m() const { return m_; }
    const std::uint8_t* target() const { return ids_ + m_; }
    std::uint64_t n() const { return n_; }

private:
    bool read_str(PyObject* query, PyObject* target);
    bool read_items(PyObject* query, PyObject* target);
    std::uint8_t* reserve(std::uint64_t m, std::uint64_t n);

    static constexpr std::uint64_t kLocal = 256;
    ByteIdTable table_;
    std::uint8_t* ids_ = local_;
    std::uint64_t m_ = 0, n_ = 0;
    std::uint8_t local_[kLocal];
    std::vector<std::uint8_t> heap_;
};

// f(code units of a str as uint8_t, uint16_t or uint32_t by storage kind,
// length).
template <class F>
decltype(auto) visit_code_units(PyObject* str, F&& f) {
    const auto n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(str));
    const void* data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: return f(static_cast<const std::uint8_t*>(data), n);
        case PyUnicode_2BYTE_KIND: return f(static_cast<const std::uint16_t*>(data), n);
        default: return f(static_cast<const std::uint32_t*>(data), n);
    }
}

// result = f(q, m, t, n) over the pair as PairByteIds reads it; false (f
// not called) when it does not.  Out of line: the table is large, and a
// byte-like pair should not pay for its stack frame.
template <class R, class F>
__attribute__((noinline)) bool with_pair_ids(PyObject* query, PyObject* target, F& f,
                                             R& result, PairSizes* sizes) {
    PairByteIds ids;
    if (!ids.read(query, target)) return false;
    if (sizes) *sizes = {ids.m(), ids.n()};
    result = f(ids.query(), ids.m(), ids.target(), ids.n());
    return true;
}

// result = f(q, m, t, n) over the pair read in place: two byte-like
// arguments as their bytes; with kWide, two other str whose query holds
// 1..64 code points and whose target is not empty, as their code units
// (uint8_t, uint16_t or uint32_t each, by storage kind); else a pair that
// PairByteIds reads, as its ids.  sizes receives m and n.  False (f not
// called) for any other pair.
template <bool kWide, class R, class F>
bool with_pair_symbols(PyObject* query, PyObject* target, F&& f, R& result, PairSizes* sizes) {
    if (is_byte_compatible(query) && is_byte_compatible(target)) {
        const ByteView q = view_of(query);
        const ByteView t = view_of(target);
        if (sizes) *sizes = {q.length, t.length};
        result = f(q.data, q.length, t.data, t.length);
        return true;
    }
    if constexpr (kWide) {
        if (PyUnicode_Check(query) && PyUnicode_Check(target)) {
            const auto m = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(query));
            const auto n = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(target));
            if (m >= 1 && m <= 64 && n >= 1) {
                if (sizes) *sizes = {m, n};
                visit_code_units(query, [&](const auto* q, std::uint64_t) {
                    visit_code_units(target, [&](const auto* t, std::uint64_t) {
                        result = f(q, m, t, n);
                    });
                });
                return true;
            }
        }
    }
    return with_pair_ids(query, target, f, result, sizes);
}

// A metric without a single-word kernel over a short query's table: it
// reads every wide pair as byte ids.
struct NoWordKernel {};

// The roads of a metric that compares symbols only for equality, each
// taken when it applies (with_pair_symbols, then the ints, then the token
// road):
//   byte_kernel(q, m, t, n) over bytes or byte ids;
//   word_kernel(masks, q, m, t, n) over the code units of two str (not
//     both of the one-byte kind), 1 <= m <= 64 and n >= 1, masks the
//     query's ShortQueryMasks (unless it is a NoWordKernel);
//   cell(q, t) over 64-bit values of lists or tuples of ints with a larger
//     alphabet, and over the token road's vectors.
// A TrimAffixes drops the common prefix and suffix on every road first;
// `sizes` receives the sizes of the untrimmed pair.
template <class ByteKernel, class WordKernel, class Cell, class Trim = NoTrim>
auto run_pair_metric_with_ids(PyObject* query, PyObject* target, const char* mismatch_message,
                              ByteKernel&& byte_kernel, WordKernel&& word_kernel, Cell&& cell,
                              PairSizes* sizes = nullptr, const Trim& trim = {}) {
    using R = decltype(byte_kernel(static_cast<const std::uint8_t*>(nullptr), std::uint64_t(0),
                                   static_cast<const std::uint8_t*>(nullptr), std::uint64_t(0)));
    constexpr bool kWide = !std::is_same_v<std::decay_t<WordKernel>, NoWordKernel>;
    R result;
    if (with_pair_symbols<kWide>(
            query, target,
            [&](const auto* q, std::uint64_t m, const auto* t, std::uint64_t n) -> R {
                using A = std::remove_cv_t<std::remove_pointer_t<decltype(q)>>;
                using B = std::remove_cv_t<std::remove_pointer_t<decltype(t)>>;
                if constexpr ((sizeof(A) == 1 && sizeof(B) == 1) || !kWide) {
                    return run_trimmed(byte_kernel, trim, q, m, t, n);
                } else {
                    auto word = [&](const A* a, std::uint64_t ma, const B* b,
                                    std::uint64_t nb) -> R {
                        const ShortQueryMasks masks(a, ma);
                        return word_kernel(masks, a, ma, b, nb);
                    };
                    return run_trimmed(word, trim, q, m, t, n);
                }
            },
            result, sizes))
        return result;
    if (run_int_tokens(
            query, target,
            [&](std::vector<std::uint64_t>& q, std::vector<std::uint64_t>& t) -> R {
                if constexpr (!std::is_same_v<Trim, NoTrim>) {
                    if (trim_token_vectors(q, t) && (q.empty() || t.empty()))
                        return trim.rest(q.size() + t.size());
                }
                return cell(q, t);
            },
            result, sizes))
        return result;
    return static_cast<R>(
        run_token_road(query, target, mismatch_message, std::forward<Cell>(cell), sizes, trim));
}

}  // namespace kelvro::metrics
