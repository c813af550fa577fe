// Local and global linear batches over one shared profile.
#include "farrar/batch_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include "farrar/batch_profile.hpp"
#include "farrar/closed_form.hpp"

namespace kelvro {

namespace {

// Saturate: the local kernel on saturating 8-bit lanes (T = std::int8_t).
template <class T, bool Global, bool Saturate = false>
std::vector<std::int64_t> linear_batch_t(const ChannelBatchU8& b, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap) {
    FarrarLinearState<T> st;
    st.gap = static_cast<T>(gap);
    st.kernel_mode = 0;
    fill_batch_profile<T>(st, b, match, mismatch, !Global);  // local runs use E
    const std::uint8_t* q = b.query.data();
    const std::uint64_t m = b.query.size();
    std::vector<std::int64_t> scores;
    scores.reserve(b.targets.size());
    for (const std::vector<std::uint8_t>& t : b.targets) {
        const ClosedFormScore shortcut =
            Global ? global_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap)
                   : local_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap);
        st.cached_score = shortcut.score;
        st.score_known = shortcut.known;
        if (shortcut.known) {
            scores.push_back(shortcut.score);
            continue;
        }
        if (!Global && (m == 0 || t.empty())) {
            scores.push_back(0);
            continue;
        }
        load_batch_target<T>(st, t);
        if constexpr (Saturate) scores.push_back(farrar_local_kernel_saturating_i8(st));
        else scores.push_back(Global ? farrar_global_kernel<T>(st) : farrar_local_kernel<T>(st));
    }
    farrar_linear_state_destroy(st);
    return scores;
}

}  // namespace

std::vector<std::int64_t> farrar_local_batch_score(const ChannelBatchU8& batch,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return linear_batch_t<decltype(lane), false>(batch, match, mismatch, gap);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
}

std::vector<std::int64_t> farrar_local_batch_score_saturating_i8(const ChannelBatchU8& batch,
                                                                 std::int64_t match,
                                                                 std::int64_t mismatch,
                                                                 std::int64_t gap) {
    return linear_batch_t<std::int8_t, false, true>(batch, match, mismatch, gap);
}

std::vector<std::int64_t> farrar_global_batch_score(const ChannelBatchU8& batch,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return linear_batch_t<decltype(lane), true>(batch, match, mismatch, gap);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
