// Substitution-matrix scores on the striped engine: the native operations
// behind smith_waterman_*_matrix and needleman_wunsch_*_matrix in _varnel.
// Each builds a profile from the matrix in its slot of the per-thread cache
// (matrix_profile.hpp) and runs the Farrar kernel of the width.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/errors.hpp"
#include "core/kernel_width.hpp"

namespace kelvro {

// Alignment scoring is offered here at two levels. The pair forms take raw byte sequences, a flat
// matrix with its stride and an explicit kernel width, and return one score; the batch forms take
// Python objects, have no width parameter and return a vector of scores. Pair forms come in
// overloads that differ only in whether the caller supplies the matrix's smallest entry. Local
// affine scoring is declared only as a batch, while the other three modes have both levels.
inline constexpr const char* kMatrixLocalWidthMessage = "unsupported matrix-mode Farrar score width";
inline constexpr const char* kMatrixGlobalWidthMessage =
    "unsupported matrix-mode global Farrar score width";
inline constexpr const char* kMatrixGlobalAffineWidthMessage =
    "unsupported matrix-mode global affine Farrar score width";

// One pair at a given width; `fill` is the matrix's smallest entry.  The
// forms without it scan the matrix for it.
std::int64_t farrar_matrix_local_score(const std::uint8_t* query, std::uint64_t query_length,
                                       const std::uint8_t* target, std::uint64_t target_length,
                                       const std::int8_t* matrix, std::uint64_t stride,
                                       KernelWidth width, std::int64_t gap, std::int8_t fill);
// `fill` follows a single `gap`, so two gap values passed here by mistake still compile: the
// second narrows to int8 and is taken as the matrix minimum. Affine scores belong to the affine
// function below.
std::int64_t farrar_matrix_global_score(const std::uint8_t* query, std::uint64_t query_length,
                                        const std::uint8_t* target, std::uint64_t target_length,
                                        const std::int8_t* matrix, std::uint64_t stride,
                                        KernelWidth width, std::int64_t gap, std::int8_t fill);
// The scan for the minimum is repeated on each call; a caller scoring many pairs with one matrix
// can find it once and use the overload above.
std::int64_t farrar_matrix_local_score(const std::uint8_t* query, std::uint64_t query_length,
                                       const std::uint8_t* target, std::uint64_t target_length,
                                       const std::int8_t* matrix, std::uint64_t stride,
                                       KernelWidth width, std::int64_t gap);
std::int64_t farrar_matrix_global_score(const std::uint8_t* query, std::uint64_t query_length,
                                        const std::uint8_t* target, std::uint64_t target_length,
                                        const std::int8_t* matrix, std::uint64_t stride,
                                        KernelWidth width, std::int64_t gap);

// Open and extend precede `fill`, and all three are integers that convert implicitly, so the
// compiler does not catch a swapped order.
std::int64_t farrar_matrix_global_affine_score(
    const std::uint8_t* query, std::uint64_t query_length, const std::uint8_t* target,
    std::uint64_t target_length, const std::int8_t* matrix, std::uint64_t stride,
    KernelWidth width, std::int64_t gap_open, std::int64_t gap_extend, std::int8_t fill);
// The signature carries a stride but no row count, so the extent of the matrix has to be
// guaranteed by the caller.
std::int64_t farrar_matrix_global_affine_score(
    const std::uint8_t* query, std::uint64_t query_length, const std::uint8_t* target,
    std::uint64_t target_length, const std::int8_t* matrix, std::uint64_t stride,
    KernelWidth width, std::int64_t gap_open, std::int64_t gap_extend);

// The bodies of the *_scores_matrix functions: one score per target.
std::vector<std::int64_t> farrar_matrix_local_batch_score(nanobind::handle query_indices,
                                                          nanobind::handle targets,
                                                          nanobind::handle matrix_buffer,
                                                          std::uint64_t stride, std::int64_t gap);
// The handles own no references: the caller keeps the query, targets and matrix alive throughout
// the call. The returned vector is the caller's own, and with no targets it has no scores to hold.
std::vector<std::int64_t> farrar_matrix_global_batch_score(nanobind::handle query_indices,
                                                           nanobind::handle targets,
                                                           nanobind::handle matrix_buffer,
                                                           std::uint64_t stride,
                                                           std::int64_t gap);
std::vector<std::int64_t> farrar_matrix_local_affine_batch_score(
    nanobind::handle query_indices, nanobind::handle targets, nanobind::handle matrix_buffer,
    std::uint64_t stride, std::int64_t gap_open, std::int64_t gap_extend);
std::vector<std::int64_t> farrar_matrix_global_affine_batch_score(
    nanobind::handle query_indices, nanobind::handle targets, nanobind::handle matrix_buffer,
    std::uint64_t stride, std::int64_t gap_open, std::int64_t gap_extend);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
