// How every pair metric reads its two arguments: two byte-like arguments
// (bytes, or str of one-byte storage, in any mix) are compared byte for
// byte; every other pair is tokenised and runs the diagonal cell of the
// metric's 4 x 4 token-width table.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/byte_view.hpp"
#include "core/token_pair.hpp"
#include "metrics/common_affix.hpp"

namespace kelvro::metrics {

namespace nb = nanobind;

[[noreturn]] void raise_runtime_error(const char* message);

// score_cutoff argument: None gives -1 (none); otherwise nanobind's signed
// 64-bit cast (RuntimeError "std::bad_cast" on failure).  Every negative
// value is read as none.
std::int64_t convert_cutoff(nb::handle score_cutoff);

inline ByteView view_of(PyObject* byte_like) {
    return byte_view(byte_like, is_bytes(byte_like) ? ByteSource::bytes : ByteSource::latin1_str);
}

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

// The sizes a normalised score divides by: byte lengths on the byte road,
// token counts on the token road.
struct PairSizes {
    std::uint64_t query = 0;
    std::uint64_t target = 0;
};

inline std::uint64_t token_count(const TokenVector& v) {
    return std::visit([](const auto& x) { return static_cast<std::uint64_t>(x.size()); }, v);
}

// The metric's token-width table: `cell(query_vector, target_vector)` runs
// on the diagonal (both tags equal); any other pair of tags raises
// RuntimeError `mismatch_message`.
template <class Cell>
decltype(auto) visit_token_table(const TokenPair& pair, const char* mismatch_message,
                                 Cell&& cell) {
    switch (pair.query.index() * 4 + pair.target.index()) {
        case 0: return cell(std::get<0>(pair.query), std::get<0>(pair.target));
        case 5: return cell(std::get<1>(pair.query), std::get<1>(pair.target));
        case 10: return cell(std::get<2>(pair.query), std::get<2>(pair.target));
        case 15: return cell(std::get<3>(pair.query), std::get<3>(pair.target));
        default: raise_runtime_error(mismatch_message);
    }
}

// The diagonal cell of a metric's four per-width functions (8-, 16-, 32-
// and 64-bit tokens), each called as Uw(captured..., query, target); the
// result as an R.
template <auto U8, auto U16, auto U32, auto U64, class R = std::uint64_t, class T,
          class... Captured>
R width_cell(const std::vector<T>& query, const std::vector<T>& target, Captured... captured) {
    if constexpr (sizeof(T) == 1)
        return static_cast<R>(U8(captured..., query, target));
    else if constexpr (sizeof(T) == 2)
        return static_cast<R>(U16(captured..., query, target));
    else if constexpr (sizeof(T) == 4)
        return static_cast<R>(U32(captured..., query, target));
    else
        return static_cast<R>(U64(captured..., query, target));
}

// No trimming: every metric whose distance depends on where the pair's
// common prefix and suffix are.
struct NoTrim {};

// For a distance that a common prefix and suffix leave unchanged
// (Levenshtein, OSA, Indel): both sides lose them before the kernel runs.
// When that leaves one side empty (or both), rest(length of the other side)
// gives the distance instead of the kernel, whose own rule for an empty
// side would skip a cut-off that applies to the untrimmed pair.
template <class Rest>
struct TrimAffixes {
    Rest rest;
};
template <class Rest>
TrimAffixes<Rest> trim_affixes(Rest rest) {
    return {rest};
}

// Both vectors without their common prefix and suffix; true when anything
// was removed.
template <class T>
bool trim_token_vectors(std::vector<T>& q, std::vector<T>& t) {
    const T* a = q.data();
    const T* b = t.data();
    std::uint64_t m = q.size(), n = t.size();
    if (!trim_common_affixes(a, m, b, n)) return false;
    const auto p = a - q.data();
    q.erase(q.begin() + p + static_cast<std::ptrdiff_t>(m), q.end());
    q.erase(q.begin(), q.begin() + p);
    t.erase(t.begin() + p + static_cast<std::ptrdiff_t>(n), t.end());
    t.erase(t.begin(), t.begin() + p);
    return true;
}

// The pair's token vectors without their common prefix and suffix, when
// both have one width; true when anything was removed.
inline bool trim_token_pair(TokenPair& pair) {
    if (pair.query.index() != pair.target.index()) return false;
    return std::visit(
        [&pair](auto& q) {
            return trim_token_vectors(q, std::get<std::decay_t<decltype(q)>>(pair.target));
        },
        pair.query);
}

// kernel(q, m, t, n); with a TrimAffixes, over what is left once the common
// prefix and suffix are dropped (rest(m + n) when a side is then empty).
template <class Kernel, class Trim, class A, class B>
auto run_trimmed(Kernel& kernel, const Trim& trim, const A* q, std::uint64_t m, const B* t,
                 std::uint64_t n) -> decltype(kernel(q, m, t, n)) {
    if constexpr (!std::is_same_v<Trim, NoTrim>) {
        if (trim_common_affixes(q, m, t, n) && (m == 0 || n == 0)) return trim.rest(m + n);
    }
    return kernel(q, m, t, n);
}

// Token road: tokenise with the metric scores (1, -1, -1, -1; automatic
// width) and run the table cell.  The pair is released on every exit.
template <class Cell, class Trim = NoTrim>
decltype(auto) run_token_road(PyObject* query, PyObject* target, const char* mismatch_message,
                              Cell&& cell, PairSizes* sizes = nullptr, const Trim& trim = {}) {
    TokenPair pair = tokenise_pair(query, target, 1, -1, -1, -1, 0);
    if (sizes) {
        sizes->query = token_count(pair.query);
        sizes->target = token_count(pair.target);
    }
    if constexpr (!std::is_same_v<Trim, NoTrim>) {
        if (trim_token_pair(pair)) {
            const std::uint64_t m = token_count(pair.query), n = token_count(pair.target);
            if (m == 0 || n == 0) return trim.rest(m + n);
        }
    }
    return visit_token_table(pair, mismatch_message, std::forward<Cell>(cell));
}

// Byte road when both are byte-like, else the token road; with a
// TrimAffixes, both roads drop the common prefix and suffix first.
// byte_kernel(const uint8_t* q, uint64_t m, const uint8_t* t, uint64_t n).
// `sizes` receives the sizes of the untrimmed pair.
template <class ByteKernel, class Cell, class Trim = NoTrim>
decltype(auto) run_pair_metric(PyObject* query, PyObject* target, const char* mismatch_message,
                               ByteKernel&& byte_kernel, Cell&& cell,
                               PairSizes* sizes = nullptr, const Trim& trim = {}) {
    if (is_byte_compatible(query) && is_byte_compatible(target)) {
        const ByteView q = view_of(query);
        const ByteView t = view_of(target);
        if (sizes) {
            sizes->query = q.length;
            sizes->target = t.length;
        }
        return run_trimmed(byte_kernel, trim, q.data, q.length, t.data, t.length);
    }
    return run_token_road(query, target, mismatch_message, std::forward<Cell>(cell), sizes, trim);
}

// a * b as a count of elements of `element_size` bytes, overflow-checked
// (std::bad_alloc, MemoryError in Python, when it cannot be represented).
inline std::size_t checked_cells(std::uint64_t a, std::uint64_t b,
                                 std::size_t element_size = sizeof(std::uint64_t)) {
    std::uint64_t cells, bytes;
    if (__builtin_mul_overflow(a, b, &cells) ||
        __builtin_mul_overflow(cells, std::uint64_t(element_size), &bytes) ||
        bytes > static_cast<std::uint64_t>(PTRDIFF_MAX))
        throw std::bad_alloc();
    return static_cast<std::size_t>(cells);
}

// 1 - d / L with L the larger size; 1.0 for L = 0, 0.0 once d / L >= 1.
inline double normalized_similarity(std::uint64_t distance, std::uint64_t size) {
    if (size == 0) return 1.0;
    const double r = static_cast<double>(distance) / static_cast<double>(size);
    return r >= 1.0 ? 0.0 : 1.0 - r;
}

}  // namespace kelvro::metrics
