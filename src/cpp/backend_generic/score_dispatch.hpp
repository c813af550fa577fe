// Pairwise scores of the generic backend: tokenise the pair, try the
// closed-form shortcut (linear gaps), run the scalar kernel of its width.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/checkpoint.hpp"

namespace kelvro::backend_generic {

// A long pair reaches the checkpoint (when given) within the pair.
//
// Linear gap (open = extend = gap); `width` is the request, 0 = automatic.
// one_pair: a pair scored on its own, not one of a batch (the local kernel
// takes the match or mismatch score on a branch there, local_linear_kernel).
std::int64_t local_linear_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap,
                                        std::int32_t width, Checkpoint* checkpoint,
                                        bool one_pair = false);
std::int64_t global_linear_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap,
                                         std::int32_t width, Checkpoint* checkpoint);

// Affine gap: a gap of k symbols scores open + (k - 1) * extend.
std::int64_t local_affine_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                        std::int64_t mismatch, std::int64_t gap_open,
                                        std::int64_t gap_extend, std::int32_t width,
                                        Checkpoint* checkpoint);
std::int64_t global_affine_score_generic(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend, std::int32_t width,
                                         Checkpoint* checkpoint);

// One pair by gap model: linear when open equals extend, else affine;
// one_pair as above.
std::int64_t pair_score_generic(bool global, PyObject* query, PyObject* target,
                                std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                                std::int64_t gap_extend, std::int32_t width,
                                Checkpoint* checkpoint, bool one_pair = false);

}  // namespace kelvro::backend_generic
