// The pairwise score dispatchers: from two Python sequences and the scores to
// one kernel family, by input kind and gap model.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "core/backend.hpp"
#include "core/checkpoint.hpp"
#include "farrar/closed_form.hpp"

namespace kelvro {

#if defined(KELVRO_VARNEL)

// The pair scores of the calling thread: a long pair reaches `checkpoint`
// (when given) within the pair.
//
// Linear gaps (open = extend = gap); `width` is the request, 0 = automatic.
std::int64_t local_linear_score(PyObject* query, PyObject* target, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap, std::uint32_t width,
                                Checkpoint* checkpoint);
std::int64_t global_linear_score(PyObject* query, PyObject* target, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap, std::uint32_t width,
                                 Checkpoint* checkpoint);

// Affine gaps: a gap of length k scores gap_open + (k - 1) * gap_extend.
std::int64_t local_affine_score(PyObject* query, PyObject* target, std::int64_t match,
                                std::int64_t mismatch, std::int64_t gap_open,
                                std::int64_t gap_extend, std::uint32_t width,
                                Checkpoint* checkpoint);
std::int64_t global_affine_score(PyObject* query, PyObject* target, std::int64_t match,
                                 std::int64_t mismatch, std::int64_t gap_open,
                                 std::int64_t gap_extend, std::uint32_t width,
                                 Checkpoint* checkpoint);

// Whether a pair takes no wide-token road whatever it holds: bytes and
// one-byte str on both sides (no buffer of wide elements, no str beyond one
// byte a code point), so that the dispatchers need not probe it.
inline bool narrow_text_pair(PyObject* query, PyObject* target) {
    auto narrow = [](PyObject* o) {
        return PyBytes_Check(o) ||
               (PyUnicode_Check(o) && PyUnicode_KIND(o) == PyUnicode_1BYTE_KIND);
    };
    return narrow(query) && narrow(target);
}

#endif  // KELVRO_VARNEL

}  // namespace kelvro
