// damerau_levenshtein_score and damerau_levenshtein_normalized_score.

#include "metrics/osa.hpp"

#include "core/calling_thread.hpp"
#include "core/signature.hpp"
#include "metrics/osa_kernels.hpp"
#include "metrics/pair_ids.hpp"
#include "metrics/short_str_pair.hpp"

namespace kelvro {

namespace osa {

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
            return osa_word_run([&masks](auto c) { return masks.word(c); }, m, t, n);
        } else {
            std::vector<std::uint64_t> state;
            return osa_hashed(masks, m, t, n, state, checkpoint);
        }
    }
};

}  // namespace

// Without the common prefix and suffix: an optimal alignment matches them
// symbol for symbol.
std::uint64_t pair_distance(PyObject* query, PyObject* target, metrics::PairSizes* sizes) {
    std::uint64_t d;
    if (metrics::short_str_pair(query, target, sizes, d, WordKernel{})) return d;
    // A long pair looks for signals within the pair (the lock is held):
    // Ctrl-C raises there.
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    return metrics::run_pair_metric_with_ids(
        query, target, kMismatchMessage,
        [&checkpoint](const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
                      std::uint64_t n) { return osa_bytes(q, m, t, n, &checkpoint); },
        WordKernel{&checkpoint},
        [&checkpoint](const auto& q, const auto& t) {
            return metrics::width_cell<&osa_distance_u8, &osa_distance_u16, &osa_distance_u32,
                                       &osa_distance_u64>(q, t, &checkpoint);
        },
        sizes, metrics::trim_affixes([](std::uint64_t rest) { return rest; }));
}

double damerau_levenshtein_normalized_score_impl(nb::handle query, nb::handle target) {
    metrics::PairSizes sizes;
    const std::uint64_t d = pair_distance(query.ptr(), target.ptr(), &sizes);
    return metrics::normalized_similarity(d, sizes.query > sizes.target ? sizes.query
                                                                         : sizes.target);
}

}  // namespace osa

static std::int64_t damerau_levenshtein_score_impl(nb::handle query, nb::handle target) {
    return static_cast<std::int64_t>(osa::pair_distance(query.ptr(), target.ptr()));
}

void bind_damerau_levenshtein_score(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_score", &damerau_levenshtein_score_impl, "int",
                  "Optimal String Alignment (OSA) distance between two sequences.\n\n"
                  "Adjacent transpositions cost 1 instead of two substitutions. In the OSA\n"
                  "sense each character takes part in at most one edit, so ``ca`` against\n"
                  "``abc`` is 3 (not 2 as in the unrestricted distance).");
}

void bind_damerau_levenshtein_normalized_score(nb::module_& m) {
    reg::def_pair(m, "damerau_levenshtein_normalized_score",
                  &osa::damerau_levenshtein_normalized_score_impl, "float",
                  "Length-normalized OSA similarity in [0, 1] (1 = identical).");
}

}  // namespace kelvro
