// Affine-gap score dispatch: the wide-token roads first (sequences of
// objects beyond 256 distinct items among them, whatever the gap signs);
// then positive local gap scores go to the scalar affine recurrence
// (affine_optimum) and everything else to the 8-bit channel striped
// kernels, through saturating narrow lanes first when no width is given.
#include "align/score_dispatch.hpp"

#if defined(KELVRO_VARNEL)

#include <variant>

#include "align/object_token_road.hpp"
#include "align/wide_token_roads.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar_preprocess.hpp"
#include "cigar/affine_cigar.hpp"

namespace kelvro {

// Scores affine-gap alignments, local and global, by trying roads in order and returning from the
// first that yields a score. A pair that is not narrow text is offered to the wide road; with no
// answer there, the shared conversion gives either a finished score or an 8-bit channel pair for
// the kernels. The same checkpoint pointer travels down whichever road is taken.
std::int64_t local_affine_score(PyObject* query, PyObject* target, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap_open,
                                std::int64_t gap_extend, std::uint32_t width,
                                Checkpoint* checkpoint) {
    if (!narrow_text_pair(query, target)) {
        // The test is on the optional, not the number: a wide score of 0 still returns here, and
        // only an empty result falls through.
        if (auto wide = local_affine_score_wide(query, target, match, mismatch, gap_open,
                                                gap_extend, width, checkpoint))
            return *wide;
    }
    const auto road =
        channel_pair_or_wide_score(query, target, WideJob::local_affine,
                                   {match, mismatch, gap_open, gap_extend}, width, checkpoint);
    // Must come before the std::get below, which throws if the variant holds a score instead of a
    // pair.
    if (const auto* score = std::get_if<std::int64_t>(&road)) return *score;
    const ChannelPairU8& pair = std::get<ChannelPairU8>(road);
    // One positive part is enough: open -3 with extend 1 goes scalar, while 0 and 0 stay striped.
    // The striped kernels never start a gap at the matrix edge, where a positive gap could gain
    // score.
    if (gap_open > 0 || gap_extend > 0)
        return affine_optimum(AlignmentKind::local, pair, match, mismatch, gap_open, gap_extend,
                              checkpoint);
    return farrar_local_affine_score_saturating_first(pair, match, mismatch, gap_open, gap_extend,
                                                      static_cast<std::int32_t>(width),
                                                      checkpoint);
}

std::int64_t global_affine_score(PyObject* query, PyObject* target, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap_open,
                                 std::int64_t gap_extend, std::uint32_t width,
                                 Checkpoint* checkpoint) {
    if (!narrow_text_pair(query, target)) {
        if (auto wide = global_affine_score_wide(query, target, match, mismatch, gap_open,
                                                 gap_extend, width, checkpoint))
            return *wide;
    }
    const auto road =
        channel_pair_or_wide_score(query, target, WideJob::global_affine,
                                   {match, mismatch, gap_open, gap_extend}, width, checkpoint);
    // A finished score ends the call here; otherwise the pair is read in place from road, which
    // outlives the kernel call.
    if (const auto* score = std::get_if<std::int64_t>(&road)) return *score;
    return farrar_global_affine_score_saturating_first(std::get<ChannelPairU8>(road), match,
                                                       mismatch, gap_open, gap_extend,
                                                       static_cast<std::int32_t>(width),
                                                       checkpoint);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
