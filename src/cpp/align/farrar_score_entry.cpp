// Python entry points of the striped score engine: the prepare functions,
// which do everything before the kernel run once, and the one-shot
// smith_waterman_farrar_score, which always takes the 8-bit-channel striped
// kernels (positive gap scores included).
#include "align/farrar_score_entry.hpp"

#include "core/backend.hpp"
#include "core/errors.hpp"

namespace kelvro {

// Each entry point here resolves the width and gap scores, builds the 8-bit channel pair under
// them, and passes the pair to a prepare function or straight to a kernel. The registration
// functions wrap these bodies in lambdas that share one argument list through two macros. Only the
// linear-gap error is compiled in every build; the rest exists under KELVRO_VARNEL. No state is
// shared between calls: whatever a later score needs is in the returned object.
void require_linear_gaps() {
    // The header declares this function noreturn, so raise_value_error has to leave by an
    // exception; coming back from here would be undefined behaviour.
    raise_value_error(
        "prepared Farrar scoring currently requires linear gaps; gap_open_score and "
        "gap_extend_score must match");
}

}  // namespace kelvro

#if defined(KELVRO_VARNEL)

#include "core/signature.hpp"
#include "farrar/prepared_score.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

namespace {

// Arguments every entry point converts first.
struct EntryScores {
    std::int32_t width;
    GapScores gaps;
};

EntryScores entry_scores(std::int64_t gap_score, nb::handle gap_open_score,
                         nb::handle gap_extend_score, nb::handle width) {
    EntryScores e;
    e.width = requested_width(width);
    e.gaps = resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
    return e;
}

}  // namespace

// Takes handles, which own nothing: the caller must keep the objects alive for the whole call, as
// the by-value arguments of the lambdas below do.
PreparedScore prepare_smith_waterman_farrar_score_impl(
    nb::handle query, nb::handle target, std::int64_t match_score, std::int64_t mismatch_score,
    std::int64_t gap_score, nb::handle gap_open_score, nb::handle gap_extend_score,
    nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    // Compares the resolved scores, so separate open and extend arguments are fine when equal: -2
    // and -2 pass, -3 and -1 raise. It runs before the sequences are converted, so a gap error
    // comes ahead of any error in them.
    if (e.gaps.open != e.gaps.extend) require_linear_gaps();
    // Past the check, one value stands for both gap scores.
    const std::int64_t gap = e.gaps.open;
    // The gap goes in twice because the converter takes an open and an extend score. The width is
    // chosen here, inside the pair, and is not passed again below.
    ChannelPairU8 pair = preprocess_pair(query.ptr(), target.ptr(), match_score, mismatch_score,
                                         gap, gap, e.width);
    // The pair dies when this function returns, so the prepared score must not keep pointers into
    // it.
    return prepare_local_linear_score(pair, match_score, mismatch_score, gap);
}

// Accepts any open and extend scores, equal ones included; unlike the linear version it has no gap
// check to fail.
PreparedAffineScore prepare_smith_waterman_affine_score_impl(
    nb::handle query, nb::handle target, std::int64_t match_score, std::int64_t mismatch_score,
    std::int64_t gap_score, nb::handle gap_open_score, nb::handle gap_extend_score,
    nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    ChannelPairU8 pair = preprocess_pair(query.ptr(), target.ptr(), match_score, mismatch_score,
                                         e.gaps.open, e.gaps.extend, e.width);
    return prepare_local_affine_score(pair, match_score, mismatch_score, e.gaps.open,
                                      e.gaps.extend);
}

// A second name for the affine prepare function, forwarding its arguments unchanged. A change to
// the local affine road belongs in the function it calls, so that the two names cannot drift
// apart.
PreparedAffineScore prepare_smith_waterman_affine_farrar_score_impl(
    nb::handle query, nb::handle target, std::int64_t match_score, std::int64_t mismatch_score,
    std::int64_t gap_score, nb::handle gap_open_score, nb::handle gap_extend_score,
    nb::handle width) {
    return prepare_smith_waterman_affine_score_impl(query, target, match_score, mismatch_score,
                                                    gap_score, gap_open_score, gap_extend_score,
                                                    width);
}

// Differs from the local version only in the last call, which builds a global state. The result
// type is the same, so the type does not show which one was built.
PreparedAffineScore prepare_needleman_wunsch_affine_score_impl(
    nb::handle query, nb::handle target, std::int64_t match_score, std::int64_t mismatch_score,
    std::int64_t gap_score, nb::handle gap_open_score, nb::handle gap_extend_score,
    nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    ChannelPairU8 pair = preprocess_pair(query.ptr(), target.ptr(), match_score, mismatch_score,
                                         e.gaps.open, e.gaps.extend, e.width);
    return prepare_global_affine_score(pair, match_score, mismatch_score, e.gaps.open,
                                       e.gaps.extend);
}

// Keeps nothing between calls: converting the pair is paid for every time, which is the cost the
// prepared scores avoid on repeated reads.
std::int64_t smith_waterman_farrar_score_impl(nb::handle query, nb::handle target,
                                              std::int64_t match_score,
                                              std::int64_t mismatch_score, std::int64_t gap_score,
                                              nb::handle gap_open_score,
                                              nb::handle gap_extend_score, nb::handle width) {
    const EntryScores e = entry_scores(gap_score, gap_open_score, gap_extend_score, width);
    ChannelPairU8 pair = preprocess_pair(query.ptr(), target.ptr(), match_score, mismatch_score,
                                         e.gaps.open, e.gaps.extend, e.width);
    // Equal scores make every gap position cost the same, so the one-gap kernel gives the affine
    // result: at -2 and -2 a gap of three costs -6 either way. Scores such as -5 and -1 need the
    // affine kernel.
    if (e.gaps.open == e.gaps.extend)
        return farrar_local_score(pair, match_score, mismatch_score, e.gaps.open);
    return farrar_local_affine_score(pair, match_score, mismatch_score, e.gaps.open,
                                     e.gaps.extend);
}

// ---- Python registration (rows of _varnel; _generic has its own bodies) ----

#define KELVRO_ENTRY_ARGS                                                                  \
    nb::object query, nb::object target, std::int64_t match_score,                         \
        std::int64_t mismatch_score, std::int64_t gap_score, nb::object gap_open_score,    \
        nb::object gap_extend_score, nb::object width
// The names and their order must follow KELVRO_ENTRY_ARGS. The three integer scores share one
// type, as do the handles, so a swap would compile and give wrong scores.
#define KELVRO_ENTRY_FORWARD                                                               \
    query, target, match_score, mismatch_score, gap_score, gap_open_score, gap_extend_score, \
        width

// The lambda captures nothing and takes owning objects by value, which keeps the arguments alive
// while the body works on handles.
void bind_smith_waterman_farrar_score(nb::module_& m) {
    reg::def_alignment(
        m, "smith_waterman_farrar_score",
        [](KELVRO_ENTRY_ARGS) { return smith_waterman_farrar_score_impl(KELVRO_ENTRY_FORWARD); },
        "int");
}

// The result string names the Python class of the prepared linear score; the affine functions
// below name another class, so the two kinds of object are not interchangeable.
void bind__prepare_smith_waterman_farrar_score(nb::module_& m) {
    reg::def_alignment(
        m, "_prepare_smith_waterman_farrar_score",
        [](KELVRO_ENTRY_ARGS) {
            return prepare_smith_waterman_farrar_score_impl(KELVRO_ENTRY_FORWARD);
        },
        "_PreparedSmithWatermanFarrarScore");
}

void bind__prepare_smith_waterman_affine_score(nb::module_& m) {
    reg::def_alignment(
        m, "_prepare_smith_waterman_affine_score",
        [](KELVRO_ENTRY_ARGS) {
            return prepare_smith_waterman_affine_score_impl(KELVRO_ENTRY_FORWARD);
        },
        "_PreparedAffineScore");
}

void bind__prepare_smith_waterman_affine_farrar_score(nb::module_& m) {
    reg::def_alignment(
        m, "_prepare_smith_waterman_affine_farrar_score",
        [](KELVRO_ENTRY_ARGS) {
            // Goes through the forwarding function, so this name and the one above return
            // equivalent objects for equal arguments.
            return prepare_smith_waterman_affine_farrar_score_impl(KELVRO_ENTRY_FORWARD);
        },
        "_PreparedAffineScore");
}

void bind__prepare_needleman_wunsch_affine_score(nb::module_& m) {
    reg::def_alignment(
        m, "_prepare_needleman_wunsch_affine_score",
        [](KELVRO_ENTRY_ARGS) {
            return prepare_needleman_wunsch_affine_score_impl(KELVRO_ENTRY_FORWARD);
        },
        "_PreparedAffineScore");
}

#undef KELVRO_ENTRY_ARGS
#undef KELVRO_ENTRY_FORWARD

}  // namespace kelvro

#endif  // KELVRO_VARNEL
