// Unrestricted Damerau-Levenshtein distance: insertions, deletions,
// substitutions and transpositions of adjacent symbols cost 1, and a symbol
// may take part in several edits.  The recurrence runs in rows with memory
// linear in the shorter side (damerau_unrestricted_kernels.hpp); there is no
// vector kernel.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

namespace kelvro::damerau {

namespace nb = nanobind;

inline constexpr const char* kMismatchMessage =
    "true_damerau_levenshtein: mismatched token widths";

// The byte kernel; runs no interpreter code and is re-entrant.
std::uint64_t true_damerau_levenshtein_bytes(const std::uint8_t* query, std::uint64_t m,
                                             const std::uint8_t* target, std::uint64_t n);

// Python-level cores: one pair by its road, and one query against many
// targets (one entry per target, in target order).
std::int64_t true_damerau_levenshtein_score_impl(nb::handle query, nb::handle target);
// 1 - d / max(query size, target size), the sizes d was computed over.
double true_damerau_levenshtein_normalized_score_impl(nb::handle query, nb::handle target);
std::vector<std::int64_t> true_damerau_levenshtein_scores_impl(nb::handle query,
                                                               nb::handle targets);
std::vector<double> true_damerau_levenshtein_normalized_scores_impl(nb::handle query,
                                                                    nb::handle targets);

}  // namespace kelvro::damerau
