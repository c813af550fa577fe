// Local and global affine batches over one shared profile (and, for global,
// one boundary column computed once).
#include "farrar/batch_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include "farrar/batch_profile.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

template <class T, bool Global>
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
            scores.push_back(st.segments == 0 || t.empty()
                                 ? 0
                                 : farrar_local_affine_kernel<T>(st, st.column_offsets.data(),
                                                                 st.column_offsets.size()));
        }
    }
    farrar_affine_state_destroy(st);
    return scores;
}

// The local affine batch through saturating 8-bit lanes: every target runs
// on 8-bit lanes first, and one that reaches 127 resumes on lanes of T (a
// second profile, built when the first target needs it).
template <class T>
std::vector<std::int64_t> local_affine_batch_saturating_first_t(const ChannelBatchU8& b,
                                                                std::int64_t match,
                                                                std::int64_t mismatch,
                                                                std::int64_t gap_open,
                                                                std::int64_t gap_extend) {
    FarrarAffineState<std::int8_t> narrow;
    narrow.gap_open = static_cast<std::int8_t>(gap_open);
    narrow.gap_extend = static_cast<std::int8_t>(gap_extend);
    fill_batch_profile<std::int8_t>(narrow, b, match, mismatch, true);
    FarrarAffineState<T> wide;
    wide.gap_open = static_cast<T>(gap_open);
    wide.gap_extend = static_cast<T>(gap_extend);
    const std::vector<std::int64_t> scores = saturating_first_scores(
        b.targets.size(),
        [&](std::size_t i) {
            const std::vector<std::uint8_t>& t = b.targets[i];
            load_batch_target<std::int8_t>(narrow, t);
            if (narrow.segments == 0 || t.empty()) return NarrowRun{};
            return narrow_run([&](std::uint64_t& column) {
                return farrar_local_affine_kernel_saturating_i8(
                    narrow, narrow.column_offsets.data(), narrow.column_offsets.size(), &column);
            });
        },
        [&] { fill_batch_profile<T>(wide, b, match, mismatch, true); },
        [&](std::size_t i, std::uint64_t column) {
            load_batch_target<T>(wide, b.targets[i]);
            return farrar_local_affine_resume_from_i8(wide, narrow, wide.column_offsets.data(),
                                                      wide.column_offsets.size(), column);
        });
    farrar_affine_state_destroy(wide);
    farrar_affine_state_destroy(narrow);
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

std::vector<std::int64_t> farrar_local_affine_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return local_affine_batch_saturating_first_t<decltype(lane)>(batch, match, mismatch,
                                                                     gap_open, gap_extend);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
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
