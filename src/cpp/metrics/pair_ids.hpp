// The pair roads of the metrics that compare a query symbol only with a
// target symbol and only for equality (Levenshtein, OSA, unrestricted
// Damerau-Levenshtein, Indel, Jaro, the Winkler prefix), which read the
// arguments where they keep their symbols: no copy of the text, no heap
// allocation for short pairs, and no Python code.
//
// Two str (not both of the one-byte kind) with a short query run a
// single-word kernel over their code units, the query's masks in a small
// table on the stack (ShortQueryMasks; Jaro's query the table that
// run_short_side of short_str_pair.hpp chooses); OSA and Indel take such
// pairs earlier, on the trimmed road of short_str_pair.hpp, which builds
// those tables for whichever side is short once the common ends are gone.
// Other pairs of str, and lists or tuples of exact ints (of any width) or
// of exact str, become ids: one side's distinct symbols (the shorter
// side's) get the ids 1, 2, ... in order of first occurrence, and each
// symbol of the other side the id of the equal symbol, or 0 (which no
// symbol of the first side has) when there is none.  (Ints of 64 bits at
// most whose numbering side spans few values get theirs from an array
// indexed by value, the others through the id table.)  A query symbol and
// a target symbol then compare equal exactly when their ids do, which is
// all these metrics compare (never two symbols of one side), so the byte
// kernels give every such metric's result while that side holds at most
// 255 distinct symbols, and the 32-bit ids beyond.  (A one-byte str query
// against a wider str is its own byte ids, and a target unit it cannot hold
// takes a byte value it does not hold.)
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/symbol_id_table.hpp"
#include "metrics/compare_masks.hpp"
#include "metrics/exact_items.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::metrics {

// Both arguments of a pair as ids of the symbols of one side (the shorter
// one): byte ids while it holds at most 255 distinct symbols, 32-bit ids
// beyond.  A one-byte str query against a wider str keeps its own bytes as
// ids, read in place.
class PairIds {
public:
    // Byte ids serve a numbering side of at most this many symbols.
    static constexpr std::uint32_t kNarrowIds = 255;

    PairIds() = default;
    PairIds(const PairIds&) = delete;
    PairIds& operator=(const PairIds&) = delete;

    // Reads the pair when both arguments are str (any storage kinds, mixed
    // included), or both exact lists or tuples whose items are all exact
    // ints or all exact str (an empty one goes with either); false
    // otherwise, with nothing raised.  Runs no Python code.
    bool read(PyObject* query, PyObject* target);

    // Whether the ids are 32-bit (the numbering side holds more than 255
    // symbols).
    bool wide() const { return wide_; }
    const std::uint8_t* query() const { return query_; }
    const std::uint8_t* target() const { return target_; }
    const std::uint32_t* wide_query() const { return wide_ids_.get(); }
    const std::uint32_t* wide_target() const { return wide_ids_.get() + m_; }
    std::uint64_t m() const { return m_; }
    std::uint64_t n() const { return n_; }

private:
    template <class Query, class Target>
    bool map(const Query& query, std::uint64_t m, const Target& target, std::uint64_t n);
    template <class Keys, class Other>
    bool number(const Keys keys, std::uint64_t nk, std::uint64_t key_at, const Other other,
                std::uint64_t no, std::uint64_t other_at);
    template <class T>
    bool map_byte_query(PyObject* query_str, const std::uint8_t* query, std::uint64_t m,
                        const T* target,
                        std::uint64_t n);
    void reserve_narrow(std::uint64_t m, std::uint64_t n);
    bool read_str(PyObject* query, PyObject* target);
    bool read_items(PyObject* query, PyObject* target);
    enum class IntRead { done, refused, other };
    IntRead map_ints(PyObject* const* query, std::uint64_t m, PyObject* const* target,
                     std::uint64_t n, bool* wider);
    template <class Entry>
    bool number_by_value(PyObject* const* keys, std::uint64_t nk, std::uint64_t key_at,
                         std::uint64_t lo, std::uint64_t spread, Entry* ids,
                         PyObject* const* other, std::uint64_t no, std::uint64_t other_at,
                         bool* wider);
    template <std::size_t kEntries>
    bool number_on_stack(PyObject* const* keys, std::uint64_t nk, std::uint64_t key_at,
                         std::uint64_t lo, std::uint64_t spread, PyObject* const* other,
                         std::uint64_t no, std::uint64_t other_at, bool* wider);
    bool number_ints_by_value(PyObject* const* keys, std::uint64_t nk, std::uint64_t key_at,
                              std::uint64_t lo, std::uint64_t spread, PyObject* const* other,
                              std::uint64_t no, std::uint64_t other_at, bool* wider);

    static constexpr std::uint64_t kLocal = 256;
    SymbolIdTable table_{SymbolIdTable::Unsized{}};  // sized by number()
    bool wide_ = false;
    std::uint8_t* narrow_ = local_;
    // The byte ids of each side: in narrow_, or the query's own bytes.
    const std::uint8_t* query_ = local_;
    const std::uint8_t* target_ = local_;
    std::uint64_t m_ = 0, n_ = 0;
    std::uint8_t local_[kLocal];
    std::vector<std::uint8_t> heap_;
    std::unique_ptr<std::uint32_t[]> wide_ids_;
};

// result = f(q, m, t, n) over the pair as PairIds reads it, as byte ids or
// 32-bit ids, the shorter side first: every metric on these roads gives the
// same result (to the bit) with its arguments swapped, and its kernels build
// their tables from the first one.  False (f not called) when PairIds does
// not read the pair.  Out of line: the table is large, and a byte-like pair
// should not pay for its stack frame.
template <class R, class F>
__attribute__((noinline)) bool with_pair_ids(PyObject* query, PyObject* target, F& f,
                                             R& result, PairSizes* sizes) {
    PairIds ids;
    if (!ids.read(query, target)) return false;
    if (sizes) *sizes = {ids.m(), ids.n()};
    const bool swap = ids.n() < ids.m();
    if (ids.wide()) {
        result = swap ? f(ids.wide_target(), ids.n(), ids.wide_query(), ids.m())
                      : f(ids.wide_query(), ids.m(), ids.wide_target(), ids.n());
    } else {
        result = swap ? f(ids.target(), ids.n(), ids.query(), ids.m())
                      : f(ids.query(), ids.m(), ids.target(), ids.n());
    }
    return true;
}

// result = f(q, m, t, n) over the pair read in place: two byte-like
// arguments as their bytes; with kWide, two other str whose query holds
// 1..64 code points and whose target is not empty, as their code units
// (uint8_t, uint16_t or uint32_t each, by storage kind; a str of the
// one-byte kind as the query); else a pair that
// PairIds reads, as its byte ids or 32-bit ids.  sizes receives m and n.
// False (f not called) for any other pair.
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
            // A one-byte str goes first against a wider one (its table is
            // indexed by the byte): the result does not depend on the order.
            const bool swap = PyUnicode_KIND(target) == PyUnicode_1BYTE_KIND &&
                              PyUnicode_KIND(query) != PyUnicode_1BYTE_KIND;
            PyObject* const a = swap ? target : query;
            PyObject* const b = swap ? query : target;
            const std::uint64_t ma = swap ? n : m, nb = swap ? m : n;
            if (ma >= 1 && ma <= 64 && nb >= 1) {
                if (sizes) *sizes = {m, n};
                visit_code_units(a, [&](const auto* q, std::uint64_t) {
                    visit_code_units(b, [&](const auto* t, std::uint64_t) {
                        result = f(q, ma, t, nb);
                    });
                });
                return true;
            }
        }
    }
    return with_pair_ids(query, target, f, result, sizes);
}

// A metric without a kernel over a query's table: it reads every wide pair
// as ids.
struct NoWordKernel {};

// run_pair_metric_with_ids past the byte road.
template <class ByteKernel, class WordKernel, class Cell, class Trim>
__attribute__((noinline)) auto run_pair_metric_in_place_roads(
    PyObject* query, PyObject* target, const char* mismatch_message, ByteKernel& byte_kernel,
    WordKernel& word_kernel, Cell& cell, PairSizes* sizes, const Trim& trim) {
    using R = decltype(byte_kernel(static_cast<const std::uint8_t*>(nullptr), std::uint64_t(0),
                                   static_cast<const std::uint8_t*>(nullptr), std::uint64_t(0)));
    constexpr bool kWide = !std::is_same_v<std::decay_t<WordKernel>, NoWordKernel>;
    R result;
    if (with_pair_symbols<kWide>(
            query, target,
            [&](const auto* q, std::uint64_t m, const auto* t, std::uint64_t n) -> R {
                using A = std::remove_cv_t<std::remove_pointer_t<decltype(q)>>;
                using B = std::remove_cv_t<std::remove_pointer_t<decltype(t)>>;
                if constexpr (sizeof(A) == 1 && sizeof(B) == 1) {
                    return run_trimmed(byte_kernel, trim, q, m, t, n);
                } else {
                    // Code units with a short query (of one or two kinds), or
                    // 32-bit ids (more than 255 symbols on the numbering side).
                    auto wide = [&](const A* a, std::uint64_t ma, const B* b,
                                    std::uint64_t nb) -> R {
                        if constexpr (kWide) {
#if defined(KELVRO_VARNEL)
                            // A one-byte query of a few units: found by
                            // comparison, as run_short_side of
                            // short_str_pair.hpp finds it, with no words to
                            // zero and fill.
                            if constexpr (sizeof(A) == 1) {
                                if (ma <= CompareQueryMasks<A>::kMaxQuery) {
                                    const CompareQueryMasks<A> masks(a, ma);
                                    return word_kernel(masks, a, ma, b, nb);
                                }
                            }
#endif
                            if (ma <= 64)
                                return with_short_query_masks(
                                    a, ma, b, nb, [&](const auto& masks) -> R {
                                        return word_kernel(masks, a, ma, b, nb);
                                    });
                            // A longer query: 32-bit ids (the code units of
                            // a query of more than 64 never come here).
                            if constexpr (std::is_same_v<A, std::uint32_t> &&
                                          std::is_same_v<B, std::uint32_t>) {
                                std::uint32_t k = *std::max_element(a, a + ma);
                                if (nb) k = std::max(k, *std::max_element(b, b + nb));
                                if (DenseIdMasks::fits(ma, k)) {
                                    const DenseIdMasks masks(a, ma, k);
                                    return word_kernel(masks, a, ma, b, nb);
                                }
                            }
                        }
                        if constexpr (std::is_same_v<A, B>)
                            return cell(std::vector<A>(a, a + ma), std::vector<B>(b, b + nb));
                        else
                            raise_runtime_error(mismatch_message);
                    };
                    return run_trimmed(wide, trim, q, m, t, n);
                }
            },
            result, sizes))
        return result;
    return static_cast<R>(
        run_token_road(query, target, mismatch_message, cell, sizes, trim));
}

// The roads of a metric that compares symbols only for equality, each
// taken when it applies (with_pair_symbols, else the token road):
//   byte_kernel(q, m, t, n) over bytes or byte ids;
//   word_kernel(masks, q, m, t, n) over the code units of two str (not
//     both of the one-byte kind) with 1 <= m <= 64, masks the query's
//     ShortQueryMasks (ByteQueryMasks for a one-byte query), and over
//     32-bit ids (more than 255 symbols on the numbering side), masks the
//     query's ShortQueryMasks when at most 64 are left once trimmed, else
//     its DenseIdMasks where that fits (not for a NoWordKernel);
//   cell(q, t) over vectors of 32-bit ids that no word kernel takes, and
//     over the token road's vectors.
// A TrimAffixes drops the common prefix and suffix on every road first;
// `sizes` receives the sizes of the untrimmed pair.
template <class ByteKernel, class WordKernel, class Cell, class Trim = NoTrim>
auto run_pair_metric_with_ids(PyObject* query, PyObject* target, const char* mismatch_message,
                              ByteKernel&& byte_kernel, WordKernel&& word_kernel, Cell&& cell,
                              PairSizes* sizes = nullptr, const Trim& trim = {}) {
    // The byte road inline; the others out of line, so that a byte pair
    // does not pay for their frame.
    if (is_byte_compatible(query) && is_byte_compatible(target)) {
        const ByteView q = view_of(query);
        const ByteView t = view_of(target);
        if (sizes) *sizes = {q.length, t.length};
        return run_trimmed(byte_kernel, trim, q.data, q.length, t.data, t.length);
    }
    return run_pair_metric_in_place_roads(query, target, mismatch_message, byte_kernel,
                                          word_kernel, cell, sizes, trim);
}

}  // namespace kelvro::metrics
