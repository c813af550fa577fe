// Local and global linear batches over one shared profile.
#include "farrar/batch_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include "farrar/batch_profile.hpp"
#include "farrar/closed_form.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

template <class T, bool Global>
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
        scores.push_back(Global ? farrar_global_kernel<T>(st) : farrar_local_kernel<T>(st));
    }
    farrar_linear_state_destroy(st);
    return scores;
}

// The local batch through saturating 8-bit lanes: every target runs on
// 8-bit lanes first, and one that reaches 127 resumes on lanes of T (a
// second profile, built when the first target needs it).
template <class T>
std::vector<std::int64_t> local_batch_saturating_first_t(const ChannelBatchU8& b,
                                                         std::int64_t match,
                                                         std::int64_t mismatch,
                                                         std::int64_t gap) {
    FarrarLinearState<std::int8_t> narrow;
    narrow.gap = static_cast<std::int8_t>(gap);
    fill_batch_profile<std::int8_t>(narrow, b, match, mismatch, true);
    FarrarLinearState<T> wide;
    wide.gap = static_cast<T>(gap);
    const std::uint8_t* q = b.query.data();
    const std::uint64_t m = b.query.size();
    const std::vector<std::int64_t> scores = saturating_first_scores(
        b.targets.size(),
        [&](std::size_t i) {
            const std::vector<std::uint8_t>& t = b.targets[i];
            const ClosedFormScore shortcut =
                local_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap);
            if (shortcut.known || m == 0 || t.empty())
                return NarrowRun{shortcut.known ? shortcut.score : 0};
            load_batch_target<std::int8_t>(narrow, t);
            return narrow_run([&](std::uint64_t& column) {
                return farrar_local_kernel_saturating_i8(narrow, &column);
            });
        },
        [&] { fill_batch_profile<T>(wide, b, match, mismatch, true); },
        [&](std::size_t i, std::uint64_t column) {
            load_batch_target<T>(wide, b.targets[i]);
            return farrar_local_resume_from_i8(wide, narrow, column);
        });
    farrar_linear_state_destroy(wide);
    farrar_linear_state_destroy(narrow);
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

std::vector<std::int64_t> farrar_local_batch_score_saturating_first(const ChannelBatchU8& batch,
                                                                    std::int64_t match,
                                                                    std::int64_t mismatch,
                                                                    std::int64_t gap) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return local_batch_saturating_first_t<decltype(lane)>(batch, match, mismatch, gap);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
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
