// The wide-token batch road: the batch tokenised by its class, the score
// bound and `width=` checked, and every target scored against one profile;
// local batches whose scores fit 8 bits run saturating 8-bit lanes first and
// score again at the bound's width only the targets that reach 127.
#include "align/wide_token_batch_road.hpp"

#if defined(KELVRO_VARNEL)

#include <limits>

#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "core/wide_token_batch.hpp"
#include "farrar/farrar_kernels.hpp"

namespace kelvro {

namespace {

constexpr std::int64_t kSaturated = std::numeric_limits<std::int8_t>::max();

// Whether a local batch tries saturating 8-bit lanes first: the bound needs
// wider lanes, no width was requested, the scores fit 8 bits and the gaps
// are 0 or below (affine: open <= extend <= 0).
bool try_saturating_lanes(WideJob job, const WideScores& s, KernelWidth lanes,
                          std::int32_t request) {
    auto fits = [](std::int64_t v) { return v >= -128 && v <= kSaturated; };
    const bool gaps = job == WideJob::local_linear ||
                      (job == WideJob::local_affine && s.gap_open <= s.gap_extend);
    return gaps && lanes > 8 && request == 0 && s.gap_extend <= 0 && fits(s.match) &&
           fits(s.mismatch) && fits(s.gap_open) && fits(s.gap_extend);
}

template <class Tok>
std::vector<std::int64_t> score_batch(const ChannelBatch<Tok>& batch, WideJob job,
                                      const WideScores& s, std::uint32_t width) {
    if (batch.score_bound > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        raise_overflow_error(kBoundOverflowMessage);
    // A request beyond the signed range is no valid width either.
    constexpr auto kMaxRequest =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const std::int32_t request = width > kMaxRequest ? -1 : static_cast<std::int32_t>(width);
    const KernelWidth lanes = resolve_width(width_for_bound(batch.score_bound), request);
    auto at_lanes = [&](const ChannelBatch<Tok>& b) {
        return visit_kernel_width(lanes, [&](auto lane, auto) {
            return farrar_wide_batch_scores<decltype(lane)>(b, job, s);
        }, UnsupportedWidth{wide_width_message(job)});
    };
    if (!try_saturating_lanes(job, s, lanes, request)) return at_lanes(batch);
    // Local scores are mostly far below the bound: 8-bit lanes first, and
    // only the targets that reach 127 again at the bound's width.
    std::vector<std::int64_t> scores = farrar_wide_local_batch_scores_saturating(batch, job, s);
    ChannelBatch<Tok> again;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] < kSaturated) continue;
        which.push_back(i);
        again.targets.push_back(batch.targets[i]);
    }
    if (which.empty()) return scores;
    again.query = batch.query;
    const std::vector<std::int64_t> exact = at_lanes(again);
    for (std::size_t k = 0; k < which.size(); ++k) scores[which[k]] = exact[k];
    return scores;
}

}  // namespace

std::vector<std::int64_t> wide_token_batch_scores(int batch_class, PyObject* query,
                                                  BufferProbe& query_probe,
                                                  PyObject* const* items, std::size_t count,
                                                  WideJob job, const WideScores& s,
                                                  std::uint32_t width) {
    const bool text = PyUnicode_Check(query);
    const std::int64_t a = s.match, b = s.mismatch, o = s.gap_open, e = s.gap_extend;
    switch (batch_class) {
        case 1:
            return text ? score_batch(wide_tokenise_batch(query, items, count, a, b, o, e), job, s,
                                      width)
                        : score_batch(tokenise_ndarray_batch<std::uint16_t>(query_probe, items, count, a, b, o, e),
                                      job, s, width);
        case 2:
            return text ? score_batch(tokenise_str_batch_u32(query, items, count, a, b, o, e), job,
                                      s, width)
                        : score_batch(tokenise_ndarray_batch<std::uint32_t>(query_probe, items, count, a, b, o, e),
                                      job, s, width);
        case 3:
            return score_batch(tokenise_ndarray_batch<std::uint64_t>(query_probe, items, count, a, b, o, e), job, s,
                               width);
        default: raise_runtime_error("unsupported wide-token batch class");
    }
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
