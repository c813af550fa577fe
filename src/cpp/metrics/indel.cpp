// The indel_* functions: pairwise, normalised, one query against many
// targets and top-k.  The lock is held throughout, also around the vector
// kernel.

#include "metrics/indel.hpp"

#include "core/calling_thread.hpp"
#include "core/signature.hpp"
#include "metrics/code_point_ids.hpp"
#include "metrics/many_bindings.hpp"
#include "metrics/one_to_many.hpp"
#include "metrics/pair_ids.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/short_str_pair.hpp"

namespace kelvro {

namespace indel {

namespace {

// The single-word kernel over a query's one-word table, or the multi-word
// one over its 32-bit ids (pair_ids.hpp), which reaches the checkpoint
// (when given) within a long pair.
struct WordKernel {
    Checkpoint* checkpoint = nullptr;
    template <class Masks, class A, class T>
    std::uint64_t operator()(const Masks& masks, const A*, std::uint64_t m, const T* t,
                             std::uint64_t n) const {
        if constexpr (Masks::kOneWord) {
            return indel_word_run([&masks](auto c) { return masks.word(c); }, m, t, n);
        } else {
            std::vector<std::uint64_t> s;
            return indel_hashed(masks, m, t, n, s, checkpoint);
        }
    }
};

// Without the common prefix and suffix, which every longest common
// subsequence can take in full.
std::uint64_t pair_distance(PyObject* query, PyObject* target,
                            metrics::PairSizes* sizes = nullptr) {
    std::uint64_t d;
    if (metrics::short_str_pair(query, target, sizes, d, WordKernel{})) return d;
    // A long pair looks for signals within the pair (the lock is held):
    // Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return metrics::run_pair_metric_with_ids(
        query, target, kMismatchMessage,
        [&checkpoint](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
                      std::uint64_t n) { return indel_bytes(q, m, t, n, &checkpoint); },
        WordKernel{&checkpoint},
        [&checkpoint](const auto& q, const auto& t) {
            return metrics::width_cell<&indel_distance_u8, &indel_distance_u16,
                                       &indel_distance_u32, &indel_distance_u64>(q, t,
                                                                                 &checkpoint);
        },
        sizes, metrics::trim_affixes([](std::uint64_t rest) { return rest; }));
}

// 1 - d / (q + t); 1.0 when both lengths are 0.
double similarity(std::uint64_t d, std::uint64_t q, std::uint64_t t) {
    return metrics::normalized_similarity(d, q + t);
}

#if defined(KELVRO_VARNEL)
// A query of one symbol or more and targets that all have a byte form
// (metrics/code_point_ids.hpp): the vector kernel over all of them.
bool vector_road(PyObject* query, TargetSequence& seq, std::vector<std::int64_t>& out) {
    metrics::ByteBatch b;
    if (!b.open(query, seq) || b.m() < 1) return false;
    out.assign(seq.size, 0);
    metrics::run_batch_kernel(
        b, seq, false,
        [&](const metrics::ByteChunk& c, std::size_t first, std::size_t count, Checkpoint&) {
            indel_many_kernel(b.query(), b.m(), c.data + first, c.lengths + first, count,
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
    std::vector<std::uint64_t> s;
    QueryPageMasks page;
    return metrics::per_target_distances(
        query, seq,
        [&](metrics::ByteQuery& q, const std::uint8_t* t, std::uint64_t n) -> std::uint64_t {
            if (q.m == 0) return n;
            s.resize(indel_scratch_words(q.table().blocks()));
            return indel_with_match_table(q.table(), q.m, t, n, s.data());
        },
        [&](const metrics::QueryTokens& q, const auto* t, std::uint64_t n) -> std::uint64_t {
            // Code units of a str target: the query's code points.
            if constexpr (sizeof(*t) <= 4) {
                if (const auto* masks = page.of(q.keys.data(), q.m()))
                    return indel_hashed(*masks, q.m(), t, n, s);
            }
#if defined(KELVRO_VARNEL)
            return indel_hashed(q.masks, q.m(), t, n, s);
#else
            return q.masks.with_lookup(
                [&](const auto& masks) { return indel_hashed(masks, q.m(), t, n, s); });
#endif
        },
        [](PyObject* q, PyObject* t) { return pair_distance(q, t); }, each);
}

std::vector<std::int64_t> scores_of(PyObject* query, TargetSequence& seq) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> out;
    if (vector_road(query, seq, out)) return out;
#endif
    return per_target(query, seq);
}

std::uint64_t total(std::uint64_t q, std::uint64_t t) { return q + t; }

std::vector<double> normalized_of(PyObject* query, TargetSequence& seq) {
#if defined(KELVRO_VARNEL)
    std::vector<std::int64_t> d;
    if (vector_road(query, seq, d)) return metrics::similarities_by_length(query, seq, d, &total);
#endif
    return metrics::similarities_of(seq, [&](auto&& each) { per_target(query, seq, each); },
                                    &total);
}

}  // namespace

std::int64_t indel_score_impl(nb::handle query, nb::handle target) {
    return static_cast<std::int64_t>(pair_distance(query.ptr(), target.ptr()));
}

double indel_normalized_score_impl(nb::handle query, nb::handle target) {
    return metrics::normalized_by_sizes<&pair_distance>(query, target, &similarity);
}

std::vector<std::int64_t> indel_scores_impl(nb::handle query, nb::handle targets) {
    return metrics::score_targets(query, targets, scores_of);
}

std::vector<double> indel_normalized_scores_impl(nb::handle query, nb::handle targets) {
    return metrics::score_targets(query, targets, normalized_of);
}

}  // namespace indel

void bind_indel_score(nb::module_& m) {
    reg::def_pair(m, "indel_score", &indel::indel_score_impl, "int",
                  "Indel distance (insertions + deletions only, no substitutions).\n\n"
                  "Equals ``|query| + |target| - 2 * LCS(query, target)``. Lower is\n"
                  "more similar; 0 means identical.");
}

void bind_indel_normalized_score(nb::module_& m) {
    reg::def_pair(m, "indel_normalized_score", &indel::indel_normalized_score_impl, "float",
                  "Indel similarity in [0, 1] (1 = identical).\n\n"
                  "``1 - indel_score / (|query| + |target|)``. Bounded above by\n"
                  "``2 * min(|q|, |t|) / (|q| + |t|)`` for any pair.");
}

void bind_indel_scores(nb::module_& m) {
    reg::def_pair(m, "indel_scores", &metrics::scores_array<&indel::indel_scores_impl>,
                  reg::kInt64Array, nullptr, "targets");
}

void bind_indel_normalized_scores(nb::module_& m) {
    reg::def_pair(m, "indel_normalized_scores",
                  &metrics::scores_array<&indel::indel_normalized_scores_impl>,
                  reg::kFloat64Array, nullptr, "targets");
}

void bind_indel_top_k(nb::module_& m) {
    reg::def_top_k(m, "indel_top_k", &metrics::top_k<&indel::scores_of>);
}

void bind_indel_normalized_top_k(nb::module_& m) {
    reg::def_top_k(m, "indel_normalized_top_k", &metrics::top_k<&indel::normalized_of>);
}

}  // namespace kelvro
