#include "align/wide_token_farrar.hpp"

#if defined(KELVRO_VARNEL)

#include <utility>

#include "farrar/farrar_kernels.hpp"

namespace kelvro {

namespace {

// Profile, column offsets and three zeroed work columns of a state whose
// lengths are already stored; nothing when a side is empty.
template <class Lane, class Tok, class State>
void fill_wide_state(State& state, const ChannelPair<Tok>& pair, std::int64_t match,
                     std::int64_t mismatch) {
    const std::size_t m = pair.query.size(), n = pair.target.size();
    if (m == 0 || n == 0) return;
    const std::size_t segments = segment_count<Lane>(m);
    const std::size_t column = segments * kLanes<Lane>;
    const TokenRows rows = index_distinct_tokens(pair.query.data(), m, pair.target.data(), n);
    WideProfile<Lane> wide = wide_token_profile<Lane>(rows, static_cast<Lane>(match),
                                                      static_cast<Lane>(mismatch), segments);
    state.profile = std::move(wide.profile);
    state.column_offsets = std::move(wide.column_offsets);
    state.h_previous.assign(column, Lane(0));
    state.h_current.assign(column, Lane(0));
    state.e_column.assign(column, Lane(0));
    state.segments = segments;
}

}  // namespace

template <class Lane, class Tok>
FarrarLinearState<Lane> farrar_wide_linear_prepare(const ChannelPair<Tok>& pair,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap) {
    FarrarLinearState<Lane> state;
    state.gap = static_cast<Lane>(gap);
    state.query_length = pair.query.size();
    state.target_length = pair.target.size();
    fill_wide_state<Lane>(state, pair, match, mismatch);
    return state;
}

template <class Lane, class Tok>
FarrarAffineState<Lane> farrar_wide_affine_prepare(const ChannelPair<Tok>& pair,
                                                   std::int64_t match, std::int64_t mismatch,
                                                   std::int64_t gap_open,
                                                   std::int64_t gap_extend) {
    FarrarAffineState<Lane> state;
    state.gap_open = static_cast<Lane>(gap_open);
    state.gap_extend = static_cast<Lane>(gap_extend);
    state.query_length = pair.query.size();
    state.target_length = pair.target.size();
    fill_wide_state<Lane>(state, pair, match, mismatch);
    return state;
}

template <class Lane, class Tok>
std::int64_t farrar_wide_local_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                     std::int64_t mismatch, std::int64_t gap) {
    auto state = farrar_wide_linear_prepare<Lane>(pair, match, mismatch, gap);
    return farrar_local_kernel(state);
}

template <class Lane, class Tok>
std::int64_t farrar_wide_global_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                      std::int64_t mismatch, std::int64_t gap) {
    auto state = farrar_wide_linear_prepare<Lane>(pair, match, mismatch, gap);
    return farrar_global_kernel(state);
}

template <class Lane, class Tok>
std::int64_t farrar_wide_local_affine_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                            std::int64_t mismatch, std::int64_t gap_open,
                                            std::int64_t gap_extend) {
    auto state = farrar_wide_affine_prepare<Lane>(pair, match, mismatch, gap_open, gap_extend);
    return farrar_local_affine_kernel(state, state.column_offsets.data(),
                                      state.column_offsets.size());
}

template <class Lane, class Tok>
std::int64_t farrar_wide_global_affine_score(const ChannelPair<Tok>& pair, std::int64_t match,
                                             std::int64_t mismatch, std::int64_t gap_open,
                                             std::int64_t gap_extend) {
    auto state = farrar_wide_affine_prepare<Lane>(pair, match, mismatch, gap_open, gap_extend);
    return farrar_global_affine_run(state);
}

#define KELVRO_WIDE_TOKEN_INSTANCES(Lane, Tok)                                                  \
    template FarrarLinearState<Lane> farrar_wide_linear_prepare<Lane, Tok>(                    \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t);                     \
    template FarrarAffineState<Lane> farrar_wide_affine_prepare<Lane, Tok>(                    \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, std::int64_t);       \
    template std::int64_t farrar_wide_local_score<Lane, Tok>(const ChannelPair<Tok>&,          \
                                                             std::int64_t, std::int64_t,        \
                                                             std::int64_t);                     \
    template std::int64_t farrar_wide_global_score<Lane, Tok>(const ChannelPair<Tok>&,         \
                                                              std::int64_t, std::int64_t,       \
                                                              std::int64_t);                    \
    template std::int64_t farrar_wide_local_affine_score<Lane, Tok>(                            \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, std::int64_t);       \
    template std::int64_t farrar_wide_global_affine_score<Lane, Tok>(                           \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

#define KELVRO_WIDE_TOKEN_LANES(Tok)                        \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int8_t, Tok)           \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int16_t, Tok)          \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int32_t, Tok)          \
    KELVRO_WIDE_TOKEN_INSTANCES(std::int64_t, Tok)

KELVRO_WIDE_TOKEN_LANES(std::uint16_t)
KELVRO_WIDE_TOKEN_LANES(std::uint32_t)
KELVRO_WIDE_TOKEN_LANES(std::uint64_t)
#undef KELVRO_WIDE_TOKEN_LANES
#undef KELVRO_WIDE_TOKEN_INSTANCES

}  // namespace kelvro

#endif  // KELVRO_VARNEL
