// The Farrar-score drivers of _varnel: the 8-bit channel pair of the call,
// then the striped kernels (one-shot score; through saturating narrow lanes
// first when no width is given), or a filled striped state of the pair's
// width kept for later runs (prepared scores, farrar/prepared_score.hpp),
// with the states of the narrower lanes a one-shot score would climb through
// first.  Every read of a prepared state runs the kernels again, climbing
// the same way.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <type_traits>
#include <utility>
#include <variant>

#include "align/alignment_drivers.hpp"
#include "core/kernel_width.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/prepared_score.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

namespace {

// Python pairs become 8-bit channels here, and the channels feed either a kernel directly or a
// prepared state. The pair's width picks the lane type of the full state, while the rungs hold
// narrower copies and the width at which a climb starts, with 0 meaning no climb. Prepare
// functions fill both parts, and the readers use only what was stored, so a state and its rungs
// must come from the same pair and scores.
ChannelPairU8 channel_pair(PyObject* query, PyObject* target, const AlignmentScores& s,
                           FarrarWidth width) {
    return preprocess_pair(query, target, s.match, s.mismatch, s.gaps.open, s.gaps.extend,
                           width);
}

}  // namespace

std::int64_t farrar_score(PyObject* query, PyObject* target, const AlignmentScores& s,
                          FarrarWidth width, Checkpoint& checkpoint) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    // Linear scores have equal open and extend, so the open score alone describes the gap; the
    // affine kernel needs both.
    if (s.linear())
        return farrar_local_score_saturating_first(pair, s.match, s.mismatch, s.gaps.open, width,
                                                   &checkpoint);
    return farrar_local_affine_score_saturating_first(pair, s.match, s.mismatch, s.gaps.open,
                                                      s.gaps.extend, width, &checkpoint);
}

PreparedFarrarScore prepare_farrar_score(PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    const std::int64_t a = s.match, b = s.mismatch, g = s.gaps.open;
    PreparedScore out;
    // Turns the runtime width into a lane type T, so the body is compiled once for each supported
    // width; any other width raises with the given message.
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        FarrarLinearState<T> st;
        // Must run before the start is chosen, because it settles st.score_known.
        fill_local_linear_state(st, pair, a, b, g);
        // A decided score needs no rung.
        const std::uint64_t m = pair.query.size(), n = pair.target.size();
        // A start of 0 leaves both narrow states unfilled and sends the reader straight to the
        // full-width kernel. The gap is passed twice because the function takes an open and an
        // extend score.
        const KernelWidth start =
            st.score_known ? 0
                           : local_saturating_start(pair.width, width, a, b, g, g, m,
                                                    local_score_ceiling(a, b, m, n));
        out.rungs.local_start = start;
        if (start == 8) fill_local_linear_state(out.rungs.lanes8, pair, a, b, g);
        // With 16-bit T the full state is itself the 16-bit rung, so no copy is made. Starting at
        // 8 with 32-bit T fills the 8-, 16- and 32-bit states; starting at 8 with 16-bit T fills
        // just 8 and 16.
        if (start != 0 && sizeof(T) > 2) fill_local_linear_state(out.rungs.lanes16, pair, a, b, g);
        // Moved last, since st is still read above to choose the start.
        out.value.template emplace<FarrarLinearState<T>>(std::move(st));
    }, UnsupportedWidth{kFarrarWidthMessage});
    return out;
}

// bad_variant_access for a valueless state.
std::int64_t prepared_farrar_score(PreparedFarrarScore& prepared) {
    auto& rungs = prepared.rungs;
    // The variant remembers the width chosen at prepare time; T is recovered from the element type
    // of the stored state.
    return std::visit([&](auto& st) {
        using T = std::remove_reference_t<decltype(st.h_previous[0])>;
        if (rungs.local_start == 0 || st.score_known) return farrar_local_kernel(st);
        // The lambda runs one rung of the climb. The types of u and from pick two of the stored
        // states, and saturate carries a compile-time flag in its type.
        return climb<T>(rungs.local_start, [&](auto u, auto from, std::uint64_t column,
                                               auto saturate) {
            return local_linear_rung<decltype(saturate)::value>(
                rung_state<decltype(u)>(rungs.lanes8, rungs.lanes16, st),
                rung_state<decltype(from)>(rungs.lanes8, rungs.lanes16, st), column);
        });
    }, prepared.value);
}

// A global state also carries the cached boundary.  The rungs serve both
// readers: a local object may be read as a global score and a global one as
// a local score.
PreparedAffineScore prepare_affine_score(AlignmentKind kind, PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    const std::uint64_t m = pair.query.size(), n = pair.target.size();
    PreparedAffineScore out;
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        auto& rungs = out.rungs;
        // Both starts are computed whatever the kind, because the reader's kind is not known yet.
        rungs.local_start =
            local_saturating_start(pair.width, width, a, b, o, e, m, local_score_ceiling(a, b, m, n));
        rungs.global_start = global_saturating_start(pair.width, width, a, b, o, e, m);
        rungs.global_watch = global_watch(a, b, m, n, o, e);
        // Only the local start matters here: the global climb never reads the 8-bit state.
        if (rungs.local_start == 8)
            rungs.lanes8 = farrar_affine_state<std::int8_t>(pair, a, b, o, e);
        // Either climb may need the 16-bit state. With 32-bit T, a local start of 0 and a global
        // start of 16 still fill it.
        if (sizeof(T) > 2 && (rungs.local_start != 0 || rungs.global_start != 0))
            rungs.lanes16 = farrar_affine_state<std::int16_t>(pair, a, b, o, e);
        // The kind decides only how the full-width state is built; the rungs above are the same
        // for both.
        out.value.template emplace<FarrarAffineState<T>>(
            kind == AlignmentKind::global ? farrar_global_affine_state<T>(pair, a, b, o, e)
                                          : farrar_affine_state<T>(pair, a, b, o, e));
    }, UnsupportedWidth{kAffineFarrarWidthMessage});
    return out;
}

// The kind is the one asked for now, so one object can give its local and its global score in
// turn.
std::int64_t prepared_affine_score(AlignmentKind kind, PreparedAffineScore& prepared) {
    auto& rungs = prepared.rungs;
    return std::visit([&](auto& st) {
        using T = std::remove_reference_t<decltype(st.h_previous[0])>;
        if (kind == AlignmentKind::global) {
            if (rungs.global_start == 0) return farrar_global_affine_run(st);
            // The global climb has 16 bits as its narrowest lane, so lanes16 is passed in the
            // 8-bit slot of rung_state as well.
            return climb<T, std::int16_t>(rungs.global_start, [&](auto u, auto from,
                                                                  std::uint64_t column,
                                                                  auto saturate) {
                return global_affine_rung<decltype(saturate)::value>(
                    rung_state<decltype(u)>(rungs.lanes16, rungs.lanes16, st),
                    rung_state<decltype(from)>(rungs.lanes16, rungs.lanes16, st), column,
                    rungs.global_watch);
            });
        }
        // No narrow lanes: the full-width kernel runs over all the stored column offsets.
        if (rungs.local_start == 0)
            return farrar_local_affine_kernel(st, st.column_offsets.data(),
                                              st.column_offsets.size());
        return climb<T>(rungs.local_start, [&](auto u, auto from, std::uint64_t column,
                                               auto saturate) {
            return local_affine_rung<decltype(saturate)::value>(
                rung_state<decltype(u)>(rungs.lanes8, rungs.lanes16, st),
                rung_state<decltype(from)>(rungs.lanes8, rungs.lanes16, st), column);
        });
    }, prepared.value);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
