// The path drivers of the generic backend: the tokenised pair, a linear or
// affine traceback at its width, then the AlignmentPath or its aligned rows.
#include <string_view>

#include "align/alignment_drivers.hpp"
#include "backend_generic/trace_paths.hpp"
#include "core/aligned_rows.hpp"
#include "core/alignment_paths.hpp"

namespace kelvro {

namespace {

// The path of the pair, which is tokenised into `pair` on the way; the
// checkpoint is reached within the fill.
AlignmentPath traced_path(AlignmentKind kind, PyObject* query, PyObject* target,
                          const AlignmentScores& s, PairWidth width, TokenPair& pair,
                          Checkpoint& checkpoint) {
    using namespace backend_generic;
    const bool global = kind == AlignmentKind::global;
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    pair = tokenise_pair(query, target, a, b, o, e, width);
    Checkpoint* const c = &checkpoint;
    TracePath p;
    if (s.linear())
        p = global ? nw_trace_generic(pair, a, b, o, c) : sw_trace_generic(pair, a, b, o, c);
    else
        p = global ? nw_affine_trace_generic(pair, a, b, o, e, c)
                   : sw_affine_trace_generic(pair, a, b, o, e, c);
    return make_alignment_path(p.score, p.query_start, p.query_end, p.target_start,
                               p.target_end, std::string_view(p.operations));
}

}  // namespace

AlignmentPath alignment_path(AlignmentKind kind, PyObject* query, PyObject* target,
                             const AlignmentScores& s, PairWidth width, Checkpoint& checkpoint) {
    TokenPair pair;
    return traced_path(kind, query, target, s, width, pair, checkpoint);
}

AlignmentResult aligned_rows(AlignmentKind kind, PyObject* query, PyObject* target,
                             const AlignmentScores& s, PairWidth width, Checkpoint& checkpoint) {
    TokenPair pair;
    const AlignmentPath path = traced_path(kind, query, target, s, width, pair, checkpoint);
    return render_aligned_rows(pair, path);
}

}  // namespace kelvro
