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
    // A cut-off well below the query's length lets each target stop after
    // a few of its symbols (beyond the two-lane kernels, at the edge of its
    // band): turning whole targets into ids first would cost more than the
    // per-target road saves.
    if (cutoff >= 0 && b.turns_into_ids() &&
        (b.m() > 64 * levenshtein_simd::kLaneBlocks ||
         4 * static_cast<std::uint64_t>(cutoff) < b.m()))
        return false;
    const std::size_t n = seq.size;
    std::vector<std::int64_t> cutoffs;
    if (cutoff >= 0) cutoffs.assign(n, cutoff);
    out.assign(n, 0);
    metrics::run_batch_kernel(
        b, seq, true,
        [&](const metrics::ByteChunk& c, std::size_t first, std::size_t count,
            Checkpoint& checkpoint) {
            const std::size_t at = c.first + first;
            levenshtein_many_kernel(b.query(), b.m(), c.data + first, c.lengths + first, count,
                                    cutoff >= 0 ? cutoffs.data() + at : nullptr, out.data() + at,
                                    &checkpoint);
        });
    return true;
}
#endif

// Target by target with the query read once; each(i, d, sizes) as in
// per_target_distances.
template <class Each = metrics::NoEach>
std::vector<std::int64_t> per_target(PyObject* query, const TargetSequence& seq,
                                     std::int64_t cutoff, Each&& each = Each{}) {
    std::vector<std::uint64_t> state;
    QueryPageMasks page;
    // Long pairs look for signals within the pair too.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return metrics::per_target_distances(
        query, seq,
        [&](metrics::ByteQuery& q, const std::uint8_t* t, std::uint64_t n) -> std::uint64_t {
            if (q.m == 0) return n;
            state.resize(2 * q.table().blocks());
            return distance_with_table(q.table(), q.m, t, n, cutoff, state.data(), &checkpoint);
        },
        [&](const metrics::QueryTokens& q, const auto* t, std::uint64_t n) {
            // Code units of a str target: the query's code points, looked up
            // by their offset in the query's page when they keep to one.
            if constexpr (sizeof(*t) <= 4) {
                if (const auto* masks = page.of(q.keys.data(), q.m()))
                    return hashed_distance(*masks, q.m(), t, n, cutoff, state, &checkpoint);
            }
            return hashed_distance(q.masks, q.m(), t, n, cutoff, state, &checkpoint);
        },
        [cutoff](PyObject* q, PyObject* t) { return pair_distance(q, t, cutoff); }, each);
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
