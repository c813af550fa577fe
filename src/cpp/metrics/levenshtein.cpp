#include "metrics/levenshtein.hpp"

#include <memory>

#include "core/calling_thread.hpp"
#include "core/signature.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/exact_items.hpp"
#include "metrics/levenshtein_small_band.hpp"
#include "metrics/pair_ids.hpp"

namespace kelvro {

namespace levenshtein {

namespace {

// With a cut-off, two exact lists or tuples of ints that fit int_units: d
// when bounded_distance decides it, over their units (no id table: the
// pairs of long lists that a small cut-off decides read each item once).
// Out of line: its units' frame would otherwise deepen the stack of every
// pair that the bound leaves to the id roads.
__attribute__((noinline)) bool bounded_int_items(PyObject* query, PyObject* target,
                                                 std::uint64_t cutoff, metrics::PairSizes* sizes,
                                                 std::uint64_t& d) {
    const auto m = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(query));
    const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target));
    if (!bounded_decides(m, n, cutoff)) return false;
    constexpr std::uint64_t kLocal = 512;
    std::uint32_t local[kLocal];
    std::unique_ptr<std::uint32_t[]> heap;
    std::uint32_t* units = local;
    if (m + n > kLocal) {
        heap.reset(new std::uint32_t[metrics::checked_cells(m + n, 1, sizeof(std::uint32_t))]);
        units = heap.get();
    }
    if (!int_units(query, units) || !int_units(target, units + m)) return false;
    if (sizes) *sizes = {m, n};
    return bounded_distance(units, m, units + m, n, cutoff, d);
}

// With a cut-off, a pair of byte-like arguments or of two str, read where
// they keep their symbols, or of two lists or tuples of small ints: d when
// bounded_distance decides it (asked from the lengths first, so that the
// pairs it leaves pay nothing more).
bool bounded_in_place(PyObject* query, PyObject* target, std::uint64_t cutoff,
                      metrics::PairSizes* sizes, std::uint64_t& d) {
    if (exact_list_or_tuple(query) && exact_list_or_tuple(target))
        return bounded_int_items(query, target, cutoff, sizes, d);
    auto length = [](PyObject* o) {
        return static_cast<std::uint64_t>(is_bytes(o) ? PyBytes_GET_SIZE(o)
                                                      : PyUnicode_GET_LENGTH(o));
    };
    if (is_byte_compatible(query) && is_byte_compatible(target)) {
        if (!bounded_decides(length(query), length(target), cutoff)) return false;
        const ByteView q = metrics::view_of(query);
        const ByteView t = metrics::view_of(target);
        if (sizes) *sizes = {q.length, t.length};
        return bounded_distance(q.data, q.length, t.data, t.length, cutoff, d);
    }
    if (!PyUnicode_Check(query) || !PyUnicode_Check(target) ||
        !bounded_decides(length(query), length(target), cutoff))
        return false;
    return metrics::visit_code_units(query, [&](const auto* q, std::uint64_t m) {
        return metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
            if (sizes) *sizes = {m, n};
            return bounded_distance(q, m, t, n, cutoff, d);
        });
    });
}

}  // namespace

// With a cut-off, the bounds that need no table come first, on the pair as
// it is.  Then without the common prefix and suffix: an optimal alignment
// matches them symbol for symbol.  When that empties a side, the distance
// is the other side's rest, clamped by the cut-off as the kernels clamp a
// distance of two non-empty sides.
std::uint64_t pair_distance(PyObject* query, PyObject* target, std::int64_t cutoff,
                            metrics::PairSizes* sizes) {
    std::uint64_t d;
    if (cutoff >= 0 &&
        bounded_in_place(query, target, static_cast<std::uint64_t>(cutoff), sizes, d))
        return d;
    // A long pair looks for signals within the pair (the lock is held):
    // Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return metrics::run_pair_metric_with_ids(
        query, target, kMismatchMessage,
        [cutoff, &checkpoint](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
                              std::uint64_t n) {
            return levenshtein_bytes(q, m, t, n, cutoff, &checkpoint);
        },
        [cutoff, &checkpoint](const auto& masks, const auto*, std::uint64_t m, const auto* t,
                              std::uint64_t n) {
            if constexpr (std::decay_t<decltype(masks)>::kOneWord) {
                return single_word_run([&masks](auto c) { return masks.word(c); }, m, t, n,
                                       effective_cutoff(cutoff, m, n));
            } else {
                std::vector<std::uint64_t> state;
                return hashed_distance(masks, m, t, n, cutoff, state, &checkpoint);
            }
        },
        [cutoff, &checkpoint](const auto& q, const auto& t) -> std::uint64_t {
            using T = typename std::decay_t<decltype(q)>::value_type;
            if constexpr (sizeof(T) == 1)
                return levenshtein_bytes(q.data(), q.size(), t.data(), t.size(), cutoff,
                                         &checkpoint);
            else if constexpr (sizeof(T) == 2)
                return levenshtein_distance_u16(q.data(), q.size(), t.data(), t.size(), cutoff,
                                                &checkpoint);
            else if constexpr (sizeof(T) == 4)
                return levenshtein_distance_u32(q.data(), q.size(), t.data(), t.size(), cutoff,
                                                &checkpoint);
            else
                return levenshtein_distance_u64(q.data(), q.size(), t.data(), t.size(), cutoff,
                                                &checkpoint);
        },
        sizes, metrics::trim_affixes([cutoff](std::uint64_t rest) -> std::uint64_t {
            const std::uint64_t limit = static_cast<std::uint64_t>(cutoff);
            return cutoff >= 0 && rest > limit ? limit + 1 : rest;
        }));
}

double levenshtein_normalized_score_impl(nb::handle query, nb::handle target,
                                         std::int64_t cutoff) {
    metrics::PairSizes sizes;
    const std::uint64_t d = pair_distance(query.ptr(), target.ptr(), cutoff, &sizes);
    return metrics::normalized_similarity(d, sizes.query > sizes.target ? sizes.query
                                                                         : sizes.target);
}

}  // namespace levenshtein

static std::int64_t levenshtein_score_impl(nb::handle query, nb::handle target,
                                           nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return static_cast<std::int64_t>(
        levenshtein::pair_distance(query.ptr(), target.ptr(), cutoff));
}

static double levenshtein_normalized_score_binding(nb::handle query, nb::handle target,
                                                   nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return levenshtein::levenshtein_normalized_score_impl(query, target, cutoff);
}

void bind_levenshtein_score(nb::module_& m) {
    reg::def_pair_cutoff(
        m, "levenshtein_score", &levenshtein_score_impl, "int",
        "Levenshtein edit distance between two sequences (lower is more similar).\n\n"
        "When ``score_cutoff`` is set, the kernel returns as soon as it can prove that the\n"
        "final distance must exceed it, and the returned score is then clamped to\n"
        "``score_cutoff + 1``.");
}

void bind_levenshtein_normalized_score(nb::module_& m) {
    reg::def_pair_cutoff(m, "levenshtein_normalized_score",
                              &levenshtein_normalized_score_binding, "float",
                              "Length-normalized Levenshtein similarity in [0, 1] (1 = identical).");
}

}  // namespace kelvro
