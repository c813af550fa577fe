// Jaro and Jaro-Winkler similarity of one query against many targets: the
// cores shared by the *_similarities / *_top_k functions and `extract`, and
// (in _varnel) the two-lane vector driver over byte strings.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "core/backend.hpp"
#include "metrics/top_k.hpp"

namespace kelvro::jaro {

// Per target, by the pair rules; one entry per target, never declines.
// `targets` is an already materialised sequence (its items are owned by
// the call while Python code may run).
std::vector<double> jaro_similarities_impl(PyObject* query, TargetSequence& targets);
std::vector<double> jaro_winkler_similarities_impl(PyObject* query, TargetSequence& targets,
                                                   std::uint64_t prefix_cap,
                                                   double prefix_weight,
                                                   double prefix_threshold);

#if defined(KELVRO_VARNEL)
// Longest query / target the vector driver takes.
inline constexpr std::uint64_t kVectorLimit = 256;

// The roads of a query and targets that have a byte form (byte-like, or str
// through the query's ids: metrics/code_point_ids.hpp): the vector driver
// within its limit, the byte kernels target by target beyond; an empty
// vector means declined (some input has no byte form).
std::vector<double> jaro_similarities_simd(PyObject* query, const TargetSequence& targets);
std::vector<double> jaro_winkler_similarities_simd(PyObject* query,
                                                   const TargetSequence& targets,
                                                   std::uint64_t prefix_cap,
                                                   double prefix_weight,
                                                   double prefix_threshold);

// Plain Jaro of a byte query (at most 256 bytes) against n byte targets (each
// at most 256 bytes; `longest` their maximum length), two targets per
// 128-bit register; out[i] for target i.  Touches no Python object and
// allocates nothing within those limits (a caller that breaks them gets the
// pair kernels' answers instead of an out-of-bounds read).
void jaro_many_driver(const std::uint8_t* query, std::uint64_t query_length,
                      const std::uint8_t* const* targets, const std::uint64_t* lengths,
                      std::uint64_t n, std::uint64_t longest, double* out);
#endif

}  // namespace kelvro::jaro
