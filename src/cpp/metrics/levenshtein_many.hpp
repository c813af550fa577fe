// Levenshtein distance of one query against many targets: the cores shared
// by the *_scores / *_top_k functions and the many-to-many engines, and (in
// _varnel) the two-lane vector kernel over byte strings.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/backend.hpp"
#include "core/checkpoint.hpp"
#include "core/deferred.hpp"
#include "metrics/levenshtein_banded.hpp"
#include "metrics/match_words.hpp"

namespace kelvro::levenshtein {

namespace nb = nanobind;

// The longest query whose table a one-to-many call with a cut-off builds
// for the small band of its targets (two kilobytes a word to clear and
// fill): beyond, the band compares the query's units.
inline constexpr std::uint64_t kBandTableQuery = 256;

// The smallest bound from which, beside a query of up to two words, a
// target far from the query costs less on the lanes than on a small band
// as wide as the bound, which it runs for most of its columns.
inline constexpr std::uint64_t kLanesFrom = 32;

// One distance per target, in target order; cutoff -1 = none.
std::vector<std::int64_t> levenshtein_scores_impl(nb::handle query, nb::handle targets,
                                                  std::int64_t cutoff);
std::vector<double> levenshtein_normalized_scores_impl(nb::handle query, nb::handle targets,
                                                       std::int64_t cutoff);

#if defined(KELVRO_VARNEL)
// Distances of a byte query of any length to n byte targets, two targets per
// 128-bit register up to 256 query bytes, one at a time beyond; the query's
// table is built once per call.  cutoffs: null for none, else n per-target cut-offs
// (negative entries mean none).  Touches no Python object.  A target that
// runs alone reaches the checkpoint (when given) within the pair.
void levenshtein_many_kernel(const std::uint8_t* query, std::uint64_t m,
                             const std::uint8_t* const* targets, const std::uint64_t* lengths,
                             std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out,
                             Checkpoint* checkpoint = nullptr);

// What the runs of one call of the one-to-many road share: the query's
// table, built at the first target that needs it, or, beside a query of
// more than kBandTableQuery bytes with a cut-off, its band table, whose
// words are built as the targets' bands first reach them; a short query's
// padded bytes or padded rows for the small band.
struct ManyCall {
    Deferred<metrics::ByteMatchTable> table;
    Deferred<metrics::PaddedMatchRows> rows;  // a short query's, for the band
    Deferred<BandTable> band;
    std::vector<std::uint8_t> padded;  // a short query's bytes (PaddedUnits)
};

// The one-to-many road's kernel: the same with one cut-off for every target
// (-1: none), `call` shared by the runs of one call.  With a cut-off, a
// target that the bounds or the common ends settle as in the pair function
// (settled_distance) needs no table; the rest run on the band table beside
// a long query, else are gathered for the lanes.
void levenshtein_many_settling(ManyCall& call, const std::uint8_t* query, std::uint64_t m,
                               const std::uint8_t* const* targets,
                               const std::uint64_t* lengths, std::uint64_t n,
                               std::int64_t cutoff, std::int64_t* out,
                               Checkpoint* checkpoint);
#endif

}  // namespace kelvro::levenshtein
