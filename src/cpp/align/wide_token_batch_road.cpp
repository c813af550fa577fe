// The wide-token batch road: the batch tokenised by its class, the score
// bound and `width=` checked, and every target scored against one profile;
// local batches climb through saturating narrow lanes first, and go on at
// the next width only for the targets that saturate.
#include "align/wide_token_batch_road.hpp"

#if defined(KELVRO_VARNEL)

#include <limits>

#include "core/errors.hpp"
#include "core/kernel_width.hpp"
#include "core/wide_token_batch.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

template <class Tok>
std::vector<std::int64_t> wide_token_batch_scores(const ChannelBatch<Tok>& batch, WideJob job,
                                                  const WideScores& s, std::uint32_t width,
                                                  Checkpoint& checkpoint) {
    if (batch.score_bound > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        raise_overflow_error(kBoundOverflowMessage);
    // A request beyond the signed range is no valid width either.
    constexpr auto kMaxRequest =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const std::int32_t request = width > kMaxRequest ? -1 : static_cast<std::int32_t>(width);
    const KernelWidth lanes = resolve_width(width_for_bound(batch.score_bound), request);
    // Local scores are mostly far below the bound: saturating narrow lanes
    // first, and only the targets that saturate go on at the next width.
    const bool local = job == WideJob::local_linear || job == WideJob::local_affine;
    const KernelWidth start =
        local ? local_saturating_start(lanes, request, s.match, s.mismatch, s.gap_open,
                                       s.gap_extend, batch.query.size())
              : 0;
    return visit_kernel_width(lanes, [&](auto lane, auto) {
        using Lane = decltype(lane);
        return start != 0 ? farrar_wide_local_batch_scores_saturating_first<Lane>(
                                batch, job, s, start, checkpoint)
                          : farrar_wide_batch_scores<Lane>(batch, job, s, checkpoint);
    }, UnsupportedWidth{wide_width_message(job)});
}

#define KELVRO_WIDE_BATCH_INSTANCE(Tok)                                                        \
    template std::vector<std::int64_t> wide_token_batch_scores<Tok>(                          \
        const ChannelBatch<Tok>&, WideJob, const WideScores&, std::uint32_t, Checkpoint&);
KELVRO_WIDE_BATCH_INSTANCE(std::uint16_t)
KELVRO_WIDE_BATCH_INSTANCE(std::uint32_t)
KELVRO_WIDE_BATCH_INSTANCE(std::uint64_t)
#undef KELVRO_WIDE_BATCH_INSTANCE

std::vector<std::int64_t> wide_token_batch_scores(int batch_class, PyObject* query,
                                                  BufferProbe& query_probe,
                                                  PyObject* const* items, std::size_t count,
                                                  WideJob job, const WideScores& s,
                                                  std::uint32_t width, Checkpoint& checkpoint) {
    const bool text = PyUnicode_Check(query);
    const std::int64_t a = s.match, b = s.mismatch, o = s.gap_open, e = s.gap_extend;
    auto scored = [&](const auto& batch) {
        return wide_token_batch_scores(batch, job, s, width, checkpoint);
    };
    auto arrays = [&](auto token) {
        return scored(tokenise_ndarray_batch<decltype(token)>(query_probe, items, count, a, b, o, e));
    };
    switch (batch_class) {
        case 1:
            return text ? scored(wide_tokenise_batch(query, items, count, a, b, o, e))
                        : arrays(std::uint16_t{});
        case 2:
            return text ? scored(tokenise_str_batch_u32(query, items, count, a, b, o, e))
                        : arrays(std::uint32_t{});
        case 3: return arrays(std::uint64_t{});
        default: raise_runtime_error("unsupported wide-token batch class");
    }
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
