// One byte query against many byte targets with the bit-parallel LCS step:
// two targets per 128-bit register for queries of up to eight words, one
// target at a time beyond; the query's table is built once per call.
// _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <vector>

#include "metrics/indel.hpp"
#include "metrics/lane_runner.hpp"

namespace kelvro::indel {

void indel_many_kernel(const std::uint8_t* query, std::uint64_t m,
                       const std::uint8_t* const* targets, const std::uint64_t* lengths,
                       std::uint64_t n, std::int64_t* out) {
    if (n == 0) return;
    if (m == 0) {
        for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(lengths[i]);
        return;
    }
    const metrics::ByteMatchTable table(query, m);
    const levenshtein_simd::ManyQuery q{table.words(), levenshtein_simd::query_shape(m)};
    auto lane_of = [&](std::uint64_t i) {
        return levenshtein_simd::ManyLane{targets[i], lengths[i], false, -1};
    };
    // Two lanes per register repay the lanes' carries, a few vector
    // operations more than the scalar carry chain, up to eight words;
    // beyond, the state no longer fits the vector registers.
    using levenshtein_simd::run_lanes;
    switch (q.shape.blocks) {
        case 1: return run_lanes<IndelState, 1>(q, lengths, n, false, lane_of, out);
        case 2: return run_lanes<IndelState, 2>(q, lengths, n, false, lane_of, out);
        case 3: return run_lanes<IndelState, 3>(q, lengths, n, false, lane_of, out);
        case 4: return run_lanes<IndelState, 4>(q, lengths, n, false, lane_of, out);
        case 5: return run_lanes<IndelState, 5>(q, lengths, n, false, lane_of, out);
        case 6: return run_lanes<IndelState, 6>(q, lengths, n, false, lane_of, out);
        case 7: return run_lanes<IndelState, 7>(q, lengths, n, false, lane_of, out);
        case 8: return run_lanes<IndelState, 8>(q, lengths, n, false, lane_of, out);
        default: break;
    }
    std::vector<std::uint64_t> s(static_cast<std::size_t>(q.shape.blocks));
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int64_t>(
            indel_with_match_table(table, m, targets[i], lengths[i], s.data()));
}

}  // namespace kelvro::indel

#endif  // KELVRO_VARNEL
