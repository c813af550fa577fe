// The hamming_* functions: pairwise, normalised, one query against many
// targets (with a byte fast path that checks and counts every target in one
// pass) and top-k.

#include <cstdio>
#include <cstring>

#include "core/signature.hpp"
#include "metrics/hamming.hpp"
#include "metrics/exact_items.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace hamming {

namespace {

// Whether two items of exact lists or tuples are equal, decided without
// running Python code: an exact int against an exact int by value, an exact
// str against an exact str by content, and the one against the other never
// (as the token road's dictionary of items would decide).  Any other item:
// false, with nothing decided.
inline bool exact_items_equal(PyObject* x, PyObject* y, bool& equal) {
    PyTypeObject* const tx = Py_TYPE(x);
    PyTypeObject* const ty = Py_TYPE(y);
    const bool x_int = tx == &PyLong_Type, y_int = ty == &PyLong_Type;
    if (x_int && y_int) {
        // Up to 64 bits by value read in place; larger ones by int's own
        // comparison, which cannot fail or call out.
        std::uint64_t u, v;
        if (x == y)
            equal = true;
        else if (metrics::exact_int_value(x, u) && metrics::exact_int_value(y, v))
            equal = u == v;
        else
            equal = PyObject_RichCompareBool(x, y, Py_EQ) == 1;
        return true;
    }
    const bool x_str = tx == &PyUnicode_Type, y_str = ty == &PyUnicode_Type;
    if (x_str && y_str) {
        equal = x == y || metrics::equal_exact_str(x, y);
        return true;
    }
    if ((x_int || x_str) && (y_int || y_str)) {
        equal = false;
        return true;
    }
    return false;
}

// 1 when two exact ints differ in value, else 0, read in place.  Ints are
// kept normalised, so equal values have one sign, one digit count and the
// same digits; the tag's third bit is a flag, not part of the value, and a
// zero's first digit is 0.  The sign, the count and the first digit decide
// every pair but two distinct objects of equal first parts and more than
// one digit, so that the usual items take no branch on their values: an
// unpredictable branch (the same object or not, equal or not) costs a list
// of related items more than the loads it would save.
__attribute__((always_inline)) inline std::uint64_t int_items_differ(PyObject* x, PyObject* y) {
    const _PyLongValue& u = reinterpret_cast<PyLongObject*>(x)->long_value;
    const _PyLongValue& v = reinterpret_cast<PyLongObject*>(y)->long_value;
    const std::uintptr_t tag = u.lv_tag;
    const std::uintptr_t first = ((tag ^ v.lv_tag) & ~std::uintptr_t(4)) |
                                 static_cast<std::uintptr_t>(u.ob_digit[0] ^ v.ob_digit[0]);
    // Zero when the rest decides: equal so far, of more than one digit.
    // Formed as one word so that the test stays one branch.
    std::uintptr_t settled =
        first | static_cast<std::uintptr_t>(tag < (2u << _PyLong_NON_SIZE_BITS));
    asm("" : "+r"(settled));
    if (settled == 0) [[unlikely]] {
        const std::uintptr_t digits = tag >> _PyLong_NON_SIZE_BITS;
        return std::memcmp(u.ob_digit + 1, v.ob_digit + 1, (digits - 1) * sizeof(digit)) != 0;
    }
    return first != 0;
}

// count += differ(x, y) over the run of pairs from i on whose items are
// both of `type`; the same object on both sides costs a look at its type.
template <class Differ>
inline void run_of(PyTypeObject* type, PyObject* const* a, PyObject* const* b, std::uint64_t n,
                   std::uint64_t& i, std::uint64_t& count, Differ&& differ) {
    for (; i < n; ++i) {
        PyObject* const x = a[i];
        PyObject* const y = b[i];
        if (Py_TYPE(x) != type) break;
        if (x == y) continue;
        if (Py_TYPE(y) != type) break;
        count += differ(x, y);
    }
}

// d = the positions at which two exact lists or tuples of n items each
// differ; false when an item is not one exact_items_equal decides.  Runs
// of int pairs and of str pairs take loops of their own.
bool item_differences(PyObject* const* a, PyObject* const* b, std::uint64_t n,
                      std::uint64_t& d) {
    std::uint64_t count = 0, i = 0;
    while (i < n) {
        const std::uint64_t start = i;
        run_of(&PyLong_Type, a, b, n, i, count,
               [](PyObject* x, PyObject* y) { return int_items_differ(x, y); });
        run_of(&PyUnicode_Type, a, b, n, i, count, [](PyObject* x, PyObject* y) {
            return static_cast<std::uint64_t>(!metrics::equal_exact_str(x, y));
        });
        if (i != start || i == n) continue;
        bool equal;
        if (!exact_items_equal(a[i], b[i], equal)) return false;
        count += !equal;
        ++i;
    }
    d = count;
    return true;
}

bool exact_list_or_tuple(PyObject* object) {
    return PyList_CheckExact(object) || PyTuple_CheckExact(object);
}

// d = the distance of a pair read where it keeps its symbols, without a
// copy or a table: two str (of any storage kinds) by their code units, and
// two exact lists or tuples of one length whose items exact_items_equal
// decides.  Two str of unequal lengths raise the pair's error.  False
// (nothing raised, no Python code run) for any other pair, which the token
// road then reads.
bool in_place_distance(PyObject* query, PyObject* target, std::uint64_t& d,
                       metrics::PairSizes* sizes) {
    if (PyUnicode_Check(query) && PyUnicode_Check(target)) {
        metrics::visit_code_units(query, [&](const auto* q, std::uint64_t m) {
            metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                if (m != n) raise_unequal_lengths(m, n);
                if (sizes) *sizes = {m, n};
                d = count_differences(q, t, n);
            });
        });
        return true;
    }
    if (!exact_list_or_tuple(query) || !exact_list_or_tuple(target)) return false;
    const auto m = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(query));
    const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target));
    // Unequal lengths are the token road's to report: it looks at the items
    // first.
    if (m != n || !item_differences(PySequence_Fast_ITEMS(query),
                                    PySequence_Fast_ITEMS(target), n, d))
        return false;
    if (sizes) *sizes = {m, n};
    return true;
}

std::uint64_t pair_distance(PyObject* query, PyObject* target,
                            metrics::PairSizes* sizes = nullptr) {
    std::uint64_t d;
    if (!(is_byte_compatible(query) && is_byte_compatible(target)) &&
        in_place_distance(query, target, d, sizes))
        return d;
    return metrics::run_pair_metric(
        query, target, kMismatchMessage,
        [](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
           std::uint64_t n) -> std::uint64_t {
            if (m != n) raise_unequal_lengths(m, n);
            return count_differences(q, t, m);
        },
        [](const auto& q, const auto& t) {
            return metrics::width_cell<&hamming_distance_u8, &hamming_distance_u16,
                                       &hamming_distance_u32, &hamming_distance_u64>(q, t);
        },
        sizes);
}

// 1 - d / n over the query length n; 1.0 when n is 0.
double similarity(std::uint64_t d, std::uint64_t n) {
    return n == 0 ? 1.0 : 1.0 - static_cast<double>(d) / static_cast<double>(n);
}

// The byte fast path: every target byte-like and as long as the query, or
// an empty vector (also for a query that is not byte-like, or no targets).
std::vector<std::int64_t> hamming_scores_bytes(PyObject* query, const TargetSequence& seq) {
    std::vector<std::int64_t> out;
    if (!is_byte_compatible(query) || seq.size == 0) return out;
    const ByteView q = metrics::view_of(query);
    std::vector<const std::uint8_t*> data(seq.size);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* item = seq.items[i];
        if (!is_byte_compatible(item)) return out;
        const ByteView t = metrics::view_of(item);
        if (t.length != q.length) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "Hamming requires equal-length inputs (target index %zu has length "
                          "%llu, query has length %llu)",
                          i, static_cast<unsigned long long>(t.length),
                          static_cast<unsigned long long>(q.length));
            PyErr_SetString(PyExc_ValueError, message);
            throw nb::python_error();
        }
        data[i] = t.data;
    }
    out.resize(seq.size);
    // Every pair is as long as the query: blocks of a piece of work each,
    // with the checkpoint between them.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    const std::size_t block = Checkpoint::kLongPiece / metrics::scan_work(q.length) + 1;
    std::size_t next = block;
    for (std::size_t i = 0; i < seq.size; ++i) {
        out[i] = static_cast<std::int64_t>(count_differences(q.data, data[i], q.length));
        if (i == next) {
            checkpoint.reached(Checkpoint::kLongPiece);
            next += block;
        }
    }
    return out;
}

// Positions where the query's symbols (item ids) differ from a target's.
template <class T>
std::uint64_t differing_symbols(const metrics::QueryTokens& q, const T* t, std::uint64_t n) {
    if constexpr (sizeof(T) == sizeof(std::uint64_t)) {
        return count_differences(q.keys.data(), t, n);
    } else {
        std::uint64_t count = 0;
        for (std::uint64_t i = 0; i < n; ++i) count += q.keys[i] != t[i];
        return count;
    }
}

// Target by target: byte-like pairs by their bytes, pairs that
// in_place_distance reads where they keep their symbols, every other pair
// on the token road with the query's items read once for the call (from
// the first such target on), or on the pair road, which raises.  A str
// query's code units are looked up once for the call, so that a str target
// costs a look at its own kind and the count.  each(i, d, sizes) as in
// metrics::per_target_distances.
template <class Each = metrics::NoEach>
std::vector<std::int64_t> per_target(PyObject* query, const TargetSequence& seq,
                                     Each&& each = Each{}) {
    std::vector<std::int64_t> out(seq.size);
    const bool byte_query = is_byte_compatible(query);
    const ByteView q = byte_query ? metrics::view_of(query) : ByteView{};
    // Reads nothing until a target needs it.
    metrics::TokenQuery tokens(query);
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    metrics::TargetWork work(checkpoint);
    const auto one = [&](std::size_t i, PyObject* target) {
        metrics::PairSizes size;
        std::uint64_t d;
        if (byte_query && is_byte_compatible(target)) {
            const ByteView t = metrics::view_of(target);
            if (q.length != t.length) raise_unequal_lengths(q.length, t.length);
            size = {q.length, t.length};
            d = count_differences(q.data, t.data, t.length);
        } else if (!in_place_distance(query, target, d, &size)) {
            if (!tokens.visit(
                    target,
                    [&](const metrics::QueryTokens& qt, const auto* t,
                        std::uint64_t n) -> std::uint64_t {
                        size = {qt.m(), n};
                        if (qt.m() != n) raise_unequal_lengths(qt.m(), n);
                        return differing_symbols(qt, t, n);
                    },
                    d))
                d = pair_distance(query, target);
        }
        out[i] = static_cast<std::int64_t>(d);
        each(i, d, size);
        work.done(metrics::scan_work(size.target));
    };
    if (PyUnicode_Check(query)) {
        metrics::visit_code_units(query, [&](const auto* units, std::uint64_t m) {
            for (std::size_t i = 0; i < seq.size; ++i) {
                PyObject* const target = seq.items[i];
                if (!PyUnicode_Check(target)) {
                    one(i, target);
                    continue;
                }
                const std::uint64_t d =
                    metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                        if (m != n) raise_unequal_lengths(m, n);
                        return count_differences(units, t, n);
                    });
                out[i] = static_cast<std::int64_t>(d);
                each(i, d, metrics::PairSizes{m, m});
                work.done(metrics::scan_work(m));
            }
        });
        return out;
    }
    for (std::size_t i = 0; i < seq.size; ++i) one(i, seq.items[i]);
    return out;
}

// The byte fast path, else target by target with the query read once.
std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
    std::vector<std::int64_t> out = hamming_scores_bytes(query, seq);
    if (!out.empty()) return out;
    return per_target(query, seq);
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
    const std::vector<std::int64_t> d = hamming_scores_bytes(query, seq);
    if (d.empty())
        return metrics::similarities_of(
            seq, [&](auto&& each) { per_target(query, seq, each); },
            [](std::uint64_t q, std::uint64_t) { return q; });
    // The byte path ran: the query is byte-like, and its byte count is n.
    const std::uint64_t n = metrics::view_of(query).length;
    std::vector<double> out(d.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        out[i] = similarity(static_cast<std::uint64_t>(d[i]), n);
    return out;
}

}  // namespace

std::int64_t hamming_score_impl(nb::handle query, nb::handle target) {
    return static_cast<std::int64_t>(pair_distance(query.ptr(), target.ptr()));
}

double hamming_normalized_score_impl(nb::handle query, nb::handle target) {
    // The query's size: its byte count, or its token count, which equals its
    // len() for every accepted argument.
    metrics::PairSizes sizes;
    const std::uint64_t d = pair_distance(query.ptr(), target.ptr(), &sizes);
    return similarity(d, sizes.query);
}

std::vector<std::int64_t> hamming_scores_impl(nb::handle query, nb::handle targets) {
    return metrics::score_targets(query, targets, scores_of);
}

std::vector<double> hamming_normalized_scores_impl(nb::handle query, nb::handle targets) {
    return metrics::score_targets(query, targets, normalized_of);
}

}  // namespace hamming

void bind_hamming_score(nb::module_& m) {
    reg::def_pair(m, "hamming_score", &hamming::hamming_score_impl, "int",
                  "Hamming distance between two equal-length sequences.\n\n"
                  "Raises ``ValueError`` when ``len(query) != len(target)``. Pad\n"
                  "inputs yourself if you want length-tolerant behavior.");
}

void bind_hamming_normalized_score(nb::module_& m) {
    reg::def_pair(m, "hamming_normalized_score", &hamming::hamming_normalized_score_impl,
                  "float");
}

void bind_hamming_scores(nb::module_& m) {
    reg::def_pair(m, "hamming_scores", &metrics::scores_array<&hamming::hamming_scores_impl>,
                  reg::kInt64Array, nullptr, "targets");
}

void bind_hamming_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "hamming_normalized_scores",
                  &metrics::scores_array<&hamming::hamming_normalized_scores_impl>,
                  reg::kFloat64Array, nullptr, "targets");
}

void bind_hamming_top_k(nb::module_& m) {
    reg::def_top_k(m, "hamming_top_k", &metrics::top_k<&hamming::scores_of>);
}

void bind_hamming_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "hamming_normalized_top_k", &metrics::top_k<&hamming::normalized_of>);
}

}  // namespace kelvro
