// The module body: the docstring, then every class and function in the
// one fixed registration order that both builds share.
//
// Each row is bound by a function `bind_<python name>` that lives next to
// its implementation; a row without one is a link error, so the list below is
// exactly the module's surface.

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include "core/backend.hpp"
#include "core/result_arrays.hpp"
#include "core/result_classes.hpp"

namespace nb = nanobind;

#define KELVRO_ROWS_COMMON_HEAD(X)                 \
    X(bind_class_prepared_affine_cigar)           \
    X(bind_smith_waterman_score)                  \
    X(bind_smith_waterman_score_matrix)           \
    X(bind_smith_waterman_scores_matrix)          \
    X(bind_smith_waterman_affine_score_matrix)    \
    X(bind_smith_waterman_path_info_matrix)       \
    X(bind_smith_waterman_affine_path_info_matrix) \
    X(bind_smith_waterman_affine_scores_matrix)   \
    X(bind_smith_waterman_scores)                 \
    X(bind_smith_waterman_path)                   \
    X(bind_smith_waterman_path_info)              \
    X(bind_smith_waterman_cigar)                  \
    X(bind__smith_waterman_cigar_digest)          \
    X(bind__smith_waterman_affine_checkpointed_cigar) \
    X(bind__prepare_smith_waterman_affine_cigar)  \
    X(bind__smith_waterman_affine_cigar_prepared) \
    X(bind_smith_waterman_trace_cigar)            \
    X(bind_smith_waterman_trade_cigar)            \
    X(bind_smith_waterman_farrar_score)           \
    X(bind_smith_waterman_farrar_scores)          \
    X(bind_class_prepared_smith_waterman_farrar_score) \
    X(bind__prepare_smith_waterman_farrar_score)  \
    X(bind__smith_waterman_farrar_score_prepared)

#define KELVRO_ROWS_VARNEL_AFFINE(X)               \
    X(bind_class_prepared_affine_score)           \
    X(bind__prepare_smith_waterman_affine_score)  \
    X(bind__smith_waterman_affine_score_prepared) \
    X(bind__prepare_smith_waterman_affine_farrar_score) \
    X(bind__smith_waterman_affine_farrar_score_prepared) \
    X(bind__prepare_needleman_wunsch_affine_score) \
    X(bind__needleman_wunsch_affine_score_prepared)

#define KELVRO_ROWS_COMMON_TAIL(X)                  \
    X(bind_needleman_wunsch_score)                 \
    X(bind_needleman_wunsch_score_matrix)          \
    X(bind_needleman_wunsch_scores_matrix)         \
    X(bind_needleman_wunsch_affine_score_matrix)   \
    X(bind_needleman_wunsch_path_info_matrix)      \
    X(bind_needleman_wunsch_affine_path_info_matrix) \
    X(bind_needleman_wunsch_affine_scores_matrix)  \
    X(bind_needleman_wunsch_scores)                \
    X(bind_needleman_wunsch_path)                  \
    X(bind_needleman_wunsch_path_info)             \
    X(bind_needleman_wunsch_cigar)                 \
    X(bind__needleman_wunsch_cigar_digest)         \
    X(bind__needleman_wunsch_affine_checkpointed_cigar) \
    X(bind__prepare_needleman_wunsch_affine_cigar) \
    X(bind__needleman_wunsch_affine_cigar_prepared) \
    X(bind_needleman_wunsch_trace_cigar)           \
    X(bind_needleman_wunsch_trade_cigar)           \
    X(bind_levenshtein_score)                      \
    X(bind_levenshtein_normalized_score)           \
    X(bind_class_prepared_levenshtein_score)       \
    X(bind__prepare_levenshtein_score)             \
    X(bind__levenshtein_score_prepared)            \
    X(bind_levenshtein_scores)                     \
    X(bind_levenshtein_normalized_scores)          \
    X(bind_damerau_levenshtein_score)              \
    X(bind_damerau_levenshtein_normalized_score)   \
    X(bind_damerau_levenshtein_scores)             \
    X(bind_damerau_levenshtein_normalized_scores)  \
    X(bind_dtw)                                    \
    X(bind_dtw_distances)                          \
    X(bind_hamming_score)                          \
    X(bind_soundex)                                \
    X(bind_soundex_equal)                          \
    X(bind_metaphone)                              \
    X(bind_metaphone_equal)                        \
    X(bind_nysiis)                                 \
    X(bind_nysiis_equal)                           \
    X(bind_match_rating_codex)                     \
    X(bind_match_rating_compare)                   \
    X(bind_caverphone)                             \
    X(bind_double_metaphone)                       \
    X(bind_hamming_normalized_score)               \
    X(bind_hamming_scores)                         \
    X(bind_hamming_normalized_scores)              \
    X(bind_indel_score)                            \
    X(bind_indel_normalized_score)                 \
    X(bind_indel_scores)                           \
    X(bind_indel_normalized_scores)                \
    X(bind_true_damerau_levenshtein_score)         \
    X(bind_true_damerau_levenshtein_normalized_score) \
    X(bind_true_damerau_levenshtein_scores)        \
    X(bind_true_damerau_levenshtein_normalized_scores) \
    X(bind_jaro_similarity)                        \
    X(bind_jaro_winkler_similarity)                \
    X(bind_jaro_similarities)                      \
    X(bind_jaro_winkler_similarities)              \
    X(bind_levenshtein_top_k)                      \
    X(bind_levenshtein_normalized_top_k)           \
    X(bind_damerau_levenshtein_top_k)              \
    X(bind_damerau_levenshtein_normalized_top_k)   \
    X(bind_hamming_top_k)                          \
    X(bind_hamming_normalized_top_k)               \
    X(bind_indel_top_k)                            \
    X(bind_indel_normalized_top_k)                 \
    X(bind_true_damerau_levenshtein_top_k)         \
    X(bind_true_damerau_levenshtein_normalized_top_k) \
    X(bind_jaro_top_k)                             \
    X(bind_jaro_winkler_top_k)                     \
    X(bind_smith_waterman_top_k)                   \
    X(bind_extract)                                \
    X(register_known_scorers)                      \
    X(bind__register_scorer)                       \
    X(bind_cdist)                                  \
    X(bind_class_threshold_iterator)               \
    X(bind_cdist_above_threshold)                  \
    X(bind_cdist_top_k_one_query)                  \
    X(bind_cdist_top_k)

namespace kelvro {

// Hidden, so that an undefined row fails the link of the shared object.
#define KELVRO_DECLARE_ROW(fn) __attribute__((visibility("hidden"))) void fn(nb::module_& m);
KELVRO_ROWS_COMMON_HEAD(KELVRO_DECLARE_ROW)
KELVRO_ROWS_VARNEL_AFFINE(KELVRO_DECLARE_ROW)
KELVRO_ROWS_COMMON_TAIL(KELVRO_DECLARE_ROW)
#undef KELVRO_DECLARE_ROW

// The binding layer converts a result array (cdist's) to NumPy inside a
// frame that may not be unwound, and the first conversion imports NumPy and
// looks up its array constructor there.  An import lets go of the
// interpreter lock: a thread that takes it back while the interpreter is
// finalising would be ended inside that frame (and the process with it),
// and a signal handler that raises (Ctrl-C) during the import would turn
// into a TypeError.  So NumPy is imported, its array interface bound for
// the one-dimensional results, and a view converted, here.
static void prepare_result_conversion() {
    nb::module_::import_("numpy");
    prepare_result_arrays();
    static const std::int64_t nothing = 0;
    nb::capsule owner(&nothing, [](void*) noexcept {});
    nb::object view = nb::cast(nb::ndarray<nb::numpy, const std::int64_t, nb::shape<-1>>(
        &nothing, {0}, owner));
}

void init_module_bindings(nb::module_& m, const char* doc) {
    // The docstring comes first so that a failure below still leaves it set.
    m.attr("__doc__") = doc ? nb::object(nb::str(doc)) : nb::none();

    prepare_result_conversion();
    // An object of ours that another thread still holds when the
    // interpreter exits (a daemon thread's iterator) is not a leak.
    nb::set_leak_warnings(false);

    bind_alignment_result(m);
    bind_alignment_path(m);

#define KELVRO_RUN_ROW(fn) fn(m);
    KELVRO_ROWS_COMMON_HEAD(KELVRO_RUN_ROW)
#if defined(KELVRO_VARNEL)
    KELVRO_ROWS_VARNEL_AFFINE(KELVRO_RUN_ROW)
#endif
    KELVRO_ROWS_COMMON_TAIL(KELVRO_RUN_ROW)
#undef KELVRO_RUN_ROW
}

}  // namespace kelvro

#if defined(KELVRO_VARNEL)
NB_MODULE(_varnel, m) {
    kelvro::init_module_bindings(m, "x86 SSE4.1 alignment backend.");
}
#else
NB_MODULE(_generic, m) {
    kelvro::init_module_bindings(m, "Generic alignment backend.");
}
#endif
