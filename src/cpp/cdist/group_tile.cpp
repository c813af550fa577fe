// Tiles of the matrix engines: a block of query rows against a run of
// targets.  Rows of short queries go through the multi-query kernels of
// group_kernels.hpp in one pass over the targets, in the narrowest lanes
// that hold the longest query; other rows go through the row computers one
// row at a time.  The values are the row computers' to the bit.

#include "cdist/row_compute.hpp"
#include "cdist/scorer_ids.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <vector>

#include "cdist/group_kernels.hpp"
#include "cdist/row_values.hpp"

namespace kelvro {

namespace {

using cdist_lanes::EditDeltaKernel;
using cdist_lanes::EqualPositionsKernel;
using cdist_lanes::JaroKernel;
using cdist_lanes::LcsKernel;
using cdist_lanes::NarrowLanes;
using cdist_lanes::QueryGroup;

// Whether the scorer has a multi-query kernel.
bool has_group_kernel(std::int32_t scorer) {
    return is_scorer(scorer) && as_scorer(scorer) <= Scorer::indel_normalized;
}

constexpr std::uint64_t kLongestGrouped = 64;

// The raw results of a run of targets: lane i of result r of target k.
template <class L>
struct RawResults {
    const typename L::Lane* lanes;
    int results;
    std::uint64_t first;  // the chunk's first target
    typename L::Signed at(std::uint64_t k, int r, int i) const {
        return static_cast<typename L::Signed>(
            lanes[(k * static_cast<std::uint64_t>(results) + r) * L::kLanes + i]);
    }
};

// Runs the targets through Kernel in chunks and hands each chunk's raw
// results to finish(raw, first target, count).
template <class L, class Kernel, int Chains, class Finish>
void run_group(const QueryGroup<L>& group, const ByteRun& targets, Finish&& finish) {
    constexpr std::uint64_t kChunk = 64;
    const Kernel kernel{group};
    alignas(16) typename L::Lane raw[kChunk * Kernel::kResults * L::kLanes];
    for (std::uint64_t first = 0; first < targets.count; first += kChunk) {
        const std::uint64_t n = std::min(kChunk, targets.count - first);
        cdist_lanes::run_targets<Chains>(kernel, targets.data + first, targets.lengths + first, n,
                                         raw);
        finish(RawResults<L>{raw, Kernel::kResults, first}, first, n);
    }
}

// Calls value(raw, i, k, len_q, len_t) for every cell (k: the target's
// place in its chunk; the JW boost finds it at target index raw.first + k)
// and stores it.
template <class L, class Kernel, int Chains, class Out, class Value>
void fill_tile(const ByteRun& rows, const ByteRun& targets, const TileOut<Out>& out,
               Value&& value) {
    const QueryGroup<L> group(rows.data, rows.lengths, static_cast<int>(rows.count));
    run_group<L, Kernel, Chains>(
        group, targets, [&](const RawResults<L>& raw, std::uint64_t first, std::uint64_t n) {
            const std::uint64_t* lengths = targets.lengths + first;
            for (std::uint64_t i = 0; i < rows.count; ++i) {
                Out* cells = out.cells + i * out.stride;
                const std::uint64_t len_q = rows.lengths[i];
                const int lane = static_cast<int>(i);
                if (out.columns) {
                    const std::uint64_t* columns = out.columns + first;
                    for (std::uint64_t k = 0; k < n; ++k)
                        cells[columns[k]] = value(raw, lane, k, len_q, lengths[k]);
                } else {
                    for (std::uint64_t k = 0; k < n; ++k)
                        cells[first + k] = value(raw, lane, k, len_q, lengths[k]);
                }
            }
        });
}

// When the worker has a checkpoint, the row road cuts a row into pieces of
// about a millisecond, and reaches the checkpoint after each: so many cells
// (query length times target length) for the pair-by-pair scorers (a pair
// of 256-byte strings is one piece), a few hundred times more for the
// bit-parallel ones, whose pieces then keep whole blocks of targets.
std::uint64_t piece_cells(std::int32_t scorer) {
    const bool pair_by_pair = as_scorer(scorer) == Scorer::true_damerau_levenshtein ||
                              as_scorer(scorer) == Scorer::true_damerau_levenshtein_normalized;
    return std::uint64_t(1) << (pair_by_pair ? 16 : 24);
}

// The row computers' road for rows the kernels do not take:
// row(i, first, count, cells) fills targets first .. first + count - 1 of
// row i in order.
template <class Out, class Row>
void rows_one_by_one(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                     const TileOut<Out>& out, TileScratch& scratch, Row&& row) {
    Checkpoint* const checkpoint = scratch.checkpoint;
    const std::uint64_t piece = piece_cells(scorer);
    for (std::uint64_t i = 0; i < rows.count; ++i) {
        Out* const cells = out.cells + i * out.stride;
        const std::uint64_t len_q = std::max<std::uint64_t>(rows.lengths[i], 1);
        for (std::uint64_t first = 0; first < targets.count;) {
            std::uint64_t count = targets.count - first, work = 0;
            if (checkpoint)
                for (count = 0; first + count < targets.count && (count == 0 || work < piece);
                     ++count)
                    work += len_q * std::max<std::uint64_t>(targets.lengths[first + count], 1);
            if (!out.columns) {
                row(i, first, count, cells + first);
            } else {
                Out* const in_order = scratch.row<Out>(count);
                row(i, first, count, in_order);
                const std::uint64_t* const columns = out.columns + first;
                for (std::uint64_t k = 0; k < count; ++k) cells[columns[k]] = in_order[k];
            }
            if (checkpoint) checkpoint->reached(Checkpoint::kLongPiece);
            first += count;
        }
    }
}

template <class L>
void distance_group(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                    const TileOut<std::int64_t>& out) {
    using Raw = RawResults<L>;
    auto edit = [](const Raw& raw, int i, std::uint64_t k, std::uint64_t, std::uint64_t len_t) {
        return static_cast<std::int64_t>(len_t) + raw.at(k, 0, i);
    };
    switch (as_scorer(scorer)) {
        case Scorer::levenshtein:
            return fill_tile<L, EditDeltaKernel<L, false>, 2>(rows, targets, out, edit);
        case Scorer::damerau_levenshtein:
            return fill_tile<L, EditDeltaKernel<L, true>, 2>(rows, targets, out, edit);
        case Scorer::hamming:
            return fill_tile<L, EqualPositionsKernel<L>, 4>(
                rows, targets, out,
                [](const Raw& raw, int i, std::uint64_t k, std::uint64_t len_q, std::uint64_t) {
                    return static_cast<std::int64_t>(len_q) - raw.at(k, 0, i);
                });
        default:  // indel
            return fill_tile<L, LcsKernel<L>, 4>(
                rows, targets, out,
                [](const Raw& raw, int i, std::uint64_t k, std::uint64_t len_q,
                   std::uint64_t len_t) {
                    return static_cast<std::int64_t>(len_q + len_t) - 2 * raw.at(k, 0, i);
                });
    }
}

template <class L>
void similarity_group(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                      const SimilarityParams& p, const TileOut<double>& out) {
    using Raw = RawResults<L>;
    using namespace cdist_values;
    auto edit = [](const Raw& raw, int i, std::uint64_t k, std::uint64_t len_q,
                   std::uint64_t len_t) {
        return max_length_similarity(static_cast<std::uint64_t>(len_t + raw.at(k, 0, i)), len_q,
                                     len_t);
    };
    switch (as_scorer(scorer)) {
        case Scorer::levenshtein_normalized:
            return fill_tile<L, EditDeltaKernel<L, false>, 2>(rows, targets, out, edit);
        case Scorer::damerau_levenshtein_normalized:
            return fill_tile<L, EditDeltaKernel<L, true>, 2>(rows, targets, out, edit);
        case Scorer::hamming_normalized:
            return fill_tile<L, EqualPositionsKernel<L>, 4>(
                rows, targets, out,
                [](const Raw& raw, int i, std::uint64_t k, std::uint64_t len_q, std::uint64_t) {
                    return normalized(len_q - static_cast<std::uint64_t>(raw.at(k, 0, i)),
                                      len_q);
                });
        case Scorer::jaro:
        case Scorer::jaro_winkler:
            return fill_tile<L, JaroKernel<L>, 2>(
                rows, targets, out,
                [&](const Raw& raw, int i, std::uint64_t k, std::uint64_t len_q,
                    std::uint64_t len_t) {
                    const double j =
                        jaro_value(static_cast<std::uint64_t>(raw.at(k, 0, i)),
                                   static_cast<std::uint64_t>(raw.at(k, 1, i)), len_q, len_t);
                    if (as_scorer(scorer) == Scorer::jaro) return j;
                    return winkler_value(j, rows.data[i], len_q, targets.data[raw.first + k], len_t,
                                         p.prefix_weight, p.prefix_threshold, p.prefix_cap);
                });
        default:  // indel_normalized
            return fill_tile<L, LcsKernel<L>, 4>(
                rows, targets, out,
                [](const Raw& raw, int i, std::uint64_t k, std::uint64_t len_q,
                   std::uint64_t len_t) {
                    return indel_similarity(len_q + len_t - 2 * static_cast<std::uint64_t>(
                                                                    raw.at(k, 0, i)),
                                            len_q + len_t);
                });
    }
}

std::uint64_t longest_of(const ByteRun& run) {
    std::uint64_t longest = 0;
    for (std::uint64_t i = 0; i < run.count; ++i) longest = std::max(longest, run.lengths[i]);
    return longest;
}

// Calls body(NarrowLanes<T>{}) with the narrowest lanes that hold `longest`.
template <class Body>
void with_lanes(std::uint64_t longest, Body&& body) {
    if (longest <= 8) return body(NarrowLanes<std::uint8_t>{});
    if (longest <= 16) return body(NarrowLanes<std::uint16_t>{});
    if (longest <= 32) return body(NarrowLanes<std::uint32_t>{});
    return body(NarrowLanes<std::uint64_t>{});
}

}  // namespace

std::uint64_t tile_rows(std::int32_t scorer, std::uint64_t longest_query) {
    if (!has_group_kernel(scorer) || longest_query > kLongestGrouped) return 1;
    if (longest_query <= 8) return 16;
    if (longest_query <= 16) return 8;
    if (longest_query <= 32) return 4;
    return 2;
}

namespace {

// Whether a block of `count` rows whose longest query has this length goes
// through a multi-query kernel.
bool grouped(std::int32_t scorer, std::uint64_t count, std::uint64_t longest) {
    return has_group_kernel(scorer) && longest <= kLongestGrouped &&
           count <= tile_rows(scorer, longest);
}

}  // namespace

void distance_tile(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                   const TileOut<std::int64_t>& out, TileScratch& scratch) {
    if (rows.count == 0 || targets.count == 0) return;
    const std::uint64_t longest = longest_of(rows);
    if (!grouped(scorer, rows.count, longest)) {
        rows_one_by_one(scorer, rows, targets, out, scratch,
                        [&](std::uint64_t i, std::uint64_t first, std::uint64_t count,
                            std::int64_t* cells) {
                            cdist_distance_row(scorer, rows.data[i], rows.lengths[i],
                                               targets.data + first, targets.lengths + first,
                                               count, cells);
                        });
        return;
    }
    with_lanes(longest, [&](auto lanes) {
        distance_group<decltype(lanes)>(scorer, rows, targets, out);
    });
    if (scratch.checkpoint) scratch.checkpoint->reached(rows.count * targets.count);
}

void similarity_tile(std::int32_t scorer, const ByteRun& rows, const ByteRun& targets,
                     const SimilarityParams& p, const TileOut<double>& out,
                     TileScratch& scratch) {
    if (rows.count == 0 || targets.count == 0) return;
    const std::uint64_t longest = longest_of(rows);
    const std::uint64_t longest_target = longest_of(targets);
    const bool jaro =
        as_scorer(scorer) == Scorer::jaro || as_scorer(scorer) == Scorer::jaro_winkler;
    if (!grouped(scorer, rows.count, longest) ||
        (jaro && longest_target > cdist_lanes::kJaroLongestTarget)) {
        // Every piece of a row takes the Jaro kernel that the whole row
        // would: the longest target of the run goes with each.
        rows_one_by_one(scorer, rows, targets, out, scratch,
                        [&](std::uint64_t i, std::uint64_t first, std::uint64_t count,
                            double* cells) {
                            cdist_similarity_row(scorer, rows.data[i], rows.lengths[i],
                                                 targets.data + first, targets.lengths + first,
                                                 count, p.prefix_weight, p.prefix_threshold,
                                                 p.cutoff, longest_target, cells, p.prefix_cap,
                                                 scratch);
                        });
        return;
    }
    with_lanes(longest, [&](auto lanes) {
        similarity_group<decltype(lanes)>(scorer, rows, targets, p, out);
    });
    if (scratch.checkpoint) scratch.checkpoint->reached(rows.count * targets.count);
}

}  // namespace kelvro

#endif
