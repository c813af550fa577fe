// The row computers of the matrix engines: one byte query against a run of
// byte targets, by the one-to-many kernels of the metrics; the row groups
// that the engines hand out; and cdist's writer of one group of rows.  They
// touch no Python object and run on worker threads without the interpreter
// lock.

#include "cdist/length_bounds.hpp"
#include "cdist/row_compute.hpp"
#include "cdist/scorer_ids.hpp"

#if defined(KELVRO_VARNEL)

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "cdist/row_values.hpp"
#include "cdist/stream_store.hpp"
#include "metrics/damerau_unrestricted.hpp"
#include "metrics/hamming.hpp"
#include "metrics/indel.hpp"
#include "metrics/jaro_many.hpp"
#include "metrics/levenshtein_many.hpp"
#include "metrics/osa.hpp"

namespace kelvro {

namespace {

// Largest distance that can still reach similarity `cutoff` for size m.
std::int64_t distance_limit(double cutoff, std::uint64_t m) {
    // A cutoff of 1 or more admits identical strings only, and size 0 leaves no room for a
    // difference. Callers check has_cutoff first, so a NaN or non-positive cutoff does not get
    // this far.
    if (cutoff >= 1.0 || m == 0) return 0;
    // The small addend keeps truncation from losing a reachable distance when the product rounds
    // to just under an integer. For cutoff 0.9 and m = 10, 1 - 0.9 gives 0.09999999999999998 and
    // the product 0.9999999999999998, which would truncate to 0 although distance 1 still reaches
    // 0.9.
    return static_cast<std::int64_t>(static_cast<double>(m) * (1.0 - cutoff) + 1e-9);
}

bool has_cutoff(double cutoff) { return cutoff > 0.0; }  // NaN: false

// Mismatches of two equal-length byte strings, counted in 64-byte blocks;
// with a limit (>= 0) the count stops at limit + 1.
std::uint64_t hamming_limited(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t n,
                              std::int64_t limit) {
    std::uint64_t d = 0;
    for (std::uint64_t at = 0; at < n; at += 64) {
        // The last block may be shorter, so no byte past n is counted: n = 200 gives blocks of 64,
        // 64, 64 and 8.
        const std::uint64_t len = n - at < 64 ? n - at : 64;
        d += hamming::count_differences(a + at, b + at, len);
        // The limit is tested after each block, so a result up to the limit is exact and limit + 1
        // means "more than the limit". With limit 3 and 5 mismatches in the first block, the
        // answer is 4 and the rest is not read.
        if (limit >= 0 && d > static_cast<std::uint64_t>(limit))
            return static_cast<std::uint64_t>(limit) + 1;
    }
    return d;
}

}  // namespace

void cdist_distance_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                        const std::uint8_t* const* targets, const std::uint64_t* lengths,
                        std::uint64_t count, std::int64_t* out) {
    switch (as_scorer(scorer)) {
        // The null argument here and in the next case takes the place of the per-target limits
        // that cdist_similarity_row can pass.
        case Scorer::levenshtein:
            levenshtein::levenshtein_many_kernel(query, len_q, targets, lengths, count, nullptr,
                                                 out);
            return;
        case Scorer::damerau_levenshtein:
            osa::osa_many_kernel(query, len_q, targets, lengths, count, nullptr, out);
            return;
        case Scorer::hamming:
            // The target lengths are not consulted: len_q bytes are compared, so each target must
            // be as long as the query.
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = static_cast<std::int64_t>(
                    hamming::count_differences(query, targets[i], len_q));
            return;
        case Scorer::indel:
            indel::indel_many_kernel(query, len_q, targets, lengths, count, out);
            return;
        // Any id not listed above ends here, so the caller must pass a distance id.
        default:  // true_damerau_levenshtein
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = static_cast<std::int64_t>(damerau::true_damerau_levenshtein_bytes(
                    query, len_q, targets[i], lengths[i]));
            return;
    }
}

void cdist_similarity_row(std::int32_t scorer, const std::uint8_t* query, std::uint64_t len_q,
                          const std::uint8_t* const* targets, const std::uint64_t* lengths,
                          std::uint64_t count, double prefix_weight, double prefix_threshold,
                          double cutoff, std::uint64_t longest, double* out,
                          std::uint64_t prefix_cap, TileScratch& s) {
    if (count == 0) return;
    // The scratch keeps its storage between calls. The limits are a separate member, so resizing
    // them later leaves d valid.
    s.distances.resize(count);
    std::int64_t* d = s.distances.data();
    auto max_len = [&](std::uint64_t i) { return len_q > lengths[i] ? len_q : lengths[i]; };
    // Gives each target its own limit, since the size is the longer of the two strings. With
    // cutoff 0.8, a 10-byte query and a 5-byte target, the size is 10 and the limit 2.
    auto limits_for = [&](bool by_query) -> const std::int64_t* {
        s.limits.resize(count);
        for (std::uint64_t i = 0; i < count; ++i)
            s.limits[i] = distance_limit(cutoff, by_query ? len_q : max_len(i));
        return s.limits.data();
    };
    switch (as_scorer(scorer)) {
        case Scorer::levenshtein_normalized:
        case Scorer::damerau_levenshtein_normalized: {
            const bool plain = as_scorer(scorer) == Scorer::levenshtein_normalized;
            // The second kernel gets limits only for queries of 1 to 64 bytes. Otherwise it runs
            // without them, which still meets the cutoff contract, because that contract merely
            // permits inexact values below the cutoff.
            const bool limited =
                has_cutoff(cutoff) && (plain || (len_q >= 1 && len_q <= 64));
            const std::int64_t* limits = limited ? limits_for(false) : nullptr;
            if (plain)
                levenshtein::levenshtein_many_kernel(query, len_q, targets, lengths, count,
                                                     limits, d);
            else
                osa::osa_many_kernel(query, len_q, targets, lengths, count, limits, d);
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = cdist_values::normalized(static_cast<std::uint64_t>(d[i]), max_len(i));
            return;
        }
        case Scorer::hamming_normalized: {
            // A limit of -1 turns the early stop off. With one, the capped count still lands below
            // the cutoff: for 10 bytes and cutoff 0.8 the limit is 2, so a capped 3 becomes 0.7.
            const std::int64_t limit = has_cutoff(cutoff) ? distance_limit(cutoff, len_q) : -1;
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = cdist_values::normalized(hamming_limited(query, targets[i], len_q, limit),
                                                  len_q);
            return;
        }
        case Scorer::jaro:
        case Scorer::jaro_winkler:
            // The driver leaves plain Jaro values in out, and the Winkler step then rewrites them
            // in place, so it has to come second. The cutoff plays no part in either, so every
            // value is computed in full.
            jaro::jaro_many_driver(query, len_q, targets, lengths, count, longest, out);
            if (as_scorer(scorer) == Scorer::jaro_winkler)
                for (std::uint64_t i = 0; i < count; ++i)
                    out[i] = cdist_values::winkler_value(out[i], query, len_q, targets[i],
                                                         lengths[i], prefix_weight,
                                                         prefix_threshold, prefix_cap);
            return;
        case Scorer::indel_normalized:
            // No limits are passed, so the cutoff saves no work here. The size is the sum of both
            // lengths: "abc" against "abd" has distance 2 and size 6, which gives 1 - 2/6.
            indel::indel_many_kernel(query, len_q, targets, lengths, count, d);
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = cdist_values::indel_similarity(static_cast<std::uint64_t>(d[i]),
                                                        len_q + lengths[i]);
            return;
        default:  // true_damerau_levenshtein_normalized
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] = cdist_values::normalized(
                    damerau::true_damerau_levenshtein_bytes(query, len_q, targets[i], lengths[i]),
                    max_len(i));
            return;
    }
}

std::vector<RowGroup> plan_row_groups(std::int32_t scorer, const std::uint64_t* lengths,
                                      std::uint64_t n, std::uint64_t max_rows) {
    std::vector<RowGroup> groups;
    // Each group starts with one row before any check, so the loop advances even if tile_rows
    // allows fewer than one. With max_rows 2, ample tile_rows and n = 5, the groups are {0, 2},
    // {2, 2} and {4, 1}.
    for (std::uint64_t first = 0; first < n;) {
        std::uint64_t longest = lengths[first], count = 1;
        while (first + count < n) {
            // The row count allowed depends on the longest row in the group, so the candidate's
            // length is included before asking tile_rows. Keeping a running maximum means the
            // lengths need not be sorted.
            const std::uint64_t next = std::max(longest, lengths[first + count]);
            if (count + 1 > std::min(max_rows, tile_rows(scorer, next))) break;
            longest = next;
            ++count;
        }
        groups.push_back(RowGroup{first, count});
        first += count;
    }
    return groups;
}

std::vector<std::uint64_t> longest_first(const std::vector<std::uint64_t>& lengths,
                                         std::uint64_t block) {
    // A counting sort per block while the lengths are short enough for a
    // small count table (the common case, and it is stable as a stable
    // sort is); a stable sort otherwise.
    constexpr std::uint64_t kCountedLengths = 1024;
    const std::uint64_t n = lengths.size();
    // For an empty input block stays 0, but the loops below then do not run, so the zero step does
    // no harm.
    if (block == 0) block = n;
    std::vector<std::uint64_t> order(n);
    const std::uint64_t longest = n == 0 ? 0 : *std::max_element(lengths.begin(), lengths.end());
    if (longest < kCountedLengths) {
        // Index longest - len + 1 runs from 1 for the longest length to longest + 1 for length 0,
        // hence longest + 2 entries.
        std::vector<std::uint64_t> start(longest + 2);
        for (std::uint64_t first = 0; first < n; first += block) {
            const std::uint64_t end = std::min(n, first + block);
            std::fill(start.begin(), start.end(), 0);
            // start[longest - len + 1] counts length len; the prefix sums
            // then give each length's first slot, longest first.
            for (std::uint64_t i = first; i < end; ++i) ++start[longest - lengths[i] + 1];
            // Entry 0 receives no counts, so it can hold the block's first slot, which makes all
            // prefix sums absolute positions in order. For lengths {3, 5, 3} the sums begin 0, 1,
            // 1, 3: length 5 starts at slot 0 and length 3 at slot 1, giving order {1, 0, 2}.
            start[0] = first;
            for (std::uint64_t b = 1; b <= longest; ++b) start[b] += start[b - 1];
            // Each placement advances its length's slot, and indices are visited in ascending
            // order, which is what keeps equal lengths in index order.
            for (std::uint64_t i = first; i < end; ++i) order[start[longest - lengths[i]]++] = i;
        }
        return order;
    }
    std::iota(order.begin(), order.end(), std::uint64_t(0));
    for (std::uint64_t first = 0; first < n; first += block) {
        const auto begin = order.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = order.begin() + static_cast<std::ptrdiff_t>(std::min(n, first + block));
        std::stable_sort(begin, end, [&](std::uint64_t a, std::uint64_t b) {
            // The comparison must be strict: equal lengths then compare as equivalent, as
            // stable_sort requires, and keep the order set by iota.
            return lengths[a] > lengths[b];
        });
    }
    return order;
}

namespace {

// One group of rows: the targets block by block (a block is sorted within
// itself), each block's tile computed by tile(targets, out) in index order
// and the rows streamed out as runs.
template <class T, class Tile>
void write_rows(const CdistRowContext& ctx, RowGroup group, T* matrix, TileScratch& scratch,
                Tile&& tile) {
    constexpr std::uint64_t kBlock = kCdistTargetBlock;
    const std::uint64_t nt = ctx.nt;
    // The buffer holds one full block per row and is reused for every block; the stride stays
    // kBlock even when the last block is shorter.
    T* const cells = scratch.block<T>(group.count * kBlock);
    for (std::uint64_t t0 = 0; t0 < nt;) {
        // Ends at the next multiple of kBlock or at nt: 300 targets give positions 0 to 255, then
        // 256 to 299.
        const std::uint64_t end = std::min(nt, (t0 / kBlock + 1) * kBlock);
        const std::uint64_t n = end - t0;
        const ByteRun targets{ctx.target_data + t0, ctx.target_lengths + t0, n};
        // Targets arrive sorted within their block, and block_columns tells the tile which column
        // each one belongs to. The finished row is therefore in index order and can be copied out
        // as one run.
        tile(targets, TileOut<T>{cells, kBlock, ctx.block_columns + t0});
        // Rows are sorted too, so row_order maps each one back to its own matrix row. Only the n
        // filled cells are copied, not the whole stride.
        for (std::uint64_t i = 0; i < group.count; ++i)
            put_cells(ctx.stream, matrix + ctx.row_order[group.first + i] * nt + t0, cells + i * kBlock,
                         n);
        t0 = end;
    }
    // Non-temporal stores are weakly ordered. The fence makes them visible before any later store,
    // such as one announcing that this group is finished.
    _mm_sfence();
}

}  // namespace

void GroupTile::gather(const std::vector<std::uint64_t>& by_length, std::uint64_t first,
                       const bool* wanted, const std::uint8_t* const* data,
                       const std::uint64_t* lengths, const std::uint64_t* index_of) {
    // Columns are handed out in by_length order, while column_ is indexed by position. With first
    // = 2, by_length {3, 0, 2} and all lengths wanted, position 3 gets column 0 and position 2
    // gets column 1. Position 0 is skipped before its entry is written, so column_ says nothing
    // current about positions below first.
    count_ = 0;
    for (const std::uint64_t pos : by_length) {
        if (pos < first) continue;
        const std::uint64_t target = index_of ? index_of[pos] : pos;
        // Marked before the length test, so a target dropped there does not keep a column from an
        // earlier gather.
        column_[pos] = kNoColumn;
        if (!wanted[lengths[target]]) continue;
        data_[count_] = data[target];
        lengths_[count_] = lengths[target];
        column_[pos] = count_++;
    }
}

TileOut<double> GroupTile::cells(std::uint64_t rows) {
    // One spare cell per row follows the count_ scores and holds minus infinity, below any real
    // score. The stride depends on count_, so gather must run first, and the spare cells are
    // rewritten on each call because they move with it. Resizing may also move the storage, which
    // ends the use of a TileOut returned earlier.
    const std::uint64_t stride = count_ + 1;
    cells_.resize(rows * stride);
    for (std::uint64_t i = 0; i < rows; ++i)
        cells_[i * stride + count_] = -std::numeric_limits<double>::infinity();
    return TileOut<double>{cells_.data(), stride};
}

std::vector<std::uint64_t> distinct_lengths(const std::vector<std::uint64_t>& lengths) {
    // One flag for each length from 0 to the cap inclusive; scanning them in order yields sorted,
    // unique lengths without a sort, so {7, 3, 7} gives {3, 7}. The check below keeps a longer
    // length from indexing past the array.
    bool seen[kSimdLengthCap + 1] = {};
    for (const std::uint64_t len : lengths)
        if (len <= kSimdLengthCap) seen[len] = true;
    std::vector<std::uint64_t> out;
    for (std::uint64_t len = 0; len <= kSimdLengthCap; ++len)
        if (seen[len]) out.push_back(len);
    return out;
}

void cdist_compute_rows(const CdistRowContext& ctx, RowGroup group, TileScratch& scratch) {
    // The row arrays already follow the row order, so a group is a contiguous slice of them.
    const ByteRun rows{ctx.row_data + group.first, ctx.row_lengths + group.first, group.count};
    // The output type selects both the matrix pointer and the tile, so only the matching one of
    // i64 and f64 is used. Calls running at the same time need separate scratches, since the cell
    // buffer and the tile's working space live there.
    if (ctx.integer_output)
        write_rows(ctx, group, ctx.i64, scratch,
                   [&](const ByteRun& targets, const TileOut<std::int64_t>& out) {
                       distance_tile(ctx.scorer, rows, targets, out, scratch);
                   });
    else
        write_rows(ctx, group, ctx.f64, scratch,
                   [&](const ByteRun& targets, const TileOut<double>& out) {
                       similarity_tile(ctx.scorer, rows, targets, ctx.params, out, scratch);
                   });
}

}  // namespace kelvro

#endif
