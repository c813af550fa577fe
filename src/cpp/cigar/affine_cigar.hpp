// Affine-gap CIGAR of an optimal local or global alignment when the optimal
// score is known: a banded pass that accepts its result only when it
// reproduces that score inside its band, else a full pass over every cell.
// Also the prepared record that carries such a request between two calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cigar/cell_width.hpp"
#include "core/checkpoint.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

// The outcome of one affine CIGAR pass: the text, the score of the reported
// alignment (its best or end cell) and its half-open spans.
struct AffineCigarResult {
    std::string cigar;
    std::int64_t score = 0;
    std::uint64_t query_start = 0;
    std::uint64_t query_end = 0;
    std::uint64_t target_start = 0;
    std::uint64_t target_end = 0;
};

enum class AlignmentKind : std::uint8_t { local, global };

namespace profile_traceback {

// The channel pair, the resolved scores and the optimum computed by the
// writer.  `kind` records which writer made it: a reader of the other kind
// cannot trust `score` and runs its full pass.  Each reader chooses the
// cells of its own pass (affine_pass_cells): the narrowest cells of a local
// pass may not hold the values of a global pass over the same pair.
// Read-only once written.
struct PreparedAffineCigar {
    ChannelPairU8 pair;
    std::int64_t match_score = 0;
    std::int64_t mismatch_score = 0;
    std::int64_t gap_open_score = 0;
    std::int64_t gap_extend_score = 0;
    std::int64_t score = 0;
    AlignmentKind kind = AlignmentKind::local;
    // The caller's width argument; 0: automatic.
    std::int32_t width = 0;
};

}  // namespace profile_traceback

using profile_traceback::PreparedAffineCigar;

// The optimal score that the banded pass checks its band against: given as
// `score`, or computed on demand by `compute` (not called when the engine's
// full pass runs first: that pass finds the same optimum itself).  Neither:
// the optimum is not known and the full pass runs alone.
struct AffineOptimum {
    std::optional<std::int64_t> score;
    std::function<std::int64_t()> compute;
};

// The CIGAR text of the optimal local or global alignment of the pair's
// tokens in cells of `cells` bits (the pair's KernelWidth, or a narrower
// width from affine_cigar_cells).  RuntimeError "unsupported profile
// traceback width" for any other width byte.  The checkpoint (when given)
// is reached within every long pass (and `optimum.compute` reaches its
// own).
template <class Tok>
std::string affine_cigar_of(AlignmentKind kind, const ChannelPair<Tok>& pair, std::int64_t match,
                            std::int64_t mismatch, std::int64_t gap_open,
                            std::int64_t gap_extend, const AffineOptimum& optimum,
                            KernelWidth cells, Checkpoint* checkpoint);

// The narrowest cell width, not wider than the pair's, whose cells hold
// every value and candidate that a pass of the engines computes for an
// m x n pair with these scores (so its text is the pair width's text):
// 16 or 32 bits for gap parts of 0 or less in _varnel, where narrower cells
// mean more lanes; the pair's width otherwise.
KernelWidth affine_cigar_cells(AlignmentKind kind, std::uint64_t m, std::uint64_t n,
                               std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                               std::int64_t gap_extend, KernelWidth pair_width);

// The cells of a pass of `kind` over the pair: a given width (`width` not
// 0) as the pair's, else affine_cigar_cells.
template <class Tok>
KernelWidth affine_pass_cells(AlignmentKind kind, const ChannelPair<Tok>& pair,
                              std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
                              std::int64_t gap_extend, std::int32_t width) {
    if (width != 0) return pair.width;
    return affine_cigar_cells(kind, pair.query.size(), pair.target.size(), match, mismatch,
                              gap_open, gap_extend, pair.width);
}

// The optimal local or global affine score of the pair's tokens, by the
// engines' own recurrence (rolling rows at the pair's cell width); the
// checkpoint (when given) is reached between blocks of rows.
template <class Tok>
std::int64_t affine_optimum(AlignmentKind kind, const ChannelPair<Tok>& pair, std::int64_t match,
                            std::int64_t mismatch, std::int64_t gap_open,
                            std::int64_t gap_extend, Checkpoint* checkpoint);

#define KELVRO_AFFINE_CIGAR_EXTERN(Tok)                                                        \
    extern template std::string affine_cigar_of<Tok>(AlignmentKind, const ChannelPair<Tok>&,   \
                                                     std::int64_t, std::int64_t, std::int64_t, \
                                                     std::int64_t, const AffineOptimum&,       \
                                                     KernelWidth, Checkpoint*);                \
    extern template std::int64_t affine_optimum<Tok>(AlignmentKind, const ChannelPair<Tok>&,   \
                                                     std::int64_t, std::int64_t, std::int64_t, \
                                                     std::int64_t, Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_AFFINE_CIGAR_EXTERN)
#undef KELVRO_AFFINE_CIGAR_EXTERN

// The readers of a prepared record; the record's score is used only when the
// record was written for the same kind of alignment.  The checkpoint is
// reached within every long pass.
std::string local_affine_cigar_prepared(const PreparedAffineCigar& prepared,
                                        Checkpoint& checkpoint);
std::string global_affine_cigar_prepared(const PreparedAffineCigar& prepared,
                                         Checkpoint& checkpoint);

}  // namespace kelvro
