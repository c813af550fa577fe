// jaro_similarities, jaro_winkler_similarities and their top-k forms.

#include "metrics/jaro_many.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/byte_view.hpp"
#include "core/deferred.hpp"
#include "core/result_arrays.hpp"
#include "core/signature.hpp"
#include "metrics/code_point_ids.hpp"
#include "metrics/jaro.hpp"
#include "metrics/jaro_kernels.hpp"
#include "metrics/jaro_query_groups.hpp"
#include "metrics/jaro_table_kernels.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/pair_metric.hpp"

namespace kelvro {

namespace jaro {

namespace {

// Queries longer than this take the target scan over their groups
// (jaro_query_groups.hpp) instead of the table kernel, whose search for a
// partner walks the window's words from its lower edge: up to min(n, w) / 64
// words a target symbol, a cost that grows with the product of the lengths.
// Up to two words a symbol the table kernel is as fast or faster.
constexpr std::uint64_t kScanAbove = 128;

// The groups of a token query: by its symbols themselves when they are
// small numbers (item ids, which count from 1, or code points below about
// twice the query's length), else by its table's ids, which a target's
// symbol is hashed into.
struct TokenGroups {
    QueryGroups groups;
    bool by_symbol;
};

inline TokenGroups token_groups(const metrics::QueryTokens& q) {
    const std::uint64_t m = q.m();
    const std::uint64_t top = *std::max_element(q.keys.begin(), q.keys.end());
    if (top <= 2 * m + 256) return {QueryGroups(q.keys.data(), m, top), true};
    return {QueryGroups(q.ids.data(), m, q.masks.symbols()), false};
}

// The groups of each query form of the token road (its code points, or its
// items' ids), built at the first pair that needs them.
class TokenQueryGroups {
public:
    TokenGroups& of(const metrics::QueryTokens& q) {
        for (auto& [owner, groups] : groups_)
            if (owner == &q) return groups;
        groups_.emplace_back(&q, token_groups(q));
        return groups_.back().second;
    }

private:
    std::vector<std::pair<const metrics::QueryTokens*, TokenGroups>> groups_;
};

// Jaro of one byte query (bytes, or a str query's code-point ids) against
// byte targets of any length, one at a time: the query's symbol-major table
// up to kScanAbove bytes, its grouped positions beyond (each built at the
// first target that needs it).
class ByteQueryJaro {
public:
    ByteQueryJaro(const std::uint8_t* q, std::uint64_t m) : query_(ByteView{q, m}) {}

    double operator()(const std::uint8_t* t, std::uint64_t n) {
        const std::uint8_t* q = query_.data;
        const std::uint64_t m = query_.m;
        if (m == 0) return n == 0 ? 1.0 : 0.0;
        if (m > kScanAbove) {
            if (!groups_) groups_.emplace(q, m, 255);
            return jaro_scanning_target(
                *groups_, [](std::uint8_t c) { return std::uint64_t(c); }, q, m, t, n, scratch_);
        }
        const metrics::ByteMatchTable& table = query_.table();
        return jaro_with_table(ByteWords{table}, table.blocks(), q, m, t, n, scratch_);
    }

private:
    metrics::ByteQuery query_;
    std::optional<QueryGroups> groups_;
    std::vector<std::uint64_t> scratch_;
};

// Target by target with the query read once: its tables or groups (bytes,
// or its code points or items on the token road) score every target;
// finish(j, query symbols, m, target symbols, n) turns the pair's Jaro
// value into the entry, and pair(query, target) takes the pairs the token
// road refuses (it raises their error).
template <class Finish, class Pair>
std::vector<double> per_target(PyObject* query, const TargetSequence& targets, Finish&& finish,
                               Pair&& pair) {
    std::vector<double> out(targets.size);
    std::vector<std::uint64_t> scratch;
    Deferred<ByteQueryJaro> bytes;
    TokenQueryGroups groups;
    metrics::for_each_target<double>(
        query, targets,
        [&](metrics::ByteQuery& q, const std::uint8_t* t, std::uint64_t n) {
            if (!bytes) bytes.emplace(q.data, q.m);
            return finish((*bytes)(t, n), q.data, q.m, t, n);
        },
        [&](const metrics::QueryTokens& q, const auto* t, std::uint64_t n) {
            const std::uint64_t* a = q.keys.data();
            const std::uint64_t m = q.m();
            double j;
            if (m > kScanAbove) {
                TokenGroups& g = groups.of(q);
                if (g.by_symbol)
                    j = jaro_scanning_target(
                        g.groups, [](auto c) { return static_cast<std::uint64_t>(c); }, a, m, t,
                        n, scratch);
                else
                    j = jaro_scanning_target(
                        g.groups, [&q](auto c) { return std::uint64_t(q.masks.id(c)); }, a, m,
                        t, n, scratch);
            } else {
                j = jaro_with_table(HashedWords{q.masks}, (m + 63) / 64, a, m, t, n, scratch);
            }
            return finish(j, a, m, t, n);
        },
        pair, [&out](std::size_t i, double value, const metrics::PairSizes&) { out[i] = value; });
    return out;
}

}  // namespace

std::vector<double> jaro_similarities_impl(PyObject* query, TargetSequence& targets) {
    return per_target(
        query, targets,
        [](double j, const auto*, std::uint64_t, const auto*, std::uint64_t) { return j; },
        [](PyObject* q, PyObject* t) { return jaro_similarity_impl(q, t); });
}

std::vector<double> jaro_winkler_similarities_impl(PyObject* query, TargetSequence& targets,
                                                   std::uint64_t prefix_cap,
                                                   double prefix_weight,
                                                   double prefix_threshold) {
    return per_target(
        query, targets,
        [&](double j, const auto* a, std::uint64_t m, const auto* t, std::uint64_t n) {
            if (prefix_threshold > j) return j;
            return winkler_boost(j, common_prefix(a, m, t, n, prefix_cap), prefix_weight);
        },
        [&](PyObject* q, PyObject* t) {
            return jaro_winkler_similarity_impl(q, t, prefix_weight, prefix_threshold,
                                                prefix_cap);
        });
}

#if defined(KELVRO_VARNEL)
namespace {

// A str query's one-word table through its code-point ids: 256 words by
// id, a target's code unit looked up by its id (0, whose word is empty, for
// a code point the query lacks).
struct CodePointWords {
    const metrics::CodePointIds& ids;
    const std::uint64_t* table;
    template <class T>
    std::uint64_t word(T c) const {
        return table[ids.id(c)];
    }
};

// Jaro of every target, then finish(j, query symbols, m, target symbols, n)
// of each; empty when declined (the call has no byte form).  A str query of
// at most 64 code points whose str targets are not all one-byte text like
// it runs one word per target over the code units where every str keeps
// them, which costs less than turning the targets into ids first;
// otherwise the query and targets as bytes (str through the query's ids)
// run the vector driver while both stay within its limit, and the byte
// kernels target by target beyond it.
template <class Finish>
std::vector<double> jaro_of_batch(PyObject* query, const TargetSequence& targets,
                                  Finish&& finish) {
    std::vector<double> out;
    metrics::ByteBatch b;
    if (!b.open(query, targets)) return out;
    out.assign(targets.size, 0.0);
    if (b.turns_into_ids() && b.m() <= 64) {
        std::uint64_t table[256];
        fill_jaro_table(table, b.query(), b.m());
        const CodePointWords words{b.ids(), table};
        SignalPoll poll;
        SignalCheckpoint checkpoint(poll);
        metrics::TargetWork work(checkpoint);
        metrics::visit_code_units(query, [&](const auto* q, std::uint64_t m) {
            for (std::size_t i = 0; i < targets.size; ++i)
                metrics::visit_code_units(targets.items[i], [&](const auto* t, std::uint64_t n) {
                    const double j = m == 0 || n == 0 ? (m == n ? 1.0 : 0.0)
                                                      : jaro_one_word(words, q, m, t, n);
                    out[i] = finish(j, q, m, t, n);
                    work.done(metrics::pair_work(m, n));
                });
        });
        return out;
    }
    ByteQueryJaro one_by_one(b.query(), b.m());
    metrics::run_batch_kernel(
        b, targets, false,
        [&](const metrics::ByteChunk& c, std::size_t first, std::size_t count, Checkpoint&) {
            double* o = out.data() + c.first + first;
            const std::uint8_t* const* data = c.data + first;
            const std::uint64_t* lengths = c.lengths + first;
            const bool vector = b.m() <= kVectorLimit && c.longest <= kVectorLimit;
            if (vector) jaro_many_driver(b.query(), b.m(), data, lengths, count, c.longest, o);
            for (std::size_t i = 0; i < count; ++i) {
                const double j = vector ? o[i] : one_by_one(data[i], lengths[i]);
                o[i] = finish(j, b.query(), b.m(), data[i], lengths[i]);
            }
        });
    return out;
}

}  // namespace

std::vector<double> jaro_similarities_simd(PyObject* query, const TargetSequence& targets) {
    return jaro_of_batch(
        query, targets,
        [](double j, const auto*, std::uint64_t, const auto*, std::uint64_t) { return j; });
}

std::vector<double> jaro_winkler_similarities_simd(PyObject* query,
                                                   const TargetSequence& targets,
                                                   std::uint64_t prefix_cap,
                                                   double prefix_weight,
                                                   double prefix_threshold) {
    return jaro_of_batch(
        query, targets,
        [&](double j, const auto* q, std::uint64_t m, const auto* t, std::uint64_t n) {
            if (prefix_threshold > j) return j;
            return winkler_boost(j, common_prefix(q, m, t, n, prefix_cap), prefix_weight);
        });
}
#endif

namespace {

std::vector<double> jaro_scores(PyObject* query, TargetSequence& targets) {
#if defined(KELVRO_VARNEL)
    std::vector<double> out = jaro_similarities_simd(query, targets);
    if (!out.empty()) return out;
#endif
    return jaro_similarities_impl(query, targets);
}

std::vector<double> jaro_winkler_scores(PyObject* query, TargetSequence& targets,
                                        std::uint64_t prefix_cap, double prefix_weight,
                                        double prefix_threshold) {
#if defined(KELVRO_VARNEL)
    std::vector<double> out = jaro_winkler_similarities_simd(query, targets, prefix_cap,
                                                             prefix_weight, prefix_threshold);
    if (!out.empty()) return out;
#endif
    return jaro_winkler_similarities_impl(query, targets, prefix_cap, prefix_weight,
                                          prefix_threshold);
}

}  // namespace

}  // namespace jaro

static nb::object jaro_similarities_binding(nb::handle query, nb::handle targets) {
    return to_float64_ndarray(metrics::score_targets(query, targets, jaro::jaro_scores));
}

static nb::object jaro_winkler_similarities_binding(nb::handle query, nb::handle targets,
                                                    double prefix_weight,
                                                    double prefix_threshold,
                                                    std::uint64_t prefix_cap) {
    return to_float64_ndarray(
        metrics::score_targets(query, targets, [&](PyObject* q, TargetSequence& seq) {
            return jaro::jaro_winkler_scores(q, seq, prefix_cap, prefix_weight,
                                             prefix_threshold);
        }));
}

static nb::list jaro_winkler_top_k_binding(nb::handle query, nb::handle targets,
                                           std::uint64_t k, double prefix_weight,
                                           double prefix_threshold, std::uint64_t prefix_cap) {
    return metrics::top_k_of(query, targets, k, [&](PyObject* q, TargetSequence& seq) {
        return jaro::jaro_winkler_scores(q, seq, prefix_cap, prefix_weight, prefix_threshold);
    });
}

void bind_jaro_similarities(nb::module_& m) {
    reg::def_pair(m, "jaro_similarities", &jaro_similarities_binding, reg::kFloat64Array,
                  nullptr, "targets");
}

void bind_jaro_winkler_similarities(nb::module_& m) {
    reg::def_jaro_winkler(m, "jaro_winkler_similarities", &jaro_winkler_similarities_binding,
                          reg::kFloat64Array, nullptr, "targets");
}

void bind_jaro_top_k(nb::module_& m) {
    reg::def_top_k(m, "jaro_top_k", &metrics::top_k<&jaro::jaro_scores>);
}

void bind_jaro_winkler_top_k(nb::module_& m) {
    const auto sig = reg::render_signature("jaro_winkler_top_k",
                                           {{"query", "object"},
                                            {"targets", "object"},
                                            {"k", "int", "5"},
                                            {"prefix_weight", "float", "0.1"},
                                            {"prefix_threshold", "float", "0.7"},
                                            {"prefix_cap", "int", "4"}},
                                           2, "list");
    reg::define(m, "jaro_winkler_top_k", &jaro_winkler_top_k_binding, sig, nullptr,
                nb::arg("query").none(), nb::arg("targets").none(), nb::kw_only(),
                nb::arg("k") = std::uint64_t(5), nb::arg("prefix_weight") = 0.1,
                nb::arg("prefix_threshold") = 0.7, nb::arg("prefix_cap") = std::uint64_t(4));
}

}  // namespace kelvro
