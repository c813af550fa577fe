// extract: one query's top-k over every scorer id, distances included, from
// the one-query-to-many-targets cores and the shared top-k builders.

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "cdist/scorer_ids.hpp"
#include "core/errors.hpp"
#include "core/signature.hpp"
#include "metrics/damerau_unrestricted.hpp"
#include "metrics/hamming.hpp"
#include "metrics/indel.hpp"
#include "metrics/jaro_many.hpp"
#include "metrics/levenshtein_many.hpp"
#include "metrics/osa.hpp"
#include "metrics/top_k.hpp"

namespace kelvro {

namespace {

// Scores each target in order for both Jaro scorers. The SIMD build tries its vector core first
// and falls through to the portable one, which is the only path in other builds.
std::vector<double> extract_jaro(nb::handle query, TargetSequence& seq, bool winkler) {
    nb::object q = materialise_query(query);
#if defined(KELVRO_VARNEL)
    // The prefix cap 4, weight 0.1 and threshold 0.7 are repeated in the fallback below; both must
    // agree, or the score would depend on the path taken.
    std::vector<double> out = winkler
                                  ? jaro::jaro_winkler_similarities_simd(q.ptr(), seq, 4, 0.1, 0.7)
                                  : jaro::jaro_similarities_simd(q.ptr(), seq);
    // An empty result counts as an answer only when there are no targets; with targets present it
    // means nothing was scored, so the portable core runs.
    if (!out.empty() || seq.size == 0) return out;
#endif
    return winkler ? jaro::jaro_winkler_similarities_impl(q.ptr(), seq, 4, 0.1, 0.7)
                   : jaro::jaro_similarities_impl(q.ptr(), seq);
}

// Scores all targets first, then selects: k limits only what is returned, not the scoring work.
nb::list extract_impl(nb::handle query, nb::handle targets, std::int32_t scorer,
                      std::uint64_t k) {
    // Comes before materialising because a lone string is itself a Python sequence and could pass
    // for one target per character.
    refuse_single_text_targets(targets);
    TargetSequence seq = materialise_targets(targets);
    // A handle owns no reference, so seq must outlive t.
    nb::handle t = seq.sequence;
    // Score i must belong to seq.items[i], as selection pairs them by index.
    auto lower = [&](const std::vector<std::int64_t>& s) {
        return select_top_k_i64(seq.items, s, k, TopKOrder::lower_is_better);
    };
    auto higher = [&](const std::vector<double>& s) {
        return select_top_k_f64(seq.items, s, k, TopKOrder::higher_is_better);
    };
    switch (as_scorer(scorer)) {
        case Scorer::levenshtein:
            return lower(levenshtein::levenshtein_scores_impl(query, t, -1));
        case Scorer::levenshtein_normalized:
            return higher(levenshtein::levenshtein_normalized_scores_impl(query, t, -1));
        // This is optimal string alignment, which never edits a transposed pair again: "ca" to
        // "abc" costs 3 here but 2 under true_damerau_levenshtein.
        case Scorer::damerau_levenshtein:
            return lower(osa::damerau_levenshtein_scores_impl(query, t));
        case Scorer::damerau_levenshtein_normalized:
            return higher(osa::damerau_levenshtein_normalized_scores_impl(query, t));
        case Scorer::hamming:
            return lower(hamming::hamming_scores_impl(query, t));
        case Scorer::hamming_normalized:
            return higher(hamming::hamming_normalized_scores_impl(query, t));
        case Scorer::jaro:
            return higher(extract_jaro(query, seq, false));
        case Scorer::jaro_winkler:
            return higher(extract_jaro(query, seq, true));
        case Scorer::indel:
            return lower(indel::indel_scores_impl(query, t));
        case Scorer::indel_normalized:
            return higher(indel::indel_normalized_scores_impl(query, t));
        case Scorer::true_damerau_levenshtein:
            return lower(damerau::true_damerau_levenshtein_scores_impl(query, t));
        case Scorer::true_damerau_levenshtein_normalized:
            return higher(damerau::true_damerau_levenshtein_normalized_scores_impl(query, t));
        // The id arrives from Python as a plain integer, so one that matches no case ends here as
        // a ValueError.
        default: raise_value_error("unknown Scorer value");
    }
}

}  // namespace

void bind_extract(nb::module_& m) {
    // The default "5" is only signature text; keep it in step with the bound value of k below.
    const auto sig = reg::render_signature(
        "extract",
        {{"query", "object"}, {"targets", "object"}, {"scorer", "int"}, {"k", "int", "5"}}, 2,
        "list");
    // none() lets None reach extract_impl instead of being refused during nanobind's argument
    // conversion.
    reg::define(m, "extract", &extract_impl, sig, nullptr, nb::arg("query").none(),
                nb::arg("targets").none(), nb::kw_only(), nb::arg("scorer"),
                nb::arg("k") = std::uint64_t(5));
}

}  // namespace kelvro
