// levenshtein_scores, levenshtein_normalized_scores and their top-k forms.

#include "metrics/levenshtein_many.hpp"

#include "core/signature.hpp"
#include "metrics/code_point_ids.hpp"
#include "metrics/lane_runner.hpp"
#include "metrics/levenshtein.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"

namespace kelvro {

namespace levenshtein {

namespace {

#if defined(KELVRO_VARNEL)
// The vector road: a non-empty query and targets that all have a byte form
// (metrics/code_point_ids.hpp).  Returns false (nothing written) otherwise.
bool vector_road(PyObject* query, TargetSequence& seq, std::int64_t cutoff,
                 std::vector<std::int64_t>& out) {
    metrics::ByteBatch b;
    if (!b.open(query, seq) || b.m() == 0) return false;
    // Turning whole targets into ids first costs more than the target by
    // target road, which reads them in place, wherever a cut-off settles
    // most of them there (the small band, or the bounds after a few of
    // their symbols) and beyond the two-lane kernels.
    if (cutoff >= 0 && b.turns_into_ids() &&
        (b.m() > 64 * levenshtein_simd::kLaneBlocks ||
         4 * static_cast<std::uint64_t>(cutoff) < b.m() ||
         (static_cast<std::uint64_t>(cutoff) <= kSmallBandLimit && b.m() > 64)))
        return false;
    out.assign(seq.size, 0);
    // One table for every run and chunk of the call.
    Deferred<metrics::ByteMatchTable> table;
    metrics::run_batch_kernel(
        b, seq, true,
        [&](const metrics::ByteChunk& c, std::size_t first, std::size_t count,
            Checkpoint& checkpoint) {
            levenshtein_many_settling(table, b.query(), b.m(), c.data + first,
                                      c.lengths + first, count, cutoff,
                                      out.data() + c.first + first, &checkpoint);
        });
    return true;
}
#endif

// The query read where the pair function reads it for its bounds and its
// trimming (levenshtein.cpp): a byte-like query's bytes, a str's code
// units, an exact list or tuple of ints in [-2^31, 2^31) as 32-bit units.
// With a cut-off, (target, d, sizes) is true where settled_distance settles
// the target read the same way: the target needs no road, and no road
// converts it.  Runs no Python code.
class SettlingQuery {
public:
    SettlingQuery(PyObject* query, std::int64_t cutoff, Checkpoint& checkpoint)
        : query_(query), k_(static_cast<std::uint64_t>(cutoff)), checkpoint_(checkpoint) {
        if (cutoff < 0) return;
        if (is_byte_compatible(query)) {
            const ByteView v = metrics::view_of(query);
            bytes_ = v.data;
            m_ = v.length;
            form_ = PyUnicode_Check(query) ? Form::latin1 : Form::bytes;
        } else if (PyUnicode_Check(query)) {
            m_ = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(query));
            form_ = Form::str;
        } else if (exact_list_or_tuple(query)) {
            m_ = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(query));
            units_.resize(m_);
            if (int_units(query, units_.data())) form_ = Form::ints;
        }
    }

    bool operator()(PyObject* target, std::uint64_t& d, metrics::PairSizes& sizes) {
        switch (form_) {
            case Form::none: return false;
            case Form::bytes:
            case Form::latin1:
                if (is_byte_compatible(target)) {
                    const ByteView t = metrics::view_of(target);
                    return settle(bytes_, m_, t.data, t.length, d, sizes);
                }
                // A one-byte str against a wider one: by code units.
                if (form_ == Form::bytes || !PyUnicode_Check(target)) return false;
                return metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                    return settle(bytes_, m_, t, n, d, sizes);
                });
            case Form::str:
                if (!PyUnicode_Check(target)) return false;
                return metrics::visit_code_units(query_, [&](const auto* q, std::uint64_t m) {
                    return metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                        return settle(q, m, t, n, d, sizes);
                    });
                });
            default: return settle_ints(target, d, sizes);
        }
    }

private:
    enum class Form { none, bytes, latin1, str, ints };

    template <class A, class B>
    bool settle(const A* q, std::uint64_t m, const B* t, std::uint64_t n, std::uint64_t& d,
                metrics::PairSizes& sizes) {
        if (!settled_distance(q, m, t, n, k_, d, &checkpoint_)) return false;
        sizes = {m, n};
        return true;
    }

    // A list or tuple of ints is read whole only where the bounds may
    // settle it or it shares an end with the query.
    bool settle_ints(PyObject* target, std::uint64_t& d, metrics::PairSizes& sizes) {
        if (!exact_list_or_tuple(target)) return false;
        const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target));
        if (!bounded_decides(m_, n, k_)) {
            PyObject* const* items = PySequence_Fast_ITEMS(target);
            std::uint32_t first, last;
            if (!(int_unit(items[0], first) && first == units_[0]) &&
                !(int_unit(items[n - 1], last) && last == units_[m_ - 1]))
                return false;
        }
        target_units_.resize(n);
        if (!int_units(target, target_units_.data())) return false;
        return settle(units_.data(), m_, target_units_.data(), n, d, sizes);
    }

    PyObject* query_;
    std::uint64_t k_;
    Checkpoint& checkpoint_;
    Form form_ = Form::none;
    const std::uint8_t* bytes_ = nullptr;
    std::uint64_t m_ = 0;
    std::vector<std::uint32_t> units_;
    std::vector<std::uint32_t> target_units_;
};

// Target by target with the query read once; each(i, d, sizes) as in
// per_target_distances.  With a cut-off, a target is first settled where
// the pair function would settle it (SettlingQuery), and the roads that
// read it as ids or code points try the same before the query's table.
template <class Each = metrics::NoEach>
std::vector<std::int64_t> per_target(PyObject* query, const TargetSequence& seq,
                                     std::int64_t cutoff, Each&& each = Each{}) {
    std::vector<std::uint64_t> state;
    QueryPageMasks page;
    // Long pairs look for signals within the pair too.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    SettlingQuery settling(query, cutoff, checkpoint);
    auto settled = [&](const auto* q, std::uint64_t m, const auto* t, std::uint64_t n,
                       std::uint64_t& d) {
        return cutoff >= 0 && settled_distance(q, m, t, n, static_cast<std::uint64_t>(cutoff),
                                               d, &checkpoint);
    };
    return metrics::per_target_distances(
        query, seq,
        [&](metrics::ByteQuery& q, const std::uint8_t* t, std::uint64_t n) -> std::uint64_t {
            if (q.m == 0) return n;
            std::uint64_t d;
            if (settled(q.data, q.m, t, n, d)) return d;
            state.resize(2 * q.table().blocks());
            return distance_with_table(q.table(), q.m, t, n, cutoff, state.data(), &checkpoint);
        },
        [&](const metrics::QueryTokens& q, const auto* t, std::uint64_t n) -> std::uint64_t {
            std::uint64_t d;
            if (settled(q.keys.data(), q.m(), t, n, d)) return d;
            // Code units of a str target: the query's code points, looked up
            // by their offset in the query's page when they keep to one.
            if constexpr (sizeof(*t) <= 4) {
                if (const auto* masks = page.of(q.keys.data(), q.m()))
                    return hashed_distance(*masks, q.m(), t, n, cutoff, state, &checkpoint);
            }
            return hashed_distance(q.masks, q.m(), t, n, cutoff, state, &checkpoint);
        },
        [cutoff](PyObject* q, PyObject* t) { return pair_distance(q, t, cutoff); }, each,
        [&](PyObject* target, std::uint64_t& d, metrics::PairSizes& sizes) {
            return settling(target, d, sizes);
        });
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq,
                                    std::int64_t cutoff) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> out;
    if (vector_road(query, seq, cutoff, out)) return out;
#endif
    return per_target(query, seq, cutoff);
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq, std::int64_t cutoff) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> d;
    if (vector_road(query, seq, cutoff, d))
        return metrics::similarities_by_length(query, seq, d, &metrics::larger);
#endif
    return metrics::similarities_of(
        seq, [&](auto&& each) { per_target(query, seq, cutoff, each); }, &metrics::larger);
}

// Every negative cut-off is read as none.
std::int64_t cutoff_or_none(std::int64_t cutoff) { return cutoff < 0 ? -1 : cutoff; }

}  // namespace

std::vector<std::int64_t> levenshtein_scores_impl(nb::handle query, nb::handle targets,
                                                  std::int64_t cutoff) {
    return metrics::score_targets(query, targets, [cutoff](PyObject* q, TargetSequence& seq) {
        return scores_of(q, seq, cutoff_or_none(cutoff));
    });
}

std::vector<double> levenshtein_normalized_scores_impl(nb::handle query, nb::handle targets,
                                                       std::int64_t cutoff) {
    return metrics::score_targets(query, targets, [cutoff](PyObject* q, TargetSequence& seq) {
        return normalized_of(q, seq, cutoff_or_none(cutoff));
    });
}

}  // namespace levenshtein

static Int64Array levenshtein_scores_binding(nb::handle query, nb::handle targets,
                                             nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return to_int64_ndarray(levenshtein::levenshtein_scores_impl(query, targets, cutoff));
}

static Float64Array levenshtein_normalized_scores_binding(nb::handle query, nb::handle targets,
                                                          nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return to_float64_ndarray(
        levenshtein::levenshtein_normalized_scores_impl(query, targets, cutoff));
}

static nb::list levenshtein_top_k_binding(nb::handle query, nb::handle targets,
                                          std::uint64_t k) {
    return metrics::top_k_of(query, targets, k, [](PyObject* q, TargetSequence& seq) {
        return levenshtein::scores_of(q, seq, -1);
    });
}

static nb::list levenshtein_normalized_top_k_binding(nb::handle query, nb::handle targets,
                                                     std::uint64_t k) {
    return metrics::top_k_of(query, targets, k, [](PyObject* q, TargetSequence& seq) {
        return levenshtein::normalized_of(q, seq, -1);
    });
}

void bind_levenshtein_scores(nb::module_& m) {
    reg::def_pair_cutoff(m, "levenshtein_scores", &levenshtein_scores_binding,
                         reg::kInt64Array, nullptr, "targets");
}

void bind_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair_cutoff(m, "levenshtein_normalized_scores",
                         &levenshtein_normalized_scores_binding, reg::kFloat64Array, nullptr,
                         "targets");
}

void bind_levenshtein_top_k(nb::module_& m) {
    reg::def_top_k(m, "levenshtein_top_k", &levenshtein_top_k_binding,
                   "Top-k targets by lowest Levenshtein distance (ascending).\n\n"
                   "Returns ``list[(target, score, index)]`` of at most ``k`` "
                   "entries.\nDistances are int64.");
}

void bind_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "levenshtein_normalized_top_k", &levenshtein_normalized_top_k_binding);
}

}  // namespace kelvro
