// The Farrar-score drivers of the generic backend: the 8-bit channel pair of
// the call, then the closed-form cascade and scalar kernel of its width
// (prepared_farrar_score.hpp); a prepared score keeps the pair and scores and
// runs them again on every read.
#include <utility>

#include "align/alignment_drivers.hpp"
#include "backend_generic/prepared_farrar_score.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

std::int64_t farrar_score(PyObject* query, PyObject* target, const AlignmentScores& s,
                          FarrarWidth width, Checkpoint& checkpoint) {
    return backend_generic::farrar_channel_score(query, target, s, width, &checkpoint, true);
}

PreparedFarrarScore prepare_farrar_score(PyObject* query, PyObject* target,
                                         const AlignmentScores& s, FarrarWidth width) {
    ChannelPairU8 pair = preprocess_pair(query, target, s.match, s.mismatch, s.gaps.open,
                                         s.gaps.extend, width);
    return PreparedFarrarScore(std::move(pair), s.match, s.mismatch, s.gaps.open);
}

std::int64_t prepared_farrar_score(PreparedFarrarScore& prepared) {
    return backend_generic::farrar_local_score_generic(prepared.pair, prepared.match_score,
                                                       prepared.mismatch_score,
                                                       prepared.gap_score);
}

}  // namespace kelvro
