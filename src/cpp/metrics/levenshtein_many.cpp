// levenshtein_scores, levenshtein_normalized_scores and their top-k forms.

#include "metrics/levenshtein_many.hpp"

#include <algorithm>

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
    // takes the vector road only as bytes, before its ids are built.  But
    // for a query of up to two words under a bound of kLanesFrom or more,
    // where a target far from the query runs most of its band: the lanes
    // take those (levenshtein_many_settling).
    if (cutoff >= 0 && PyUnicode_Check(query)) {
        const auto m = static_cast<std::uint64_t>(PyUnicode_GET_LENGTH(query));
        const auto k = static_cast<std::uint64_t>(cutoff);
        if ((m > 64 * levenshtein_simd::kLaneBlocks || 4 * k < m ||
             (k <= kTableBandLimit && m > 64 && !(m <= 128 && k >= kLanesFrom))) &&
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
// the target read the same way, and, beside a query of more than
// kBandTableQuery symbols, for every other target it reads: those share
// the query's band table (levenshtein_banded.hpp), whose words are built
// as the bands of the targets first reach them.  Such a target needs no
// road, and no road converts it.
//
// The small band reads a table of the query where that costs less than
// comparing its units: a query of up to kBandTableQuery symbols from a
// bound of kTableBandFrom (its whole table, built at the first target
// whose band reads it, of its bytes or of ids of its code points), and in
// _generic a longer one's band table beyond kSmallBandLimit.  Ints that
// keep within 255 values of the query's smallest go as the bytes of ids
// (0 for a value the query does not hold), which compare as the values
// do.  Runs no Python code.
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
            read_ints(query);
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
    // int_ids: ints as the bytes of ids (their offset from the query's
    // smallest, plus one).
    enum class Form { none, bytes, latin1, str, ints, int_ids };

    bool byte_form() const { return form_ != Form::str && form_ != Form::ints; }

    template <class A, class B>
    bool settle(const A* q, const B* t, std::uint64_t n, std::uint64_t& d,
                metrics::PairSizes& sizes) {
        if (!settle_pair(q, t, n, d)) return false;
        sizes = {m_, n};
        return true;
    }

    template <class A, class B>
    bool settle_pair(const A* q, const B* t, std::uint64_t n, std::uint64_t& d) {
        if (kIsVarnel && m_ <= kBandTableQuery && k_ < kTableBandFrom &&
            band_runs(n, kSmallBandLimit)) {
            // A short query's units, padded: the band loads them as they are.
            return settled_distance(q, m_, t, n, k_, d, &checkpoint_,
                                    PaddedUnits<A>{padded(q)});
        }
        if (banded(n)) {
            if (m_ <= kBandTableQuery && (byte_form() || (form_ == Form::str && code_point_ids()))) {
                // The whole table of the query's bytes or ids, padded (a
                // wider unit is in no row of a byte query: the last row,
                // all zero, is its).
                const std::uint64_t* words = table().words();
                const std::uint64_t stride = table().stride();
                if (form_ == Form::str) {
                    const metrics::CodePointIds::Lookup id = ids_.lookup();
                    auto rows = [words, stride, id](auto v) { return words + id(v) * stride; };
                    return settled_distance(q, m_, t, n, k_, d, &checkpoint_,
                                            PaddedRows<decltype(rows)>{rows});
                }
                auto rows = [words, stride](auto v) {
                    std::uint64_t c = v;
                    if constexpr (sizeof(v) > 1) c = c > 0xFF ? 0x100 : c;
                    return words + c * stride;
                };
                return settled_distance(q, m_, t, n, k_, d, &checkpoint_,
                                        PaddedRows<decltype(rows)>{rows});
            }
            if (m_ > kBandTableQuery && band_serves()) {
                // The band table, its words built as the bands reach them.
                try {
                    auto& band = band_of(q);
                    auto rows = [&band](auto v) { return band(v); };
                    auto reach = [&band](std::uint64_t b) { band.enter(b); };
                    return settled_distance(
                        q, m_, t, n, k_, d, &checkpoint_,
                        QueryRows<decltype(rows), decltype(reach)>{rows, block_count(m_), reach});
                } catch (const TooManySymbols&) {
                    band_failed_ = true;
                }
            }
        }
        if (settled_distance(q, m_, t, n, k_, d, &checkpoint_)) return true;
        if (m_ <= kBandTableQuery || !band_serves()) return false;
        // The whole target over the band table.
        try {
            auto& band = band_of(q);
            const std::uint64_t blocks = block_count(m_);
            state_.resize(2 * blocks);
            d = blocks_distance(band, [&band](std::uint64_t b) { band.enter(b); }, m_, blocks, t,
                                n, effective_cutoff(static_cast<std::int64_t>(k_), m_, n),
                                state_.data(), &checkpoint_);
            return true;
        } catch (const TooManySymbols&) {
            band_failed_ = true;
            return false;
        }
    }

    // Whether a target of n symbols runs the small band over a table of the
    // query: a short query's from a bound of kTableBandFrom, and in
    // _generic, which compares the units one at a time, a long query's
    // band table beyond kSmallBandLimit (where its units alone are too
    // slow for the band; below, a band over them costs less than building
    // the words).
    bool banded(std::uint64_t n) const {
        const bool table = m_ <= kBandTableQuery
                               ? k_ >= kTableBandFrom
                               : !kIsVarnel && k_ > kSmallBandLimit;
        return table && band_runs(n, kTableBandLimit);
    }
    // Whether the small band, up to `limit`, settles a target of n symbols.
    bool band_runs(std::uint64_t n, std::uint64_t limit) const {
        return k_ != 0 && k_ <= limit && n != 0 && (m_ > n ? m_ - n : n - m_) <= k_ &&
               (m_ > 64 || n > 64);
    }

    // The query's units (q) between kUnitPad zero units, copied once.
    template <class A>
    const A* padded(const A* q) {
        std::vector<A>& units = padded_units(q);
        if (units.empty()) {
            units.assign(m_ + 2 * kUnitPad, 0);
            std::copy(q, q + m_, units.begin() + kUnitPad);
        }
        return units.data() + kUnitPad;
    }
    template <class A>
    std::vector<A>& padded_units(const A*) {
        if constexpr (sizeof(A) == 1) return padded8_;
        else if constexpr (sizeof(A) == 2) return padded16_;
        else return padded32_;
    }

    // Whether the band table serves the query: bytes (a str's one-byte
    // units, ints' ids), or code points while the query shows no more than
    // 256 distinct ones.
    bool band_serves() const {
        return !band_failed_ && form_ != Form::ints && form_ != Form::none;
    }

    // The band table of the query's bytes or ids, or of a str's code
    // units (q).
    template <class A>
    BandTableOf<A>& band_of(const A* q) {
        if constexpr (sizeof(A) == 1) {
            if (!band_) band_.emplace(bytes_, m_, block_count(m_));
            return *band_;
        } else if constexpr (sizeof(A) == 2) {
            if (!band16_) band16_.emplace(q, m_, block_count(m_));
            return *band16_;
        } else {
            if (!band32_) band32_.emplace(q, m_, block_count(m_));
            return *band32_;
        }
    }

    // The query's units counted from its smallest (mod 2^32, which keeps
    // them equal where the values are), as bytes of ids when they span
    // fewer than 255 values; none where an item is not an int_unit.
    void read_ints(PyObject* query) {
        m_ = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(query));
        PyObject* const* items = PySequence_Fast_ITEMS(query);
        units_.resize(m_);
        std::uint32_t low = ~std::uint32_t(0), high = 0;
        for (std::uint64_t i = 0; i < m_; ++i) {
            std::uint32_t& u = units_[i];
            if (!int_unit(items[i], u)) return;
            low = u < low ? u : low;
            high = u > high ? u : high;
        }
        base_ = low;
        if (m_ != 0 && high - low < 0xFF) {
            int_ids_.resize(m_);
            for (std::uint64_t i = 0; i < m_; ++i)
                int_ids_[i] = static_cast<std::uint8_t>(units_[i] - low + 1);
            bytes_ = int_ids_.data();
            form_ = Form::int_ids;
        } else {
            for (auto& u : units_) u -= low;
            form_ = Form::ints;
        }
        ends_[0] = m_ ? units_[0] - (form_ == Form::int_ids ? low : 0) : 0;
        ends_[1] = m_ ? units_[m_ - 1] - (form_ == Form::int_ids ? low : 0) : 0;
    }
    std::uint8_t int_id(std::uint32_t unit) const {
        const std::uint32_t u = unit - base_;
        return u < 0xFF ? static_cast<std::uint8_t>(u + 1) : 0;
    }

    // A list or tuple of ints is read whole only where the bounds cannot
    // settle it from the lengths and it shares an end with the query, or
    // the band table takes it; the bounds from the lengths answer only
    // where every item is an exact int (the roads take any other, and may
    // refuse it).
    bool settle_ints(PyObject* target, std::uint64_t& d, metrics::PairSizes& sizes) {
        if (!exact_list_or_tuple(target)) return false;
        const auto n = static_cast<std::uint64_t>(PySequence_Fast_GET_SIZE(target));
        PyObject* const* items = PySequence_Fast_ITEMS(target);
        if (m_ == 0 || n == 0 || (m_ > n ? m_ - n : n - m_) > k_) {
            if (!metrics::all_exact_ints(items, n)) return false;
            d = m_ == 0 || n == 0 ? m_ + n : k_ + 1;
            sizes = {m_, n};
            return true;
        }
        const bool ids = form_ == Form::int_ids;
        if (!bounded_decides(m_, n, k_) && !(ids && m_ > kBandTableQuery)) {
            std::uint32_t first, last;
            if (!(int_unit(items[0], first) && first - base_ == ends_[0]) &&
                !(int_unit(items[n - 1], last) && last - base_ == ends_[1]))
                return false;
        }
        if (!ids) {
            target_units_.resize(n);
            for (std::uint64_t j = 0; j < n; ++j) {
                if (!int_unit(items[j], target_units_[j])) return false;
                target_units_[j] -= base_;
            }
            return settle(units_.data(), target_units_.data(), n, d, sizes);
        }
        target_ids_.resize(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            std::uint32_t unit;
            if (!int_unit(items[j], unit)) return false;
            target_ids_[j] = int_id(unit);
        }
        return settle(bytes_, target_ids_.data(), n, d, sizes);
    }

    // The whole table of the query's bytes (of a short str query's ids),
    // with a row for a wider unit.
    const metrics::PaddedMatchRows& table() {
        if (!table_) table_.emplace(bytes_, m_);
        return *table_;
    }
    // Whether a str query has ids of its code points, as bytes_: at most
    // 255 distinct ones.
    bool code_point_ids() {
        if (!ids_tried_) {
            ids_tried_ = true;
            if (ids_.build(query_, query_ids_)) bytes_ = query_ids_.data();
        }
        return bytes_ != nullptr;
    }

    PyObject* query_;
    std::uint64_t k_;
    Checkpoint& checkpoint_;
    Form form_ = Form::none;
    const std::uint8_t* bytes_ = nullptr;  // or a str's or ints' ids
    std::uint64_t m_ = 0;
    std::vector<std::uint32_t> units_;  // counted from base_ (but for int_ids)
    std::uint32_t base_ = 0;
    std::uint32_t ends_[2] = {0, 0};  // the first and last, from base_
    std::vector<std::uint8_t> int_ids_;
    std::vector<std::uint32_t> target_units_;  // a target's, from base_
    std::vector<std::uint8_t> target_ids_;     // or its ids (int_ids)
    Deferred<metrics::PaddedMatchRows> table_;
    Deferred<BandTable> band_;
    Deferred<BandTableOf<std::uint16_t>> band16_;
    Deferred<BandTableOf<std::uint32_t>> band32_;
    bool band_failed_ = false;
    std::vector<std::uint8_t> padded8_;
    std::vector<std::uint16_t> padded16_;
    std::vector<std::uint32_t> padded32_;
    std::vector<std::uint64_t> state_;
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
    auto bytes = [&](metrics::ByteQuery& q, const std::uint8_t* t,
                     std::uint64_t n) -> std::uint64_t {
        if (q.m == 0) return n;
        std::uint64_t d;
        if (settled(q.data, q.m, t, n, d)) return d;
        state.resize(2 * q.table().blocks());
        return distance_with_table(q.table(), q.m, t, n, cutoff, state.data(), &checkpoint);
    };
    auto tokens = [&](const metrics::QueryTokens& q, const auto* t,
                      std::uint64_t n) -> std::uint64_t {
        std::uint64_t d;
        if (settled(q.keys.data(), q.m(), t, n, d)) return d;
        // Code units of a str target: the query's code points, looked up
        // by their offset in the query's page when they keep to one.
        if constexpr (sizeof(*t) <= 4) {
            if (const auto* masks = page.of(q.keys.data(), q.m()))
                return hashed_distance(*masks, q.m(), t, n, cutoff, state, &checkpoint);
        }
#if defined(KELVRO_VARNEL)
        return hashed_distance(q.masks, q.m(), t, n, cutoff, state, &checkpoint);
#else
        // The table's way to a symbol's entry chosen once per target, not
        // at every column (as Indel's token road does).
        return q.masks.with_lookup([&](const auto& masks) {
            return hashed_distance(masks, q.m(), t, n, cutoff, state, &checkpoint);
        });
#endif
    };
    auto pair = [cutoff](PyObject* q, PyObject* t) { return pair_distance(q, t, cutoff); };
    // Without a cut-off nothing settles a target before its road.
    if (cutoff < 0) return metrics::per_target_distances(query, seq, bytes, tokens, pair, each);
    return metrics::per_target_distances(
        query, seq, bytes, tokens, pair, each,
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

static nb::object levenshtein_scores_binding(nb::handle query, nb::handle targets,
                                             nb::handle score_cutoff) {
    const std::int64_t cutoff = metrics::convert_cutoff(score_cutoff);
    return to_int64_ndarray(levenshtein::levenshtein_scores_impl(query, targets, cutoff));
}

static nb::object levenshtein_normalized_scores_binding(nb::handle query, nb::handle targets,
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
