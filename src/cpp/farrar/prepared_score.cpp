/*
 * Fills a Farrar state once for a pair and runs its kernel on request. A prepare function turns
 * the pair's run-time width into a lane type T and stores the state as the variant alternative of
 * that T; the score functions visit whichever alternative is held. Local and global affine states
 * share one variant type, which does not record the kind, so an object must go to the score
 * function that matches its prepare function.
 */
#include "farrar/prepared_score.hpp"

#if defined(KELVRO_VARNEL)

#include <utility>

#include "core/kernel_width.hpp"

namespace kelvro {

void prepared_score_clear(PreparedScore& value) {
    // The variant keeps its current alternative; only the state inside it is torn down.
    std::visit([](auto& st) { farrar_linear_state_destroy(st); }, value.value);
}

void prepared_affine_score_clear(PreparedAffineScore& value) {
    std::visit([](auto& st) { farrar_affine_state_destroy(st); }, value.value);
}

PreparedScore prepare_local_linear_score(const ChannelPairU8& pair, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap) {
    PreparedScore out;
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        FarrarLinearState<T> st;
        fill_local_linear_state(st, pair, match, mismatch, gap);
        // T exists only inside this lambda, so the alternative is picked here: width 16 makes T
        // std::int16_t and replaces the empty 8-bit state that `out` starts with.
        out.value.template emplace<FarrarLinearState<T>>(std::move(st));
    }, UnsupportedWidth{kFarrarWidthMessage});
    return out;
}

std::int64_t prepared_local_linear_score(PreparedScore& value) {
    return std::visit([](auto& st) { return farrar_local_kernel(st); }, value.value);
}

PreparedAffineScore prepare_local_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                               std::int64_t mismatch, std::int64_t gap_open,
                                               std::int64_t gap_extend) {
    PreparedAffineScore out;
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        out.value.template emplace<FarrarAffineState<T>>(
            farrar_affine_state<T>(pair, match, mismatch, gap_open, gap_extend));
    }, UnsupportedWidth{kAffineFarrarWidthMessage});
    return out;
}

PreparedAffineScore prepare_global_affine_score(const ChannelPairU8& pair, std::int64_t match,
                                                std::int64_t mismatch, std::int64_t gap_open,
                                                std::int64_t gap_extend) {
    PreparedAffineScore out;
    visit_kernel_width(pair.width, [&](auto lane, auto) {
        using T = decltype(lane);
        out.value.template emplace<FarrarAffineState<T>>(
            farrar_global_affine_state<T>(pair, match, mismatch, gap_open, gap_extend));
    }, UnsupportedWidth{kAffineFarrarWidthMessage});
    return out;
}

std::int64_t prepared_local_affine_score(PreparedAffineScore& value) {
    return std::visit(
        [](auto& st) {
            // The offsets hold one entry per target token, so their count is the number of columns
            // to run.
            return farrar_local_affine_kernel(st, st.column_offsets.data(),
                                              st.column_offsets.size());
        },
        value.value);
}

std::int64_t prepared_global_affine_score(PreparedAffineScore& value) {
    return std::visit([](auto& st) { return farrar_global_affine_run(st); }, value.value);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
