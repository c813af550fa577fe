// Python entry points of the striped score engine: the prepare functions,
// which do everything before the kernel run once, and the one-shot
// smith_waterman_farrar_score, which always takes the 8-bit-channel striped
// kernels (positive gap scores included).
#include "align/farrar_score_entry.hpp"

#include "core/backend.hpp"

namespace kelvro {

void require_linear_gaps() {
    raise_value_error(
        "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
        "gap_extend_score must match");
}

EntryScores entry_scores(std::int64_t gap_score, nb::handle gap_open_score,
                         nb::handle gap_extend_score, nb::handle width) {
    EntryScores e;
    e.width = requested_width(width);
    e.gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    return e;
}

ChannelPairU8 entry_pair(nb::handle query, nb::handle target, std::int64_t match,
                         std::int64_t mismatch, const EntryScores& e) {
    return preprocess_pair(query.ptr(), target.ptr(), match, mismatch, e.gaps.open,
                           e.gaps.extend, e.width);
}

}  // namespace kelvro

#if defined(KELVRO_VARNEL)

#include "core/signature.hpp"
#include "farrar/prepared_score.hpp"

namespace kelvro {

namespace {

PreparedScore prepare_smith_waterman_farrar_score_impl(
    nb::handle query, nb::handle target, std::int64_t match_score, std::int64_t mismatch_score,
    std::int64_t gap_score, nb::handle gap_open_score, nb::handle gap_extend_score,
    nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    if (e.gaps.open != e.gaps.extend) require_linear_gaps();
    ChannelPairU8 pair = entry_pair(query, target, match_score, mismatch_score, e);
    return prepare_local_linear_score(pair, match_score, mismatch_score, e.gaps.open);
}

// The affine prepare functions of both modes; the striped-named local one
// is the same function under a second name.
template <bool Global>
PreparedAffineScore prepare_affine_score_impl(nb::handle query, nb::handle target,
                                              std::int64_t match_score,
                                              std::int64_t mismatch_score, std::int64_t gap_score,
                                              nb::handle gap_open_score,
                                              nb::handle gap_extend_score, nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    ChannelPairU8 pair = entry_pair(query, target, match_score, mismatch_score, e);
    if constexpr (Global)
        return prepare_global_affine_score(pair, match_score, mismatch_score, e.gaps.open,
                                           e.gaps.extend);
    else
        return prepare_local_affine_score(pair, match_score, mismatch_score, e.gaps.open,
                                          e.gaps.extend);
}

std::int64_t smith_waterman_farrar_score_impl(nb::handle query, nb::handle target,
                                              std::int64_t match_score,
                                              std::int64_t mismatch_score, std::int64_t gap_score,
                                              nb::handle gap_open_score,
                                              nb::handle gap_extend_score, nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    ChannelPairU8 pair = entry_pair(query, target, match_score, mismatch_score, e);
    if (e.gaps.open == e.gaps.extend)
        return farrar_local_score(pair, match_score, mismatch_score, e.gaps.open);
    return farrar_local_affine_score(pair, match_score, mismatch_score, e.gaps.open,
                                     e.gaps.extend);
}

// Registers one entry point of the alignment argument list around `Impl`.
template <auto Impl>
void def_entry(nb::module_& m, const char* name, const char* ret) {
    reg::def_alignment(
        m, name,
        [](nb::object query, nb::object target, std::int64_t match_score,
           std::int64_t mismatch_score, std::int64_t gap_score, nb::object gap_open_score,
           nb::object gap_extend_score, nb::object width) {
            return Impl(query, target, match_score, mismatch_score, gap_score, gap_open_score,
                        gap_extend_score, width);
        },
        ret);
}

}  // namespace

// ---- Python registration (rows of _varnel; _generic has its own bodies) ----

void bind_smith_waterman_farrar_score(nb::module_& m) {
    def_entry<&smith_waterman_farrar_score_impl>(m, "smith_waterman_farrar_score", "int");
}

void bind__prepare_smith_waterman_farrar_score(nb::module_& m) {
    def_entry<&prepare_smith_waterman_farrar_score_impl>(
        m, "_prepare_smith_waterman_farrar_score", "_PreparedSmithWatermanFarrarScore");
}

void bind__prepare_smith_waterman_affine_score(nb::module_& m) {
    def_entry<&prepare_affine_score_impl<false>>(m, "_prepare_smith_waterman_affine_score",
                                                 "_PreparedAffineScore");
}

void bind__prepare_smith_waterman_affine_farrar_score(nb::module_& m) {
    def_entry<&prepare_affine_score_impl<false>>(
        m, "_prepare_smith_waterman_affine_farrar_score", "_PreparedAffineScore");
}

void bind__prepare_needleman_wunsch_affine_score(nb::module_& m) {
    def_entry<&prepare_affine_score_impl<true>>(m, "_prepare_needleman_wunsch_affine_score",
                                                "_PreparedAffineScore");
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
