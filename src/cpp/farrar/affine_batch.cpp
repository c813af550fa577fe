// Local and global affine batches over one shared profile (and, for global,
// one boundary column computed once).
#include "farrar/batch_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include "farrar/batch_profile.hpp"

namespace kelvro {

namespace {

// Saturate: the local kernel on saturating 8-bit lanes (T = std::int8_t).
template <class T, bool Global, bool Saturate = false>
std::vector<std::int64_t> affine_batch_t(const ChannelBatchU8& b, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend) {
    FarrarAffineState<T> st;
    st.gap_open = static_cast<T>(gap_open);
    st.gap_extend = static_cast<T>(gap_extend);
    fill_batch_profile<T>(st, b, match, mismatch, true);
    if (Global && st.segments != 0) {
        // The first column is the same for every target: computed once and
        // copied in by the kernel.
        farrar_global_affine_boundary(st);
        st.cached_h0 = st.h_previous;
        st.cached_e0 = st.e_column;
    }
    std::vector<std::int64_t> scores;
    scores.reserve(b.targets.size());
    for (const std::vector<std::uint8_t>& t : b.targets) {
        load_batch_target<T>(st, t);
        if constexpr (Global) {
            scores.push_back(farrar_global_affine_run<T>(st));
        } else {
            if (st.segments == 0 || t.empty()) scores.push_back(0);
            else if constexpr (Saturate)
                scores.push_back(farrar_local_affine_kernel_saturating_i8(
                    st, st.column_offsets.data(), st.column_offsets.size()));
            else
                scores.push_back(farrar_local_affine_kernel<T>(st, st.column_offsets.data(),
                                                               st.column_offsets.size()));
        }
    }
    farrar_affine_state_destroy(st);
    return scores;
}

}  // namespace

std::vector<std::int64_t> farrar_local_affine_batch_score(const ChannelBatchU8& batch,
                                                          std::int64_t match,
                                                          std::int64_t mismatch,
                                                          std::int64_t gap_open,
                                                          std::int64_t gap_extend) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return affine_batch_t<decltype(lane), false>(batch, match, mismatch, gap_open,
                                                     gap_extend);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
}

std::vector<std::int64_t> farrar_local_affine_batch_score_saturating_i8(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend) {
    return affine_batch_t<std::int8_t, false, true>(batch, match, mismatch, gap_open,
                                                    gap_extend);
}

std::vector<std::int64_t> farrar_global_affine_batch_score(const ChannelBatchU8& batch,
                                                           std::int64_t match,
                                                           std::int64_t mismatch,
                                                           std::int64_t gap_open,
                                                           std::int64_t gap_extend) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return affine_batch_t<decltype(lane), true>(batch, match, mismatch, gap_open,
                                                    gap_extend);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
