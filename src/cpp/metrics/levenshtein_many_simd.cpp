// One byte query against many byte targets: two targets per 128-bit
// register (one per 64-bit lane) for queries of up to 256 bytes, one target
// at a time beyond; the query's table is built once per call.  _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <vector>

#include "metrics/lane_runner.hpp"
#include "metrics/levenshtein_kernels.hpp"
#include "metrics/levenshtein_many.hpp"

namespace kelvro::levenshtein {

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
    std::vector<std::uint64_t> state;
    levenshtein_simd::run_batch<levenshtein_simd::BlockState>(
        query, m, lengths, n, cutoffs != nullptr,
        [&](std::uint64_t i) {
            const std::int64_t c = cutoffs ? effective_cutoff(cutoffs[i], m, lengths[i]) : -1;
            return levenshtein_simd::ManyLane{targets[i], lengths[i], c >= 0, c};
        },
        [&](const metrics::ByteMatchTable& table, std::uint64_t i) {
            state.resize(2 * table.blocks());
            return static_cast<std::int64_t>(distance_with_table(table, m, targets[i], lengths[i],
                                                                 cutoffs ? cutoffs[i] : -1,
                                                                 state.data(), checkpoint));
        },
        out);
}

}  // namespace kelvro::levenshtein

#endif  // KELVRO_VARNEL
