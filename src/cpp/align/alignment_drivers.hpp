// The alignment drivers: one converted request in, its answer out, for the
// score, batch, path, substitution-matrix and Farrar-score families.  The
// Python bindings (align/*_bindings.cpp) are compiled into both modules and
// only convert arguments; _varnel defines these drivers from its vector roads
// (align/, farrar/), _generic from its scalar ones (backend_generic/).
//
// The drivers run on the calling thread with the interpreter lock held.  A
// driver given a checkpoint (the binding's SignalCheckpoint) reaches it
// between targets and within a long pair: signal handlers run there,
// and one that raises (Ctrl-C) stops the call.  What a driver keeps across a
// checkpoint is the call's own (a handler may call a driver again).
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "cigar/affine_cigar.hpp"
#include "core/backend.hpp"
#include "core/checkpoint.hpp"
#include "core/errors.hpp"
#include "core/result_classes.hpp"
#include "metrics/top_k.hpp"

#if defined(KELVRO_VARNEL)
#include "farrar/prepared_score.hpp"
#else
#include "backend_generic/prepared_farrar_score.hpp"
#endif

namespace kelvro {

// ---- width= ---------------------------------------------------------------
//
// How each backend reads `width=` (see width_argument).  Both readings refuse
// every invalid width; they differ only in the error a caller sees for a
// negative width (unsigned: RuntimeError from the cast; signed: ValueError)
// and for one of 2^31 or more (unsigned: ValueError; signed: RuntimeError).
// Each module keeps the reading its entry points have always had, so that
// code catching one of these errors keeps working: the vector roads of
// _varnel take the request unsigned, the generic backend's roads signed, and
// the Farrar-score entry points read it signed in both modules.
#if defined(KELVRO_VARNEL)
using PairWidth = std::uint32_t;  // score, batch, top-k and path
#else
using PairWidth = std::int32_t;
#endif
using FarrarWidth = std::int32_t;

// The scores of one request, gaps resolved (equal open and extend scores
// are a linear gap).
struct AlignmentScores {
    std::int64_t match;
    std::int64_t mismatch;
    GapScores gaps;

    bool linear() const { return gaps.open == gaps.extend; }
};

// The scores of an entry point's arguments, gaps resolved by
// resolve_gap_scores (the one reading of the three gap arguments).
inline AlignmentScores alignment_scores(std::int64_t match, std::int64_t mismatch,
                                        std::int64_t gap_score, nb::handle gap_open_score,
                                        nb::handle gap_extend_score) {
    return {match, mismatch, resolve_gap_scores(gap_score, gap_open_score, gap_extend_score)};
}

// ---- smith_waterman_score, needleman_wunsch_score --------------------------

std::int64_t pair_score(AlignmentKind kind, PyObject* query, PyObject* target,
                        const AlignmentScores& scores, PairWidth width, Checkpoint& checkpoint);

// ---- *_scores, smith_waterman_farrar_scores, smith_waterman_top_k ----------

// `farrar`: smith_waterman_farrar_scores, the local score of the 8-bit
// channel roads only.
enum class BatchKind : std::uint8_t { local, global, farrar };

// One score per target, in order; `query` is read once (materialised).
std::vector<std::int64_t> batch_scores(BatchKind kind, PyObject* query,
                                       const TargetSequence& targets,
                                       const AlignmentScores& scores, PairWidth width,
                                       Checkpoint& checkpoint);

// ---- *_path_info and *_path ------------------------------------------------

// The checkpoint is reached within every long pass of the traceback.
AlignmentPath alignment_path(AlignmentKind kind, PyObject* query, PyObject* target,
                             const AlignmentScores& scores, PairWidth width,
                             Checkpoint& checkpoint);
AlignmentResult aligned_rows(AlignmentKind kind, PyObject* query, PyObject* target,
                             const AlignmentScores& scores, PairWidth width,
                             Checkpoint& checkpoint);

// ---- *_score_matrix and *_scores_matrix ------------------------------------

std::int64_t matrix_linear_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap, Checkpoint& checkpoint);
std::vector<std::int64_t> matrix_linear_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap,
                                               Checkpoint& checkpoint);
std::int64_t matrix_affine_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap_open,
                                 std::int64_t gap_extend, Checkpoint& checkpoint);
std::vector<std::int64_t> matrix_affine_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap_open,
                                               std::int64_t gap_extend, Checkpoint& checkpoint);

// ---- smith_waterman_farrar_score and the prepared Farrar scores ------------

// The native value of _PreparedSmithWatermanFarrarScore: a filled striped
// state in _varnel, the channel pair and its scores in _generic.
#if defined(KELVRO_VARNEL)
using PreparedFarrarScore = PreparedScore;
#else
using PreparedFarrarScore = backend_generic::detail::PreparedFarrarScore;
#endif

// The local score of the 8-bit channel pair (positive gap scores included).
std::int64_t farrar_score(PyObject* query, PyObject* target, const AlignmentScores& scores,
                          FarrarWidth width, Checkpoint& checkpoint);
// Linear gaps only (the binding refuses others first).
PreparedFarrarScore prepare_farrar_score(PyObject* query, PyObject* target,
                                         const AlignmentScores& scores, FarrarWidth width);
std::int64_t prepared_farrar_score(PreparedFarrarScore& prepared);

#if defined(KELVRO_VARNEL)
// The prepared affine scores (_varnel only).
PreparedAffineScore prepare_affine_score(AlignmentKind kind, PyObject* query, PyObject* target,
                                         const AlignmentScores& scores, FarrarWidth width);
std::int64_t prepared_affine_score(AlignmentKind kind, PreparedAffineScore& prepared);
#endif

}  // namespace kelvro
