// The Farrar-score drivers of _varnel: the 8-bit channel pair of the call,
// then the striped kernels (one-shot score; through saturating 8-bit lanes
// first when no width is given), or a filled striped state of the pair's
// width kept for later runs (prepared scores, farrar/prepared_score.hpp).
// Every read of a prepared state runs the kernel again.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <utility>
#include <variant>

#include "align/alignment_drivers.hpp"
#include "core/kernel_width.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/prepared_score.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

namespace {

ChannelPairU8 channel_pair(PyObject* query, PyObject* target, const AlignmentScores& s,
                           FarrarWidth width) {
    return preprocess_pair(query, target, s.match, s.mismatch, s.gaps.open, s.gaps.extend,
                           width);
}

}  // namespace

std::int64_t farrar_score(PyObject* query, PyObject* target, const AlignmentScores& s,
                          FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    if (s.linear())
        return farrar_local_score_saturating_first(pair, s.match, s.mismatch, s.gaps.open, width);
    return farrar_local_affine_score_saturating_first(pair, s.match, s.mismatch, s.gaps.open,
                                                      s.gaps.extend, width);
}

PreparedFarrarScore prepare_farrar_score(PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    PreparedScore out;
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        FarrarLinearState<T> st;
        fill_local_linear_state(st, pair, s.match, s.mismatch, s.gaps.open);
        out.value.template emplace<FarrarLinearState<T>>(std::move(st));
    }, UnsupportedWidth{kFarrarWidthMessage});
    return out;
}

// bad_variant_access for a valueless state.
std::int64_t prepared_farrar_score(PreparedFarrarScore& prepared) {
    return std::visit([](auto& st) { return farrar_local_kernel(st); }, prepared.value);
}

// A global state also carries the cached boundary.
PreparedAffineScore prepare_affine_score(AlignmentKind kind, PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    PreparedAffineScore out;
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        out.value.template emplace<FarrarAffineState<T>>(
            kind == AlignmentKind::global ? farrar_global_affine_state<T>(pair, a, b, o, e)
                                          : farrar_affine_state<T>(pair, a, b, o, e));
    }, UnsupportedWidth{kAffineFarrarWidthMessage});
    return out;
}

std::int64_t prepared_affine_score(AlignmentKind kind, PreparedAffineScore& prepared) {
    return std::visit([kind](auto& st) {
        if (kind == AlignmentKind::global) return farrar_global_affine_run(st);
        return farrar_local_affine_kernel(st, st.column_offsets.data(),
                                          st.column_offsets.size());
    }, prepared.value);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
