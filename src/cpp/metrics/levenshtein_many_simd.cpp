// One byte query against many byte targets: two targets per 128-bit
// register (one per 64-bit lane) for queries of up to 256 bytes, one target
// at a time beyond; the query's table is built once per call.  _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <vector>

#include "metrics/lane_runner.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/levenshtein_many.hpp"

namespace kelvro::levenshtein {

namespace {

// Every target on the lanes (or alone, beyond four words), over the
// query's built table; cutoff(i) gives target i's cut-off (-1: none).
template <class Cutoff>
void run_on_table(const metrics::ByteMatchTable& table, std::uint64_t m,
                  const std::uint8_t* const* targets, const std::uint64_t* lengths,
                  std::uint64_t n, bool cut, Cutoff&& cutoff, std::int64_t* out,
                  Checkpoint* checkpoint) {
    std::vector<std::uint64_t> state;
    levenshtein_simd::run_batch<levenshtein_simd::BlockState>(
        table, m, lengths, n, cut,
        [&](std::uint64_t i) {
            const std::int64_t c = effective_cutoff(cutoff(i), m, lengths[i]);
            return levenshtein_simd::ManyLane{targets[i], lengths[i], c >= 0, c};
        },
        [&](const metrics::ByteMatchTable& t, std::uint64_t i) {
            state.resize(2 * t.blocks());
            return static_cast<std::int64_t>(distance_with_table(
                t, m, targets[i], lengths[i], cutoff(i), state.data(), checkpoint));
        },
        out);
}

// Whether t[0..n) starts or ends with the same two symbols as q[0..m) (the
// same one, where either has only one); m, n >= 1.
inline bool shares_an_end(const std::uint8_t* q, std::uint64_t m, const std::uint8_t* t,
                          std::uint64_t n) {
    const bool one = m < 2 || n < 2;
    return (q[0] == t[0] && (one || q[1] == t[1])) ||
           (q[m - 1] == t[n - 1] && (one || q[m - 2] == t[n - 2]));
}

}  // namespace

void levenshtein_many_kernel(const std::uint8_t* query, std::uint64_t m,
                             const std::uint8_t* const* targets, const std::uint64_t* lengths,
                             std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out,
                             Checkpoint* checkpoint) {
    if (n == 0) return;
    if (m == 0) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int64_t c = cutoffs ? effective_cutoff(cutoffs[i], 0, lengths[i]) : -1;
            out[i] = c >= 0 ? c + 1 : static_cast<std::int64_t>(lengths[i]);
        }
        return;
    }
    const metrics::ByteMatchTable table(query, m);
    run_on_table(
        table, m, targets, lengths, n, cutoffs != nullptr,
        [cutoffs](std::uint64_t i) { return cutoffs ? cutoffs[i] : std::int64_t(-1); }, out,
        checkpoint);
}

void levenshtein_many_settling(ManyCall& call, const std::uint8_t* query, std::uint64_t m,
                               const std::uint8_t* const* targets,
                               const std::uint64_t* lengths, std::uint64_t n,
                               std::int64_t cutoff, std::int64_t* out,
                               Checkpoint* checkpoint) {
    Deferred<metrics::ByteMatchTable>& table = call.table;
    auto built = [&]() -> const metrics::ByteMatchTable& {
        if (!table) table.emplace(query, m);
        return *table;
    };
    auto none = [](std::uint64_t) { return std::int64_t(-1); };
    if (cutoff < 0) return run_on_table(built(), m, targets, lengths, n, false, none, out, checkpoint);
    // The targets the pair function settles first, a short query's small
    // band reading the query's table from a bound of kTableBandFrom, its
    // padded bytes below; the rest, gathered, on the lanes.
    std::vector<std::uint64_t> rest;
    auto settle = [&](const auto& rows) {
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t d;
            if (settled_distance(query, m, targets[i], lengths[i],
                                 static_cast<std::uint64_t>(cutoff), d, checkpoint, rows))
                out[i] = static_cast<std::int64_t>(d);
            else
                rest.push_back(i);
        }
    };
    if (m > kBandTableQuery) {
        settle(NoTable{});
    } else if (static_cast<std::uint64_t>(cutoff) >= kTableBandFrom) {
        // A target that shares no end with a query of up to two words (no
        // two symbols, where both have two) is most likely far from it:
        // the lanes, two targets a register and stopping at the cut-off,
        // cost less there than a small band as wide as the cut-off, so only
        // the bounds from the lengths settle it.  One symbol in common is
        // no sign: an unrelated target over a small alphabet shares it
        // often, and then runs a long band.
        const auto k = static_cast<std::uint64_t>(cutoff);
        if (!call.rows) call.rows.emplace(query, m);
        const std::uint64_t* words = call.rows->words();
        const std::uint64_t stride = call.rows->stride();
        auto rows = [words, stride](std::uint8_t c) { return words + c * stride; };
        const PaddedRows<decltype(rows)> table_rows{rows};
        const bool lanes_first = block_count(m) <= 2;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* t = targets[i];
            const std::uint64_t n_i = lengths[i];
            std::uint64_t d;
            if (n_i == 0) {
                out[i] = static_cast<std::int64_t>(m);
            } else if ((m > n_i ? m - n_i : n_i - m) > k) {
                out[i] = cutoff + 1;
            } else if (lanes_first && !shares_an_end(query, m, t, n_i)) {
                rest.push_back(i);
            } else if (settled_distance(query, m, t, n_i, k, d, checkpoint, table_rows)) {
                out[i] = static_cast<std::int64_t>(d);
            } else {
                rest.push_back(i);
            }
        }
    } else {
        // The query's bytes, padded: the band loads them as they are.
        if (call.padded.empty()) {
            call.padded.assign(m + 2 * kUnitPad, 0);
            std::copy(query, query + m, call.padded.begin() + kUnitPad);
        }
        settle(PaddedUnits<std::uint8_t>{call.padded.data() + kUnitPad});
    }
    if (rest.empty()) return;
    // Beyond the lanes, the band table: a target whose band stops early
    // builds few of its words.
    if (m > kBandTableQuery) {
        if (!call.band) call.band.emplace(query, m, block_count(m));
        BandTable& band = *call.band;
        std::vector<std::uint64_t> state(2 * block_count(m));
        for (const std::uint64_t i : rest)
            out[i] = static_cast<std::int64_t>(blocks_distance(
                band, [&band](std::uint64_t b) { band.enter(b); }, m, block_count(m),
                targets[i], lengths[i], effective_cutoff(cutoff, m, lengths[i]), state.data(),
                checkpoint));
        return;
    }
    const std::size_t r = rest.size();
    std::vector<const std::uint8_t*> rest_targets(r);
    std::vector<std::uint64_t> rest_lengths(r);
    std::vector<std::int64_t> rest_out(r);
    for (std::size_t j = 0; j < r; ++j) {
        rest_targets[j] = targets[rest[j]];
        rest_lengths[j] = lengths[rest[j]];
    }
    run_on_table(
        built(), m, rest_targets.data(), rest_lengths.data(), r, true,
        [cutoff](std::uint64_t) { return cutoff; }, rest_out.data(), checkpoint);
    for (std::size_t j = 0; j < r; ++j) out[rest[j]] = rest_out[j];
}

}  // namespace kelvro::levenshtein

#endif  // KELVRO_VARNEL
