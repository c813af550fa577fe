// The striped road of the substitution-matrix tracebacks: the pair's profile
// at the lane width of its score bound (global pairs one width up when minus
// infinity needs the room), the striped fill, then the scalar tracebacks'
// walk.
#include "traceback/matrix_striped_traceback.hpp"

#if defined(KELVRO_VARNEL)

#include "align/matrix_profile.hpp"
#include "core/kernel_width.hpp"
#include "traceback/affine_recurrence.hpp"
#include "traceback/striped_trace_fill.hpp"

namespace kelvro {

namespace {

// The narrowest lane width from `width` up whose global fill holds values
// within +-bound below minus infinity; 0 when none does.
KernelWidth global_width(KernelWidth width, std::uint64_t bound) {
    for (; width != 0 && width <= 64; width = static_cast<KernelWidth>(width * 2)) {
        const bool fits = visit_kernel_width(width, [&](auto cell, auto) {
            return striped_trace::global_fits<decltype(cell)>(bound);
        }, [] { return false; });
        if (fits) return width;
    }
    return 0;
}

}  // namespace

template <bool Local, bool Linear>
std::optional<TracePath> striped_matrix_traceback(const MatrixPairInputs& in,
                                                  std::uint64_t stride, std::int64_t gap_open,
                                                  std::int64_t gap_extend,
                                                  Checkpoint* checkpoint) {
    const std::size_t m = in.query.length, n = in.target.length;
    KernelWidth width = in.width;
    if (!Local) {
        width = global_width(width, matrix_score_bound(m, n, in.stats.magnitude, gap_open,
                                                       gap_extend));
        if (width == 0) return std::nullopt;
    }
    constexpr auto gaps = Linear ? striped_trace::Gaps::linear : striped_trace::Gaps::affine;
    return visit_kernel_width(width, [&](auto cell, auto) -> std::optional<TracePath> {
        using T = decltype(cell);
        FarrarAffineState<T> st;
        matrix_affine_profile_with_fill<T>(st, in.query.data, m, in.target.data, n,
                                           matrix_entries(in.matrix), stride, gap_open,
                                           gap_extend, in.stats.smallest);
        const striped_trace::StripedFlags fill =
            striped_trace::striped_fill<T, Local, gaps>(st, m, n, checkpoint);
        return affine_dp::path_of<Local>(fill, in.query.data, in.target.data);
    }, [] { return std::optional<TracePath>(); });
}

template std::optional<TracePath> striped_matrix_traceback<true, true>(
    const MatrixPairInputs&, std::uint64_t, std::int64_t, std::int64_t, Checkpoint*);
template std::optional<TracePath> striped_matrix_traceback<false, true>(
    const MatrixPairInputs&, std::uint64_t, std::int64_t, std::int64_t, Checkpoint*);
template std::optional<TracePath> striped_matrix_traceback<true, false>(
    const MatrixPairInputs&, std::uint64_t, std::int64_t, std::int64_t, Checkpoint*);
template std::optional<TracePath> striped_matrix_traceback<false, false>(
    const MatrixPairInputs&, std::uint64_t, std::int64_t, std::int64_t, Checkpoint*);

}  // namespace kelvro

#endif  // KELVRO_VARNEL
