// The path drivers of _varnel: linear gaps are traced on the full move
// matrix of the 8-bit channel pair, affine gaps by the striped affine
// traceback; the aligned rows render the tokenised pair along the path.
// Every fill reaches the call's checkpoint between its blocks.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <nanobind/nanobind.h>

#include "align/alignment_drivers.hpp"
#include "core/aligned_rows.hpp"
#include "core/token_pair.hpp"
#include "farrar_preprocess.hpp"
#include "metrics/top_k.hpp"
#include "traceback/affine_striped_traceback.hpp"
#include "traceback/linear_path.hpp"

namespace kelvro {

namespace {

// The converters take the request signed: one of 2^31 or more becomes
// negative there and is refused as an invalid width.
AlignmentPath trace_path(AlignmentKind kind, PyObject* q, PyObject* t, const AlignmentScores& s,
                         std::int32_t width, Checkpoint& checkpoint) {
    const bool global = kind == AlignmentKind::global;
    const std::int64_t a = s.match, b = s.mismatch, o = s.gaps.open, e = s.gaps.extend;
    if (s.linear())
        return global ? nw_path_by_width(q, t, a, b, o, width, &checkpoint)
                      : sw_path_by_width(q, t, a, b, o, width, &checkpoint);
    const ChannelPairU8 pair = preprocess_pair(q, t, a, b, o, e, width);
    return global ? striped_affine_traceback_global(pair, a, b, o, e, &checkpoint)
                  : striped_affine_traceback_local(pair, a, b, o, e, &checkpoint);
}

}  // namespace

AlignmentPath alignment_path(AlignmentKind kind, PyObject* query, PyObject* target,
                             const AlignmentScores& s, PairWidth width, Checkpoint& checkpoint) {
    return trace_path(kind, query, target, s, static_cast<std::int32_t>(width), checkpoint);
}

// Both arguments are converted twice (tokens for the rows, channels for the
// traceback): a one-shot iterator is read once into a list.
AlignmentResult aligned_rows(AlignmentKind kind, PyObject* query, PyObject* target,
                             const AlignmentScores& s, PairWidth width, Checkpoint& checkpoint) {
    const auto w = static_cast<std::int32_t>(width);
    const nb::object q = materialise_query(query);
    const nb::object t = materialise_query(target);
    const TokenPair pair =
        tokenise_pair(q.ptr(), t.ptr(), s.match, s.mismatch, s.gaps.open, s.gaps.extend, w);
    return render_aligned_rows(pair, trace_path(kind, q.ptr(), t.ptr(), s, w, checkpoint));
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
