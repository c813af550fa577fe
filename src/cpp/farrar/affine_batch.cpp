// Local and global affine batches over one shared profile (and, for global,
// one boundary column computed once).
#include "farrar/batch_kernels.hpp"

#if defined(KELVRO_VARNEL)

#include <type_traits>

#include "farrar/batch_profile.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

// Scores the targets one after another on lanes of type T. State and profile are set up once, and
// each pass of the loop only loads the next target and runs the kernel over it. T must be wide
// enough for the batch's scores, since nothing here retries on wider lanes.
template <class T, bool Global>
std::vector<std::int64_t> affine_batch_t(const ChannelBatchU8& b, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap_open,
                                         std::int64_t gap_extend, Checkpoint& checkpoint) {
    FarrarAffineState<T> st;
    // The casts do not check the range, so both gap scores must already fit T.
    st.gap_open = static_cast<T>(gap_open);
    st.gap_extend = static_cast<T>(gap_extend);
    st.checkpoint = &checkpoint;
    fill_batch_profile<T>(st, b, match, mismatch, true);
    if (Global && st.segments != 0) {
        // The first column is the same for every target: computed once and
        // copied in by the kernel.
        farrar_global_affine_boundary(st);
        // Kept apart from the work columns, so that every target can start from the same boundary.
        st.cached_h0 = st.h_previous;
        st.cached_e0 = st.e_column;
    }
    std::vector<std::int64_t> scores;
    scores.reserve(b.targets.size());
    const std::uint64_t m = b.query.size();
    TargetWork work(checkpoint);
    for (const std::vector<std::uint8_t>& t : b.targets) {
        // Reported before the target runs, and for empty targets too, in units of pair_work for
        // the query and target lengths.
        work.done(pair_work(m, t.size()));
        load_batch_target<T>(st, t);
        // Empty inputs go to the global run as well, because a global score still has to charge
        // the gaps.
        if constexpr (Global) {
            scores.push_back(farrar_global_affine_run<T>(st));
        } else {
            // With an empty query or target no local alignment can score above 0, so the kernel is
            // skipped.
            scores.push_back(st.segments == 0 || t.empty()
                                 ? 0
                                 : farrar_local_affine_kernel<T>(st, st.column_offsets.data(),
                                                                 st.column_offsets.size()));
        }
    }
    farrar_affine_state_destroy(st);
    return scores;
}

// The affine batch climbing through saturating narrow lanes: every target
// runs on lanes of `start` bits first, and one that saturates resumes on
// the next width (each width's profile, and for global scores its first
// column, built when the first target needs it).  Global climbs start at 16
// bits and watch a target's columns unless its band holds.
template <class T, bool Global>
std::vector<std::int64_t> affine_batch_saturating_first_t(
    const ChannelBatchU8& b, std::int64_t match, std::int64_t mismatch, std::int64_t gap_open,
    std::int64_t gap_extend, KernelWidth start, Checkpoint& checkpoint) {
    using Lowest = std::conditional_t<Global, std::int16_t, std::int8_t>;
    // One state per rung of the climb. They live side by side because a wider rung reads the state
    // of the narrower one it takes over from.
    FarrarAffineState<std::int8_t> s8;
    FarrarAffineState<std::int16_t> s16;
    FarrarAffineState<T> st;
    s8.checkpoint = s16.checkpoint = st.checkpoint = &checkpoint;
    TargetWork work(checkpoint);
    // Indexed by lane size: 1 byte uses entry 0, 2 bytes entry 1, and 4 or 8 bytes entry 2.
    bool built[3] = {false, false, false};
    const std::uint64_t m = b.query.size();
    // The first callback runs target i on one rung. `u` and `from` matter only for their types,
    // the lanes to run on and those of the rung below; `saturate` carries a compile-time flag, and
    // `column` says where the rung takes over.
    const std::vector<std::int64_t> scores = climb_each<T, Lowest>(
        b.targets.size(), start,
        [&](std::size_t i, auto u, auto from, std::uint64_t column, auto saturate) {
            using U = decltype(u);
            constexpr bool sat = decltype(saturate)::value;
            const std::vector<std::uint8_t>& t = b.targets[i];
            auto& state = rung_state<U>(s8, s16, st);
            bool& ready = built[sizeof(U) == 1 ? 0 : sizeof(U) == 2 ? 1 : 2];
            // Setup happens once per width and is reused by later targets. If target 0 needs
            // 16-bit lanes, target 1 finds entry 1 set and goes straight to loading.
            if (!ready) {
                state.gap_open = static_cast<U>(gap_open);
                state.gap_extend = static_cast<U>(gap_extend);
                fill_batch_profile<U>(state, b, match, mismatch, true);
                if (Global && state.segments != 0) {
                    // Computed anew for each width, since the boundary columns hold values of the
                    // lane type U.
                    farrar_global_affine_boundary(state);
                    state.cached_h0 = state.h_previous;
                    state.cached_e0 = state.e_column;
                }
                ready = true;
            }
            // Done on every call, not just the first: a target that climbs was loaded into the
            // narrower state only, and this state may still hold an earlier target.
            load_batch_target<U>(state, t);
            const auto& below = rung_state<decltype(from)>(s8, s16, st);
            if constexpr (Global) {
                // Decided per target, as the answer depends on its length as well as on the
                // scores.
                const bool watch = global_watch(match, mismatch, m, t.size(), gap_open, gap_extend);
                return global_affine_rung<sat>(state, below, column, watch);
            } else {
                // The same empty cases that affine_batch_t scores without its kernel.
                if (state.segments == 0 || t.empty()) return NarrowRun{};
                return local_affine_rung<sat>(state, below, column);
            }
        },
        [&](std::size_t i) { work.done(pair_work(m, b.targets[i].size())); });
    // Only after climb_each has returned, because its callbacks use the three states by reference.
    farrar_affine_state_destroy(st);
    farrar_affine_state_destroy(s16);
    farrar_affine_state_destroy(s8);
    return scores;
}

}  // namespace

std::vector<std::int64_t> farrar_local_affine_batch_score(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, Checkpoint& checkpoint) {
    // batch.width is known only at run time, while the kernels need a lane type. The visitor
    // passes a value whose type selects the instantiation; a width it does not support is reported
    // with the batch affine message.
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return affine_batch_t<decltype(lane), false>(batch, match, mismatch, gap_open,
                                                     gap_extend, checkpoint);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
}

std::vector<std::int64_t> farrar_local_affine_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, KernelWidth start, Checkpoint& checkpoint) {
    // batch.width fixes T, the widest rung, while `start` sets the rung where each target begins.
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return affine_batch_saturating_first_t<decltype(lane), false>(
            batch, match, mismatch, gap_open, gap_extend, start, checkpoint);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
}

std::vector<std::int64_t> farrar_global_affine_batch_score(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, Checkpoint& checkpoint) {
    // The `true` argument selects the global kernel and its cached first column.
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return affine_batch_t<decltype(lane), true>(batch, match, mismatch, gap_open,
                                                    gap_extend, checkpoint);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
}

std::vector<std::int64_t> farrar_global_affine_batch_score_saturating_first(
    const ChannelBatchU8& batch, std::int64_t match, std::int64_t mismatch,
    std::int64_t gap_open, std::int64_t gap_extend, KernelWidth start, Checkpoint& checkpoint) {
    // As in the local climb, but Lowest is then 16-bit, so no target runs on 8-bit lanes.
    return visit_kernel_width(batch.width, [&](auto lane, auto) {
        return affine_batch_saturating_first_t<decltype(lane), true>(
            batch, match, mismatch, gap_open, gap_extend, start, checkpoint);
    }, UnsupportedWidth{kBatchAffineFarrarWidthMessage});
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
