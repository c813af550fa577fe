// The wide-token roads of the pair scores: which arguments belong to one
// (same-dtype arrays of 2-, 4- or 8-byte elements; str pairs beyond the 8-bit
// channel), their conversion, and the striped kernel of the job at the lane
// width the bound (or `width=`) needs, local scores through saturating 8-bit
// lanes first.
#include "align/wide_token_roads.hpp"

#if defined(KELVRO_VARNEL)

#include <limits>

#include "align/wide_token_farrar.hpp"
#include "core/byte_view.hpp"
#include "core/kernel_width.hpp"
#include "core/wide_token_pair.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

using Job = WideJob;
using Scores = WideScores;

// The array road of one token width: tokens copied out, views released,
// then scored.
template <class Tok>
std::int64_t score_arrays(ChannelPair<Tok> (*tokenise)(const BufferProbe&, const BufferProbe&,
                                                       std::int64_t, std::int64_t, std::int64_t,
                                                       std::int64_t, std::int32_t),
                          BufferProbe& qp, BufferProbe& tp, Job job, const Scores& s,
                          std::int32_t width, Checkpoint* checkpoint) {
    const ChannelPair<Tok> pair =
        tokenise(qp, tp, s.match, s.mismatch, s.gap_open, s.gap_extend, width);
    tp.release();
    qp.release();
    return wide_pair_score(pair, job, s, width, checkpoint);
}

std::optional<std::int64_t> score_wide(PyObject* query, PyObject* target, Job job,
                                       const Scores& s, std::uint32_t width,
                                       Checkpoint* checkpoint) {
    // A request beyond the signed range is no valid width either.
    constexpr auto kMaxRequest =
        static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const std::int32_t w = width > kMaxRequest ? -1 : static_cast<std::int32_t>(width);
    {
        BufferProbe qp = probe_buffer(query);
        BufferProbe tp = probe_buffer(target);
        if (qp.held() && tp.held() && qp.dtype() == tp.dtype()) {
            switch (dtype_element_size(qp.dtype())) {
                case 8:
                    return score_arrays(tokenise_ndarray_pair_u64, qp, tp, job, s, w, checkpoint);
                case 4:
                    return score_arrays(tokenise_ndarray_pair_u32, qp, tp, job, s, w, checkpoint);
                case 2:
                    return score_arrays(tokenise_ndarray_pair_u16, qp, tp, job, s, w, checkpoint);
                default: break;  // one-byte elements take the channel road
            }
        }
    }
    if (PyUnicode_Check(query) && PyUnicode_Check(target) &&
        !(PyUnicode_KIND(query) == PyUnicode_1BYTE_KIND &&
          PyUnicode_KIND(target) == PyUnicode_1BYTE_KIND) &&
        !fits_alphabet_pair(query, target, 256)) {
        if (fits_u16_alphabet_pair(query, target))
            return wide_pair_score(wide_tokenise_pair(query, target, s.match, s.mismatch,
                                                      s.gap_open, s.gap_extend, w),
                                   job, s, w, checkpoint);
        return wide_pair_score(tokenise_str_pair_u32(query, target, s.match, s.mismatch,
                                                     s.gap_open, s.gap_extend, w),
                               job, s, w, checkpoint);
    }
    return std::nullopt;
}

}  // namespace

// The lane width: the one the score bound needs, or the wider one that
// `width=` requests (the converter has already refused narrower requests).
// Lanes as wide as the tokens would wrap on long inputs (16-bit lanes from
// a bound of 32,768 on) and waste lanes on short ones.  Local scores with
// no width given climb through saturating narrow lanes first.
template <class Tok>
std::int64_t wide_pair_score(const ChannelPair<Tok>& pair, WideJob job, const WideScores& s,
                             std::int32_t width, Checkpoint* checkpoint) {
    const KernelWidth lanes = resolve_width(width_for_bound(pair.score_bound), width);
    const bool local = job == Job::local_linear || job == Job::local_affine;
    const KernelWidth start =
        local ? local_saturating_start(lanes, width, s.match, s.mismatch, s.gap_open,
                                       s.gap_extend, pair.query.size())
              : 0;
    return visit_kernel_width(lanes, [&](auto lane, auto) {
        using Lane = decltype(lane);
        return start != 0 ? farrar_wide_local_score_saturating_first<Lane>(pair, job, s, start,
                                                                           checkpoint)
                          : farrar_wide_score<Lane>(pair, job, s, checkpoint);
    }, UnsupportedWidth{wide_width_message(job)});
}

template std::int64_t wide_pair_score<std::uint16_t>(const ChannelPair<std::uint16_t>&, WideJob,
                                                     const WideScores&, std::int32_t,
                                                     Checkpoint*);
template std::int64_t wide_pair_score<std::uint32_t>(const ChannelPair<std::uint32_t>&, WideJob,
                                                     const WideScores&, std::int32_t,
                                                     Checkpoint*);
template std::int64_t wide_pair_score<std::uint64_t>(const ChannelPair<std::uint64_t>&, WideJob,
                                                     const WideScores&, std::int32_t,
                                                     Checkpoint*);

std::optional<std::int64_t> local_linear_score_wide(PyObject* query, PyObject* target,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap, std::uint32_t width,
                                                    Checkpoint* checkpoint) {
    return score_wide(query, target, WideJob::local_linear, {match, mismatch, gap, gap}, width,
                      checkpoint);
}

std::optional<std::int64_t> global_linear_score_wide(PyObject* query, PyObject* target,
                                                     std::int64_t match, std::int64_t mismatch,
                                                     std::int64_t gap, std::uint32_t width,
                                                     Checkpoint* checkpoint) {
    return score_wide(query, target, WideJob::global_linear, {match, mismatch, gap, gap}, width,
                      checkpoint);
}

std::optional<std::int64_t> local_affine_score_wide(PyObject* query, PyObject* target,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap_open,
                                                    std::int64_t gap_extend,
                                                    std::uint32_t width, Checkpoint* checkpoint) {
    return score_wide(query, target, WideJob::local_affine, {match, mismatch, gap_open, gap_extend},
                      width, checkpoint);
}

std::optional<std::int64_t> global_affine_score_wide(PyObject* query, PyObject* target,
                                                     std::int64_t match, std::int64_t mismatch,
                                                     std::int64_t gap_open,
                                                     std::int64_t gap_extend,
                                                     std::uint32_t width, Checkpoint* checkpoint) {
    return score_wide(query, target, WideJob::global_affine,
                      {match, mismatch, gap_open, gap_extend}, width, checkpoint);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
