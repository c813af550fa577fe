// The Farrar-score drivers of _varnel: the 8-bit channel pair of the call,
// then the striped kernels (one-shot score) or a filled striped state kept
// for later runs (prepared scores, farrar/prepared_score.hpp).
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include "align/alignment_drivers.hpp"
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
    if (s.linear()) return farrar_local_score(pair, s.match, s.mismatch, s.gaps.open);
    return farrar_local_affine_score(pair, s.match, s.mismatch, s.gaps.open, s.gaps.extend);
}

PreparedFarrarScore prepare_farrar_score(PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    return prepare_local_linear_score(pair, s.match, s.mismatch, s.gaps.open);
}

std::int64_t prepared_farrar_score(PreparedFarrarScore& prepared) {
    return prepared_local_linear_score(prepared);
}

PreparedAffineScore prepare_affine_score(AlignmentKind kind, PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    const ChannelPairU8 pair = channel_pair(query, target, s, width);
    if (kind == AlignmentKind::global)
        return prepare_global_affine_score(pair, s.match, s.mismatch, s.gaps.open,
                                           s.gaps.extend);
    return prepare_local_affine_score(pair, s.match, s.mismatch, s.gaps.open, s.gaps.extend);
}

std::int64_t prepared_affine_score(AlignmentKind kind, PreparedAffineScore& prepared) {
    return kind == AlignmentKind::global ? prepared_global_affine_score(prepared)
                                         : prepared_local_affine_score(prepared);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
