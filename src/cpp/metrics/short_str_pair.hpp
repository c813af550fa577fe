// The road of two str (not both of the one-byte kind, which the byte road
// takes) for the bit-parallel metrics that a common prefix and suffix leave
// unchanged (OSA, Indel): the code units are read where the str keep them,
// the common prefix and suffix go first, and when the shorter side keeps at
// most 64 units the metric's single-word kernel runs over what is left with
// that side's table built on the stack.  A related pair of a few hundred
// code points thus costs a scan of its ends and a short kernel, with no
// numbering of its symbols.  A pair this road declines goes on to the pair
// roads of pair_ids.hpp (the byte road, ids, or the token road), which the
// other equality metrics take from the start.
#pragma once

#include <Python.h>

#include <cstdint>
#include <type_traits>

#include "metrics/common_affix.hpp"
#include "metrics/compare_masks.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/symbol_masks.hpp"

namespace kelvro::metrics {

// A wide table side of at most this many units is never indexed by its
// span: compared in _varnel, hashed in _generic, where a quarter-full
// table of 16 or 32 slots, cleared in one store run and given a key per
// unit, costs it less than finding its span and clearing the words its
// pair reads.
inline constexpr std::uint64_t kSmallWideSide = 8;

// kernel(masks, a, ma, b, nb) with a the side of the table (1 <= ma <= 64)
// and masks its one-word table, chosen from a's width and length alone:
//   a one-byte a of up to 32 units in _varnel: found by comparison, a table
//     that is one load of a to build, where an indexed one zeroes and fills
//     words, which is most of what a short pair costs;
//   a one-byte a otherwise, and a wider a of more than kSmallWideSide units
//     whose units span at most 256 values: indexed by the unit's offset from
//     a's lowest (a subtraction, a conditional move and a load per target
//     unit);
//   a wider a of up to 32 units in _varnel: found by comparison (a vector
//     compare per 16 units, four for 32 four-byte ones);
//   else hashed (a multiplication and a branch per probe).
template <class A, class B, class Kernel>
auto run_short_side(const A* a, std::uint64_t ma, const B* b, std::uint64_t nb,
                    Kernel&& kernel) {
#if defined(KELVRO_VARNEL)
    if constexpr (sizeof(A) == 1) {
        if (ma <= CompareQueryMasks<A>::kMaxQuery) {
            const CompareQueryMasks<A> masks(a, ma);
            return kernel(masks, a, ma, b, nb);
        }
    }
#endif
    std::uint32_t low, span;
    if ((sizeof(A) == 1 || ma > kSmallWideSide) && pair_span(a, ma, nb, low, span)) {
        const SpanIndexedMasks<(sizeof(A) > 1)> masks(a, ma, b, nb, low, span);
        return kernel(masks, a, ma, b, nb);
    }
#if defined(KELVRO_VARNEL)
    if (ma <= CompareQueryMasks<A>::kMaxQuery) {
        const CompareQueryMasks<A> masks(a, ma);
        return kernel(masks, a, ma, b, nb);
    }
#endif
    return with_short_query_masks(a, ma, b, nb,
                                  [&](const auto& masks) { return kernel(masks, a, ma, b, nb); });
}

// result = kernel(...) over the pair as above, or the length of the other
// side when trimming empties one (the distance of these metrics to an empty
// sequence); sizes receives the untrimmed code point counts.  False, with
// nothing called or written, for any other pair and when both sides keep
// more than 64 units.
template <class R, class Kernel>
bool short_str_pair(PyObject* query, PyObject* target, PairSizes* sizes, R& result,
                    Kernel&& kernel) {
    if (!PyUnicode_Check(query) || !PyUnicode_Check(target)) return false;
    if (PyUnicode_KIND(query) == PyUnicode_1BYTE_KIND &&
        PyUnicode_KIND(target) == PyUnicode_1BYTE_KIND)
        return false;
    return visit_code_units(query, [&](const auto* q, std::uint64_t m) {
        return visit_code_units(target, [&](const auto* t, std::uint64_t n) {
            const PairSizes untrimmed{m, n};
            trim_common_affixes(q, m, t, n);
            if (m > 64 && n > 64) return false;
            if (sizes) *sizes = untrimmed;
            using Q = std::remove_cv_t<std::remove_pointer_t<decltype(q)>>;
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(t)>>;
            // The table side: a one-byte side against a wider one while it
            // keeps at most 64 units (its table is indexed by the byte),
            // else the shorter side.
            bool query_side = m <= n;
            if constexpr (sizeof(Q) == 1 && sizeof(T) > 1)
                query_side = m <= 64;
            else if constexpr (sizeof(T) == 1 && sizeof(Q) > 1)
                query_side = n > 64;
            if (m == 0 || n == 0)
                result = static_cast<R>(m + n);
            else if (query_side)
                result = static_cast<R>(run_short_side(q, m, t, n, kernel));
            else
                result = static_cast<R>(run_short_side(t, n, q, m, kernel));
            return true;
        });
    });
}

}  // namespace kelvro::metrics
