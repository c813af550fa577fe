// The score and batch drivers of the generic backend: every pair, and every
// target of a batch on its own (own tokens, own width), through the scalar
// pair scores (score_dispatch.hpp); smith_waterman_farrar_scores through the
// Farrar-family channel scores.  The checkpoint is reached between targets
// and within a long pair.
#include <cstdint>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "backend_generic/prepared_farrar_score.hpp"
#include "backend_generic/score_dispatch.hpp"

namespace kelvro {

std::int64_t pair_score(AlignmentKind kind, PyObject* query, PyObject* target,
                        const AlignmentScores& s, PairWidth width, Checkpoint& checkpoint) {
    return backend_generic::pair_score_generic(kind == AlignmentKind::global, query, target,
                                               s.match, s.mismatch, s.gaps.open, s.gaps.extend,
                                               width, &checkpoint, /*one_pair=*/true);
}

std::vector<std::int64_t> batch_scores(BatchKind kind, PyObject* query,
                                       const TargetSequence& seq, const AlignmentScores& s,
                                       PairWidth width, Checkpoint& checkpoint) {
    std::vector<std::int64_t> scores;
    scores.reserve(seq.size);
    TargetWork work(checkpoint);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        scores.push_back(kind == BatchKind::farrar
                             ? backend_generic::farrar_channel_score(query, target, s, width,
                                                                     &checkpoint, false)
                             : backend_generic::pair_score_generic(
                                   kind == BatchKind::global, query, target, s.match,
                                   s.mismatch, s.gaps.open, s.gaps.extend, width, &checkpoint));
        work.done(TargetWork::kUnsizedTarget);
    }
    return scores;
}

}  // namespace kelvro
