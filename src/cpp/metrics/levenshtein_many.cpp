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
bool all_byte_compatible(const TargetSequence& seq) {
    for (std::size_t i = 0; i < seq.size; ++i)
        if (!is_byte_compatible(seq.items[i])) return false;
    return true;
}

// The vector road: a non-empty query and targets that all have a byte form
// (metrics/code_point_ids.hpp).  Returns false (nothing written) otherwise.
bool vector_road(PyObject* query, TargetSequence& seq, std::int64_t cutoff,
                 std::vector<std::int64_t>& out) {
    // Turning whole targets into ids first costs more than the target by
    // target road, which reads them in place, wherever a cut-off settles
    // most of them there (the small band, or the bounds after a few of
    // their symbols) and beyond the two-lane kernels: a str query then
    // takes the vector road only as bytes, before its ids are built.
    if (cutoff >= 0 && PyUnicode_Check(query)) {
        const auto m = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(query));
        const auto k = static_cast<std::uint64_t>(cutoff);
        if ((m > 64 * levenshtein_simd::kLaneBlocks || 4 * k < m ||
             (k <= kTableBandLimit && m > 64)) &&
            !(is_byte_compatible(query) && all_byte_compatible(seq)))
            return false;
    }
    metrics::ByteBatch b;
    if (!b.open(query, seq) || b.m() == 0) return false;
    out.assign(seq.size, 0);
    // One table for every run and chunk of the call.
    ManyCall call;
    metrics::run_batch_kernel(
        b, seq, true,
        [&](const metrics::ByteChunk& c, std::size_t first, std::size_t count,
            Checkpoint& checkpoint) {
            levenshtein_many_settling(call, b.query(), b.m(), c.data + first, c.lengths + first,
                                      count, cutoff, out.data() + c.first + first, &checkpoint);
        });
    return true;
}
#endif

// The query read where the pair function reads it for its bounds and its
// trimming (levenshtein.cpp): a byte-like query's bytes, a str's code
// units, an exact list or tuple of ints in [-2^31, 2^31) as 32-bit units.
// With a cut-off, (target, d, sizes) is true where settled_distance settles
// the target read the same way: the target needs no road, and no road
// converts it.  A byte-like or str query of up to kBandTableQuery symbols
// gets its table (of a str's ids of its code points) at the first target
// whose small band reads it, from a bound of kTableBandFrom.  Runs no
// Python code.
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
            if (int_units(query, units_.data())) {
                form_ = Form::ints;
                for (const auto u : units_) base_ = u < base_ ? u : base_;
                for (auto& u : units_) u -= base_;
            }
        }
    }

    bool operator()(PyObject* target, std::uint64_t& d, metrics::PairSizes& sizes) {
        switch (form_) {
            case Form::none: return false;
            case Form::bytes:
            case Form::latin1:
                if (is_byte_compatible(target)) {
                    const ByteView t = metrics::view_of(target);
                    return settle(bytes_, t.data, t.length, d, sizes);
                }
                // A one-byte str against a wider one: by code units.
                if (form_ == Form::bytes || !PyUnicode_Check(target)) return false;
                return metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                    return settle(bytes_, t, n, d, sizes);
                });
            case Form::str:
                if (!PyUnicode_Check(target)) return false;
                return metrics::visit_code_units(query_, [&](const auto* q, std::uint64_t) {
                    return metrics::visit_code_units(target, [&](const auto* t, std::uint64_t n) {
                        return settle(q, t, n, d, sizes);
                    });
                });
            default: return settle_ints(target, d, sizes);
        }
    }

private:
    enum class Form { none, bytes, latin1, str, ints };

    template <class A, class B>
    bool settle(const A* q, const B* t, std::uint64_t n, std::uint64_t& d,
                metrics::PairSizes& sizes) {
        bool settled;
        const bool with_table = m_ <= kBandTableQuery && k_ >= kTableBandFrom;
        if constexpr (sizeof(A) == 1) {
            if (with_table) {
                // Bytes: the byte table (a wider unit is in no row of it).
                auto rows = [this](auto v) -> const std::uint64_t* {
                    if constexpr (sizeof(v) > 1) {
                        if (v > 0xFF) return kNoRow;
                    }
                    return table()(static_cast<std::uint8_t>(v));
                };
                settled = settled_distance(q, m_, t, n, k_, d, &checkpoint_,
                                           QueryRows<decltype(rows)>{rows, block_count(m_)});
            } else {
                settled = settled_distance(q, m_, t, n, k_, d, &checkpoint_);
            }
        } else {
            if (with_table && form_ == Form::str && code_point_table()) {
                // Code points: the table of the query's ids of them.
                auto rows = [this](auto v) { return table()(ids_.id(v)); };
                settled = settled_distance(q, m_, t, n, k_, d, &checkpoint_,
                                           QueryRows<decltype(rows)>{rows, block_count(m_)});
            } else {
                settled = settled_distance(q, m_, t, n, k_, d, &checkpoint_);
            }
        }
        if (!settled && alone(n)) {
            d = units_distance(q, m_, t, n, k_, &checkpoint_);
            settled = true;
        }
        if (settled) sizes = {m_, n};
        return settled;
    }

    // Whether a target of n symbols that nothing settles runs alone, on the
    // pair's own kernels: while such targets are few beside a long query,
    // whose whole table the roads build once (a pass over it, and its
    // words) where the pair's kernels fill only what they reach.
    bool may_run_alone(std::uint64_t n) const {
        return m_ > kBandTableQuery && alone_symbols_ + m_ + n <= kAloneQueries * m_;
    }
    bool alone(std::uint64_t n) {
        if (!may_run_alone(n)) return false;
        alone_symbols_ += m_ + n;
        return true;
    }

    // A list or tuple of ints is read whole only where the bounds may
    // settle it, it shares an end with the query, or it may run alone.
    // Units count from the query's smallest (mod 2^32, which keeps them
    // equal where the values are), so that the tables of the query's
    // units index them directly where the query keeps to a narrow range.
    bool settle_ints(PyObject* target, std::uint64_t& d, metrics::PairSizes& sizes) {
        if (!exact_list_or_tuple(target)) return false;
        const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target));
        if (!bounded_decides(m_, n, k_) && !may_run_alone(n)) {
            PyObject* const* items = PySequence_Fast_ITEMS(target);
            std::uint32_t first, last;
            if (!(int_unit(items[0], first) && first - base_ == units_[0]) &&
                !(int_unit(items[n - 1], last) && last - base_ == units_[m_ - 1]))
                return false;
        }
        target_units_.resize(n);
        if (!int_units(target, target_units_.data())) return false;
        for (auto& u : target_units_) u -= base_;
        return settle(units_.data(), target_units_.data(), n, d, sizes);
    }

    // The table of a byte-like query, or of a str query's ids
    // (code_point_table).
    const metrics::ByteMatchTable& table() {
        if (!table_) table_.emplace(bytes_, m_);
        return *table_;
    }
    // Whether a str query has the table of its ids: at most 255 distinct
    // code points.
    bool code_point_table() {
        if (!ids_tried_) {
            ids_tried_ = true;
            if (ids_.build(query_, query_ids_)) {
                bytes_ = query_ids_.data();
                table();
            }
        }
        return bool(table_);
    }

    // The row of a value no byte query holds (up to four words).
    static constexpr std::uint64_t kNoRow[kBandTableQuery / 64] = {};

    PyObject* query_;
    std::uint64_t k_;
    Checkpoint& checkpoint_;
    Form form_ = Form::none;
    const std::uint8_t* bytes_ = nullptr;
    std::uint64_t m_ = 0;
    std::vector<std::uint32_t> units_;
    std::uint32_t base_ = ~std::uint32_t(0);
    std::vector<std::uint32_t> target_units_;
    std::uint64_t alone_symbols_ = 0;
    Deferred<metrics::ByteMatchTable> table_;
    bool ids_tried_ = false;
    metrics::CodePointIds ids_;
    std::vector<std::uint8_t> query_ids_;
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
