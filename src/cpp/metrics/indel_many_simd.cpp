// One byte query against many byte targets with the bit-parallel LCS step:
// two targets per 128-bit register for queries of up to four words, one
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
    std::vector<std::uint64_t> s;
    levenshtein_simd::run_batch<IndelState>(
        query, m, lengths, n, false,
        [&](std::uint64_t i) {
            return levenshtein_simd::ManyLane{targets[i], lengths[i], false, -1};
        },
        [&](const metrics::ByteMatchTable& table, std::uint64_t i) {
            s.resize(indel_scratch_words(table.blocks()));
            return static_cast<std::int64_t>(
                indel_with_match_table(table, m, targets[i], lengths[i], s.data()));
        },
        out);
}

}  // namespace kelvro::indel

#endif  // KELVRO_VARNEL
