// The striped engine over wide tokens: the states of one pair or of a whole
// batch filled from the distinct-token profile, the kernel of each job run on
// them, and the saturating climb of local pairs and batches; explicit
// instances per lane and token type at the end.
#include "align/wide_token_farrar.hpp"

#if defined(KELVRO_VARNEL)

#include <type_traits>
#include <utility>

#include "farrar/closed_form.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

// Profile over the rows of every target and three zeroed work columns, for
// a state whose scores are already stored; returns the rows of all target
// positions (targets one after the other) and the profile's row starts, from
// which each target's column offsets follow.  Builds nothing when the query
// or every target is empty.
struct WideRows {
    // One row number per target position. Targets of sizes 3, 0 and 2 take entries 0 to 2, none,
    // and 3 to 4, so the third one starts at 3.
    std::vector<std::uint64_t> target_rows;
    // Indexed by row number, giving where that row begins in the profile; read only when the
    // profile is not streamed.
    std::vector<std::uint64_t> row_start;
    // True when the row numbers themselves serve as column offsets, without going through
    // row_start.
    bool streamed = false;
};

// Shared by pairs (count 1) and batches. It leaves target_length and the column offsets to
// load_target, which must run before a kernel does.
template <class Lane, class Tok, class State>
WideRows fill_wide_state(State& state, const std::vector<Tok>& query,
                         const TokenSpan<Tok>* targets, std::size_t count, std::int64_t match,
                         std::int64_t mismatch, Checkpoint* checkpoint = nullptr) {
    const std::size_t m = query.size();
    state.query_length = m;
    // Zero segments marks a state with no profile. It is set before the early return and replaced
    // only once the columns exist, because callers test it before they load a target or build a
    // boundary.
    state.segments = 0;
    state.column_offsets.clear();
    std::size_t n = 0;
    // The sum covers all targets, so a single non-empty one is enough to have the profile built.
    for (std::size_t k = 0; k < count; ++k) n += targets[k].size;
    if (m == 0 || n == 0) return {};
    const std::size_t segments = segment_count<Lane>(m);
    // A striped column is made of whole vectors: 2 segments of 16 lanes take 32 entries, even when
    // the query is shorter than that.
    const std::size_t column = segments * kLanes<Lane>;
    // All targets are indexed together, so a token found in several of them has one row and the
    // profile serves the whole batch.
    TokenRows rows = index_distinct_tokens(query.data(), m, targets, count, checkpoint);
    // The casts narrow without a check: the caller must have picked a lane width that holds both
    // scores.
    WideProfile<Lane> wide = wide_token_profile<Lane>(rows, static_cast<Lane>(match),
                                                      static_cast<Lane>(mismatch), segments);
    state.profile = std::move(wide.profile);
    state.streamed = std::move(wide.streamed);
    state.h_previous.assign(column, Lane(0));
    state.h_current.assign(column, Lane(0));
    state.e_column.assign(column, Lane(0));
    state.segments = segments;
    // The streamed flag is asked of the state, since the streamed part has already been moved out
    // of `wide`.
    return {std::move(rows.target_rows), std::move(wide.row_start), state.streamed.active()};
}

// The column offsets of one target (rows[0..n)) into the state.
template <class State>
void load_target(State& state, const WideRows& wide, std::size_t start, std::size_t n) {
    // `start` is the total length of the targets before this one; the caller keeps that sum.
    const std::uint64_t* rows = wide.target_rows.data() + start;
    // Resizing the same vector lets a batch reuse its storage from target to target. Its size must
    // be exactly n, because the local affine kernel is given it as the target length.
    state.column_offsets.resize(n);
    // Streamed rows are copied unchanged; otherwise each is translated. Rows 0, 2, 0 with row
    // starts 0, 32, 64 become offsets 0, 64, 0.
    if (wide.streamed) std::copy(rows, rows + n, state.column_offsets.begin());
    else
        for (std::size_t j = 0; j < n; ++j) state.column_offsets[j] = wide.row_start[rows[j]];
    state.target_length = n;
}

// The one-target case of the fill: the pair's rows start at 0 and are loaded at once, so the state
// is ready for its kernel on return.
template <class Lane, class Tok, class State>
void fill_wide_pair_state(State& state, const ChannelPair<Tok>& pair, std::int64_t match,
                          std::int64_t mismatch) {
    const TokenSpan<Tok> target{pair.target.data(), pair.target.size()};
    const WideRows wide = fill_wide_state<Lane>(state, pair.query, &target, 1, match, mismatch);
    // With an empty side no rows were made, and loading a non-empty target against an empty query
    // would read past the empty row vector.
    if (state.segments != 0) load_target(state, wide, 0, pair.target.size());
    // Set outside the branch as well, so the state carries both lengths even when the load was
    // skipped.
    state.target_length = pair.target.size();
}

// The gap score goes in before any fill, which does not touch it. The cast is unchecked, so the
// gap must fit the lane.
template <class Lane>
FarrarLinearState<Lane> linear_state(std::int64_t gap) {
    FarrarLinearState<Lane> state;
    state.gap = static_cast<Lane>(gap);
    return state;
}

template <class Lane>
FarrarAffineState<Lane> affine_state(std::int64_t gap_open, std::int64_t gap_extend) {
    FarrarAffineState<Lane> state;
    state.gap_open = static_cast<Lane>(gap_open);
    state.gap_extend = static_cast<Lane>(gap_extend);
    return state;
}

// The kernel of the job on a state whose target is loaded.
template <class Lane>
std::int64_t run_linear(FarrarLinearState<Lane>& state, WideJob job) {
    // Anything but local_linear runs the global kernel, so callers must send only the two linear
    // jobs here.
    return job == WideJob::local_linear ? farrar_local_kernel(state) : farrar_global_kernel(state);
}

template <class Lane>
std::int64_t run_affine(FarrarAffineState<Lane>& state, WideJob job) {
    // The local kernel takes the column offsets and their count explicitly, while the global run
    // gets the state alone.
    if (job == WideJob::local_affine)
        return farrar_local_affine_kernel(state, state.column_offsets.data(),
                                          state.column_offsets.size());
    return farrar_global_affine_run(state);
}

bool is_global(WideJob job) {
    return job == WideJob::global_linear || job == WideJob::global_affine;
}

// The score of a side against nothing: 0 (local) or one gap run in 64
// bits (gap_run_score; linear: open == extend, so gap * length).
std::int64_t wide_empty_side_score(WideJob job, const WideScores& s, std::uint64_t length) {
    return is_global(job) ? gap_run_score(s.gap_open, s.gap_extend, length) : 0;
}

// Every target of the batch through one state, the checkpoint reached
// between targets and within a long one.
template <class Lane, class Tok, class State, class Run>
std::vector<std::int64_t> batch_over_state(State& state, const ChannelBatch<Tok>& batch,
                                           WideJob job, const WideScores& s, Run run,
                                           Checkpoint& checkpoint) {
    // Only the address is stored, so the checkpoint must outlive each run on this state.
    state.checkpoint = &checkpoint;
    std::vector<std::int64_t> scores;
    scores.reserve(batch.targets.size());
    const std::size_t m = batch.query.size();
    // An empty query needs no profile. For a global linear job with gap -2, targets of lengths 3
    // and 0 score -6 and 0; a local job gives 0 for both.
    if (m == 0) {
        for (const auto& t : batch.targets)
            scores.push_back(wide_empty_side_score(job, s, t.size()));
        return scores;
    }
    // The spans point into the batch's own storage and copy no tokens.
    std::vector<TokenSpan<Tok>> spans;
    spans.reserve(batch.targets.size());
    for (const auto& t : batch.targets) spans.push_back({t.data(), t.size()});
    // When all targets are empty this builds nothing and segments stays 0; the loop below then
    // never loads or runs the state.
    const WideRows wide =
        fill_wide_state<Lane>(state, batch.query, spans.data(), spans.size(), s.match, s.mismatch,
                              &checkpoint);
    // A compile-time test, so the linear state need not have the cached columns for this function
    // to compile.
    if constexpr (std::is_same_v<State, FarrarAffineState<Lane>>) {
        if (job == WideJob::global_affine && state.segments != 0) {
            // One first column for every target, copied in by the kernel.
            farrar_global_affine_boundary(state);
            // The boundary has just been written to the work columns, so the copies must be taken
            // before the first target's run changes them.
            state.cached_h0 = state.h_previous;
            state.cached_e0 = state.e_column;
        }
    }
    std::size_t start = 0;
    TargetWork work(checkpoint);
    for (const auto& t : batch.targets) {
        const std::size_t n = t.size();
        // Counted for empty targets too, and ahead of the scoring of the target.
        work.done(pair_work(m, n));
        // An empty target leaves the whole query against a gap: with m = 5 and a linear gap of -2
        // the global score is -10. It owns no rows, so skipping the advance of `start` is right.
        if (n == 0) {
            scores.push_back(wide_empty_side_score(job, s, m));
            continue;
        }
        // The load uses `start` before it moves on, and has to come before the run, which reads
        // this target's offsets and length.
        load_target(state, wide, start, n);
        start += n;
        // The state is reused without zeroing its work columns here, so the kernel has to set its
        // own starting columns for each target.
        scores.push_back(run(state));
    }
    return scores;
}

// A local batch climbing through saturating narrow lanes: every target runs
// on lanes of `start` bits first, and one that saturates resumes on the
// next width; each width's state (`s8`, `s16`, `st`, filled with the
// query's profile over every target) is built when the first target needs
// it.  rung(state, from, column, saturate) runs one rung.
template <class Lane, class Tok, class S8, class S16, class ST, class Rung>
std::vector<std::int64_t> batch_saturating_first(S8& s8, S16& s16, ST& st,
                                                 const ChannelBatch<Tok>& batch,
                                                 const WideScores& s, KernelWidth start,
                                                 Rung rung, Checkpoint& checkpoint) {
    // Still one entry per target, each 0, since nothing can align with an empty query.
    if (batch.query.empty()) return std::vector<std::int64_t>(batch.targets.size(), 0);
    s8.checkpoint = s16.checkpoint = st.checkpoint = &checkpoint;
    TargetWork work(checkpoint);
    const std::uint64_t m = batch.query.size();
    std::vector<TokenSpan<Tok>> spans;
    spans.reserve(batch.targets.size());
    for (const auto& t : batch.targets) spans.push_back({t.data(), t.size()});
    // Slot 0 is for 8-bit lanes, 1 for 16-bit and 2 for the full lane. Each width keeps its own
    // rows because the row starts belong to the profile built at that width.
    WideRows rows[3];
    bool built[3] = {false, false, false};
    // Target i's rows start where the rows of the targets before it end.
    std::size_t start_of_current = 0, next_start = 0, current = ~std::size_t(0);
    // The row bookkeeping relies on targets arriving in ascending order, none left out, with the
    // rungs of one target next to each other. For sizes 3, 0 and 2 the starts are 0, 3 and 3. The
    // second callback reports a target's work.
    return climb_each<Lane>(batch.targets.size(), start, [&](std::size_t i, auto u, auto from,
                                                            std::uint64_t column,
                                                            auto saturate) {
        using U = decltype(u);
        // Advances on the first rung of a target only, so a resumed rung keeps the same start. The
        // initial all-ones value matches no index, which makes target 0 advance too.
        if (i != current) {
            current = i;
            start_of_current = next_start;
            next_start += batch.targets[i].size();
        }
        const std::size_t n = batch.targets[i].size();
        // Comes after the bookkeeping, so an empty target is still counted as visited, yet it
        // builds and loads nothing.
        if (n == 0) return NarrowRun{};
        auto& state = rung_state<U>(s8, s16, st);
        // The full lane is tested first: when Lane is itself 16 bits, its rung uses slot 2 and not
        // slot 1. The slot must name the same state that rung_state picks, or the built flag would
        // describe another one.
        const std::size_t k = std::is_same_v<U, Lane> ? 2 : sizeof(U) == 1 ? 0 : 1;
        // Once built, a profile serves the later targets as well; a batch in which no target
        // saturates never pays for the wider ones.
        if (!built[k]) {
            rows[k] = fill_wide_state<U>(state, batch.query, spans.data(), spans.size(), s.match,
                                         s.mismatch, &checkpoint);
            built[k] = true;
        }
        // Needed on a resumed rung too, since each width's state has column offsets of its own.
        // The whole target is loaded, although the rung may resume at a later column.
        load_target(state, rows[k], start_of_current, n);
        // The earlier width's state is passed along to resume from, so it must still hold this
        // target's columns when the next rung starts.
        return rung(state, rung_state<decltype(from)>(s8, s16, st), column, saturate);
    }, [&](std::size_t i) { work.done(pair_work(m, batch.targets[i].size())); });
}

}  // namespace

// With an empty side the returned state has its gap and both lengths but no segments. The
// checkpoint is left for the caller to set.
template <class Lane, class Tok>
FarrarLinearState<Lane> farrar_wide_linear_prepare(const ChannelPair<Tok>& pair,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap) {
    FarrarLinearState<Lane> state = linear_state<Lane>(gap);
    fill_wide_pair_state<Lane>(state, pair, match, mismatch);
    return state;
}

template <class Lane, class Tok>
FarrarAffineState<Lane> farrar_wide_affine_prepare(const ChannelPair<Tok>& pair,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap_open,
                                                   std::int64_t gap_extend) {
    FarrarAffineState<Lane> state = affine_state<Lane>(gap_open, gap_extend);
    fill_wide_pair_state<Lane>(state, pair, match, mismatch);
    return state;
}

// Runs the pair at one fixed lane width with no climb, so the caller must choose a lane that holds
// the scores.
template <class Lane, class Tok>
std::int64_t farrar_wide_score(const ChannelPair<Tok>& pair, WideJob job, const WideScores& s,
                               Checkpoint* checkpoint) {
    if (job == WideJob::local_linear || job == WideJob::global_linear) {
        // A linear job has equal open and extend scores, so gap_open alone stands for the gap.
        auto state = farrar_wide_linear_prepare<Lane>(pair, s.match, s.mismatch, s.gap_open);
        // Attached after the state is prepared: the kernel can reach the checkpoint, but the
        // building of a pair's profile does not.
        state.checkpoint = checkpoint;
        return run_linear(state, job);
    }
    auto state =
        farrar_wide_affine_prepare<Lane>(pair, s.match, s.mismatch, s.gap_open, s.gap_extend);
    state.checkpoint = checkpoint;
    return run_affine(state, job);
}

// The job decides the state type, and that one state then serves the whole batch; the callable
// passed along only picks the local or global kernel.
template <class Lane, class Tok>
std::vector<std::int64_t> farrar_wide_batch_scores(const ChannelBatch<Tok>& batch, WideJob job,
                                                   const WideScores& s, Checkpoint& checkpoint) {
    if (job == WideJob::local_linear || job == WideJob::global_linear) {
        auto state = linear_state<Lane>(s.gap_open);
        return batch_over_state<Lane>(
            state, batch, job, s, [job](auto& st) { return run_linear(st, job); }, checkpoint);
    }
    auto state = affine_state<Lane>(s.gap_open, s.gap_extend);
    return batch_over_state<Lane>(
        state, batch, job, s, [job](auto& st) { return run_affine(st, job); }, checkpoint);
}

// All three states live for the whole climb, because a rung at one width reads the state of the
// width before it.
template <class Lane, class Tok>
std::int64_t farrar_wide_local_score_saturating_first(const ChannelPair<Tok>& pair, WideJob job,
                                                      const WideScores& s, KernelWidth start,
                                                      Checkpoint* checkpoint) {
    // Written over generic states so that the linear and affine jobs share the climb and differ
    // only in the rung they pass.
    auto climb_over = [&](auto& s8, auto& s16, auto& st, auto rung) {
        s8.checkpoint = s16.checkpoint = st.checkpoint = checkpoint;
        return climb<Lane>(start, [&](auto u, auto from, std::uint64_t column, auto saturate) {
            auto& state = rung_state<decltype(u)>(s8, s16, st);
            // Filled when its rung is reached, so widths the climb never gets to cost no profile.
            fill_wide_pair_state<decltype(u)>(state, pair, s.match, s.mismatch);
            return rung(state, rung_state<decltype(from)>(s8, s16, st), column, saturate);
        });
    };
    // Any other job is run as local affine; a global job must not be passed in.
    if (job == WideJob::local_linear) {
        // Made even when the climb starts wider. A gap of -200 cast to 8 bits would become 56, so
        // `start` may be 8 only if the scores fit those lanes.
        auto s8 = linear_state<std::int8_t>(s.gap_open);
        auto s16 = linear_state<std::int16_t>(s.gap_open);
        auto st = linear_state<Lane>(s.gap_open);
        return climb_over(s8, s16, st, [](auto& state, const auto& from, std::uint64_t column,
                                          auto saturate) {
            // `saturate` carries its answer in its type, which lets the rung be chosen at compile
            // time.
            return local_linear_rung<decltype(saturate)::value>(state, from, column);
        });
    }
    auto s8 = affine_state<std::int8_t>(s.gap_open, s.gap_extend);
    auto s16 = affine_state<std::int16_t>(s.gap_open, s.gap_extend);
    auto st = affine_state<Lane>(s.gap_open, s.gap_extend);
    return climb_over(s8, s16, st, [](auto& state, const auto& from, std::uint64_t column,
                                      auto saturate) {
        return local_affine_rung<decltype(saturate)::value>(state, from, column);
    });
}

// Same choice of states as for one pair, but they are kept across the targets, so each width's
// profile is built at most once for the batch.
template <class Lane, class Tok>
std::vector<std::int64_t> farrar_wide_local_batch_scores_saturating_first(
    const ChannelBatch<Tok>& batch, WideJob job, const WideScores& s, KernelWidth start,
    Checkpoint& checkpoint) {
    if (job == WideJob::local_linear) {
        auto s8 = linear_state<std::int8_t>(s.gap_open);
        auto s16 = linear_state<std::int16_t>(s.gap_open);
        auto st = linear_state<Lane>(s.gap_open);
        return batch_saturating_first<Lane>(
            s8, s16, st, batch, s, start,
            [](auto& state, const auto& from, std::uint64_t column, auto saturate) {
                return local_linear_rung<decltype(saturate)::value>(state, from, column);
            },
            checkpoint);
    }
    auto s8 = affine_state<std::int8_t>(s.gap_open, s.gap_extend);
    auto s16 = affine_state<std::int16_t>(s.gap_open, s.gap_extend);
    auto st = affine_state<Lane>(s.gap_open, s.gap_extend);
    return batch_saturating_first<Lane>(
        s8, s16, st, batch, s, start,
        [](auto& state, const auto& from, std::uint64_t column, auto saturate) {
            return local_affine_rung<decltype(saturate)::value>(state, from, column);
        },
        checkpoint);
}

// The templates are defined in this source file, so other sources can link only to the
// combinations listed here. A new public template needs its own entry in this list.
#define KELVRO_WIDE_TOKEN_INSTANCES(Lane, Tok)                                                  \
    template FarrarLinearState<Lane> farrar_wide_linear_prepare<Lane, Tok>(                    \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t);                     \
    template FarrarAffineState<Lane> farrar_wide_affine_prepare<Lane, Tok>(                    \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, std::int64_t);       \
    template std::int64_t farrar_wide_score<Lane, Tok>(const ChannelPair<Tok>&, WideJob,       \
                                                       const WideScores&, Checkpoint*);         \
    template std::vector<std::int64_t> farrar_wide_batch_scores<Lane, Tok>(                     \
        const ChannelBatch<Tok>&, WideJob, const WideScores&, Checkpoint&);                     \
    template std::int64_t farrar_wide_local_score_saturating_first<Lane, Tok>(                  \
        const ChannelPair<Tok>&, WideJob, const WideScores&, KernelWidth, Checkpoint*);         \
    template std::vector<std::int64_t>                                                          \
    farrar_wide_local_batch_scores_saturating_first<Lane, Tok>(                                 \
        const ChannelBatch<Tok>&, WideJob, const WideScores&, KernelWidth, Checkpoint&);

// Lanes and tokens vary independently: the lane follows from the scores, the token from the input,
// so 64-bit tokens may well run on 8-bit lanes.
#define KELVRO_WIDE_TOKEN_LANES(Tok)                        \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int8_t, Tok)           \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int16_t, Tok)          \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int32_t, Tok)          \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int64_t, Tok)

// Three token types by four lanes give 12 combinations of six functions each.
KELVRO_WIDE_TOKEN_LANES(std::uint16_t)
KELVRO_WIDE_TOKEN_LANES(std::uint32_t)
KELVRO_WIDE_TOKEN_LANES(std::uint64_t)
#undef KELVRO_WIDE_TOKEN_LANES
#undef KELVRO_WIDE_TOKEN_INSTANCES

}  // namespace kelvro

#endif  // KELVRO_VARNEL
