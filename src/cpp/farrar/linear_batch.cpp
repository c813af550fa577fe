// Local and global linear batches over one shared profile.
#include "farrar/batch_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <type_traits>

#include "farrar/batch_profile.hpp"
#include "farrar/closed_form.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

// Scores the targets one after another on a single state, so the query profile is built once and
// only the target part changes per round. Every path through the loop pushes exactly one score,
// which keeps scores[i] paired with b.targets[i].
template <class T, bool Global>
std::vector<std::int64_t> linear_batch_t(const ChannelBatchU8& b, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap,
                                         Checkpoint& checkpoint) {
    FarrarLinearState<T> st;
    // The narrowing assumes gap fits in T, the lane type chosen from the batch's width.
    st.gap = static_cast<T>(gap);
    st.kernel_mode = 0;
    st.checkpoint = &checkpoint;
    fill_batch_profile<T>(st, b, match, mismatch, !Global);  // local runs use E
    const std::uint8_t* q = b.query.data();
    const std::uint64_t m = b.query.size();
    std::vector<std::int64_t> scores;
    scores.reserve(b.targets.size());
    TargetWork work(checkpoint);
    for (const std::vector<std::uint8_t>& t : b.targets) {
        // Called ahead of both early exits, so a target that never reaches a kernel still has its
        // work reported.
        work.done(pair_work(m, t.size()));
        const ClosedFormScore shortcut =
            Global ? global_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap)
                   : local_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap);
        // Written even when no shortcut applies, so the shared state never keeps the previous
        // target's score or known flag.
        st.cached_score = shortcut.score;
        st.score_known = shortcut.known;
        if (shortcut.known) {
            scores.push_back(shortcut.score);
            continue;
        }
        // An empty local alignment scores 0, so an empty query or target is settled here. A global
        // alignment has no such floor, so this exit leaves it out.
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

// The batch climbing through saturating narrow lanes: every target runs on
// lanes of `start` bits first, and one that saturates resumes on the next
// width (each width's profile built when the first target needs it).
// Global climbs start at 16 bits and watch a target's columns unless its
// band holds (global_band_holds).
template <class T, bool Global>
std::vector<std::int64_t> batch_saturating_first_t(const ChannelBatchU8& b, std::int64_t match,
                                                   std::int64_t mismatch, std::int64_t gap,
                                                   KernelWidth start, Checkpoint& checkpoint) {
    using Lowest = std::conditional_t<Global, std::int16_t, std::int8_t>;
    // One state per rung, shared by all targets: 8 bits, 16 bits and the batch's own type T.
    FarrarLinearState<std::int8_t> s8;
    FarrarLinearState<std::int16_t> s16;
    FarrarLinearState<T> st;
    s8.checkpoint = s16.checkpoint = st.checkpoint = &checkpoint;
    TargetWork work(checkpoint);
    bool built[3] = {false, false, false};
    const std::uint8_t* q = b.query.data();
    const std::uint64_t m = b.query.size();
    // The first callback runs target i on lanes of type U, either from the matrix edge (FromEdge)
    // or from `column`, where the narrower type `from` stopped. The second reports a target's
    // work.
    const std::vector<std::int64_t> scores = climb_each<T, Lowest>(
        b.targets.size(), start,
        [&](std::size_t i, auto u, auto from, std::uint64_t column, auto saturate) {
            using U = decltype(u);
            constexpr bool sat = decltype(saturate)::value;
            const std::vector<std::uint8_t>& t = b.targets[i];
            // Only a fresh start tries the shortcut. A resumed target has already been through
            // this test without a result, so repeating it would gain nothing.
            if constexpr (std::is_same_v<decltype(from), FromEdge>) {
                const ClosedFormScore shortcut =
                    Global ? global_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap)
                           : local_score_shortcut(q, m, t.data(), t.size(), match, mismatch, gap);
                if (shortcut.known || (!Global && (m == 0 || t.empty())))
                    return NarrowRun{shortcut.known ? shortcut.score : 0};
            }
            auto& state = rung_state<U>(s8, s16, st);
            // Lanes of 4 and 8 bytes share slot 2, because T is the only type wider than 16 bits
            // that one instantiation has a state for.
            bool& ready = built[sizeof(U) == 1 ? 0 : sizeof(U) == 2 ? 1 : 2];
            if (!ready) {
                state.gap = static_cast<U>(gap);
                fill_batch_profile<U>(state, b, match, mismatch, !Global);  // local runs use E
                ready = true;
            }
            // Needed on every call, unlike the profile: this width's state may still hold an
            // earlier target, even when the current one arrives by resuming.
            load_batch_target<U>(state, t);
            const auto& below = rung_state<decltype(from)>(s8, s16, st);
            if constexpr (Global) {
                // A linear gap is an affine one with equal open and extend, hence gap twice: with
                // gap -2, length 3 costs -2 + 2 * -2 = -6, the same as 3 * -2.
                const bool watch = global_watch(match, mismatch, m, t.size(), gap, gap);
                return global_linear_rung<sat>(state, below, column, watch);
            } else {
                return local_linear_rung<sat>(state, below, column);
            }
        },
        [&](std::size_t i) { work.done(pair_work(m, b.targets[i].size())); });
    // The callbacks hold references to all three states, so they are released only once climb_each
    // has returned.
    farrar_linear_state_destroy(st);
    farrar_linear_state_destroy(s16);
    farrar_linear_state_destroy(s8);
    return scores;
}

}  // namespace

// Turns the runtime batch.width into a lane type; the whole batch then runs at that one width.
std::vector<std::int64_t> farrar_local_batch_score(const ChannelBatchU8& batch,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap, Checkpoint& checkpoint) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return linear_batch_t<decltype(lane), false>(batch, match, mismatch, gap, checkpoint);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
}

// batch.width sets the widest rung and `start` only the first: with widths 32 and 8, a target that
// saturates can go on to 16 and then 32 bits, while the others finish on 8.
std::vector<std::int64_t> farrar_local_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch, std::int64_t gap,
    KernelWidth start, Checkpoint& checkpoint) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return batch_saturating_first_t<decltype(lane), false>(batch, match, mismatch, gap,
                                                               start, checkpoint);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
}

// Differs from the local entry by the `true` argument, which selects the global shortcut and
// kernel and builds the profile without E.
std::vector<std::int64_t> farrar_global_batch_score(const ChannelBatchU8& batch,
                                                    std::int64_t match, std::int64_t mismatch,
                                                    std::int64_t gap, Checkpoint& checkpoint) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return linear_batch_t<decltype(lane), true>(batch, match, mismatch, gap, checkpoint);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
}

// `start` should be at least 16 here, as the global climb has no 8-bit rung.
std::vector<std::int64_t> farrar_global_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch, std::int64_t gap,
    KernelWidth start, Checkpoint& checkpoint) {
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return batch_saturating_first_t<decltype(lane), true>(batch, match, mismatch, gap,
                                                              start, checkpoint);
    }, UnsupportedWidth{kBatchFarrarWidthMessage});
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
