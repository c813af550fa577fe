// One byte query against many byte targets with the OSA bit-parallel step:
// two targets per 128-bit register for queries of up to four words, one
// target at a time beyond; the query's table is built once per call.
// _varnel only.

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <vector>

#include "metrics/lane_runner.hpp"
#include "metrics/osa.hpp"
#include "metrics/osa_kernels.hpp"

namespace kelvro::osa {

namespace {

// min(d, cutoff + 1) for a non-empty query and target, d otherwise.
std::int64_t clamp_to_cutoff(std::uint64_t d, std::uint64_t m, std::uint64_t n,
                             const std::int64_t* cutoff) {
    const std::int64_t v = static_cast<std::int64_t>(d);
    return cutoff && m != 0 && n != 0 && *cutoff < v ? *cutoff + 1 : v;
}

}  // namespace

void osa_many_kernel(const std::uint8_t* query, std::uint64_t m,
                     const std::uint8_t* const* targets, const std::uint64_t* lengths,
                     std::uint64_t n, const std::int64_t* cutoffs, std::int64_t* out) {
    if (n == 0) return;
    if (m == 0) {
        for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(lengths[i]);
        return;
    }
    std::vector<std::uint64_t> state;
    auto one = [&](const metrics::ByteMatchTable& table, std::uint64_t i) {
        state.resize(3 * table.blocks());
        return clamp_to_cutoff(osa_with_match_table(table, m, targets[i], lengths[i],
                                                    state.data()),
                               m, lengths[i], cutoffs ? cutoffs + i : nullptr);
    };
    auto lane = [&](std::uint64_t i) {
        levenshtein_simd::ManyLane l{targets[i], lengths[i], false, -1};
        if (cutoffs) {
            // A cut-off of max(m, n) or more can never be exceeded.
            const std::uint64_t longest = std::max(m, lengths[i]);
            const std::int64_t c = cutoffs[i];
            if (c < 0 || static_cast<std::uint64_t>(c) < longest) {
                l.cut = true;
                l.cutoff = c;
            }
        }
        return l;
    };
    levenshtein_simd::run_batch<OsaState>(query, m, lengths, n, cutoffs != nullptr, lane, one,
                                          out);
}

}  // namespace kelvro::osa

#endif  // KELVRO_VARNEL
