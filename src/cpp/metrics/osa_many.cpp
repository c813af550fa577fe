// damerau_levenshtein_scores, damerau_levenshtein_normalized_scores and their
// top-k forms.

#include "core/signature.hpp"
#include "metrics/code_point_ids.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/osa.hpp"
#include "metrics/osa_kernels.hpp"

namespace kelvro {

namespace osa {

namespace {

#if defined(KELVRO_VARNEL)
// The vector road: a non-empty query and targets that all have a byte form
// (metrics/code_point_ids.hpp).  Returns false (nothing written) otherwise.
bool vector_road(PyObject* query, TargetSequence& seq, std::vector<std::int64_t>& out) {
    metrics::ByteBatch b;
    // Both refusals come before out is sized, so a caller that gets false can go on to per_target
    // with nothing to undo.
    if (!b.open(query, seq) || b.m() == 0) return false;
    out.assign(seq.size, 0);
    metrics::run_batch_kernel(
        b, seq, true,
        [&](const metrics::ByteChunk& c, std::size_t first, std::size_t count, Checkpoint&) {
            // The null cut-offs ask for exact distances. Results land at the target's place in the
            // whole sequence: with c.first = 100, first = 8 and count = 4, the kernel fills
            // out[108] to out[111].
            osa_many_kernel(b.query(), b.m(), c.data + first, c.lengths + first, count, nullptr,
                            out.data() + c.first + first);
        });
    return true;
}
#endif

// Target by target with the query read once; each(i, d, sizes) as in
// per_target_distances.
template <class Each = metrics::NoEach>
std::vector<std::int64_t> per_target(PyObject* query, const TargetSequence& seq,
                                     Each&& each = Each{}) {
    // Scratch space reused across targets to save an allocation for each. Nothing leaks from one
    // target into the next, because the block run resets its words before the first symbol.
    std::vector<std::uint64_t> state;
    QueryPageMasks page;
    return metrics::per_target_distances(
        query, seq,
        [&](metrics::ByteQuery& q, const std::uint8_t* t, std::uint64_t n) -> std::uint64_t {
            // osa_with_match_table requires m >= 1, so the empty query is answered here with the
            // target's length.
            if (q.m == 0) return n;
            state.resize(3 * q.table().blocks());
            return osa_with_match_table(q.table(), q.m, t, n, state.data());
        },
        [&](const metrics::QueryTokens& q, const auto* t, std::uint64_t n) -> std::uint64_t {
            // Code units of a str target: the query's code points.
            if constexpr (sizeof(*t) <= 4) {
                // Targets with 64-bit symbols skip this at compile time. A null result means the
                // page masks do not serve this query, and the target goes to the query's hashed
                // table below.
                if (const auto* masks = page.of(q.keys.data(), q.m()))
                    return osa_hashed(*masks, q.m(), t, n, state);
            }
#if defined(KELVRO_VARNEL)
            return osa_hashed(q.masks, q.m(), t, n, state);
#else
            // The table's way to a symbol's entry chosen once per target.
            return q.masks.with_lookup(
                [&](const auto& masks) { return osa_hashed(masks, q.m(), t, n, state); });
#endif
        },
        [](PyObject* q, PyObject* t) { return pair_distance(q, t); }, each);
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> out;
    // On false, out is still empty and the targets are scored one by one instead; both ways give
    // one distance per target in target order.
    if (vector_road(query, seq, out)) return out;
#endif
    return per_target(query, seq);
}

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> d;
    // The vector road yields distances alone, so the sizes to divide by are taken from query and
    // seq afterwards.
    if (vector_road(query, seq, d))
        return metrics::similarities_by_length(query, seq, d, &metrics::larger);
#endif
    // Here the sizes arrive with each distance through the callback, and the vector of distances
    // per_target returns is dropped.
    return metrics::similarities_of(seq, [&](auto&& each) { per_target(query, seq, each); },
                                    &metrics::larger);
}

}  // namespace

std::vector<std::int64_t> damerau_levenshtein_scores_impl(nb::handle query, nb::handle targets) {
    // scores_of takes an opened TargetSequence, not a Python handle; score_targets stands between
    // the two.
    return metrics::score_targets(query, targets, scores_of);
}

std::vector<double> damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                               nb::handle targets) {
    return metrics::score_targets(query, targets, normalized_of);
}

}  // namespace osa

void bind_damerau_levenshtein_scores(nb::module_& m) {
    // The vector of distances is handed to Python as an int64 array; the normalized form below
    // differs in its float64 element type.
    reg::def_pair(m, "damerau_levenshtein_scores",
                  &metrics::scores_array<&osa::damerau_levenshtein_scores_impl>,
                  reg::kInt64Array, nullptr, "targets");
}

void bind_damerau_levenshtein_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_normalized_scores",
                  &metrics::scores_array<&osa::damerau_levenshtein_normalized_scores_impl>,
                  reg::kFloat64Array, nullptr, "targets");
}

void bind_damerau_levenshtein_top_k(nb::module_& m) {
    // Ranks from scores_of itself rather than the _impl wrapper, so top-k uses the same vector
    // road and the same fallback as the plain scores.
    reg::def_top_k(m, "damerau_levenshtein_top_k", &metrics::top_k<&osa::scores_of>);
}

void bind_damerau_levenshtein_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "damerau_levenshtein_normalized_top_k",
                   &metrics::top_k<&osa::normalized_of>);
}

}  // namespace kelvro
