#include "traceback/scalar_affine_traceback.hpp"

#include <limits>
#include <memory>
#include <vector>

#include "farrar/aligned_buffer.hpp"
#include "traceback/affine_flag_walk.hpp"

namespace kelvro {

namespace {

constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min();

// source + step, or minus infinity when the source is minus infinity.
inline std::int64_t extend_from(std::int64_t source, std::int64_t step) {
    return source == kMinusInfinity ? kMinusInfinity : source + step;
}

}  // namespace

// Rows are filled one at a time.  Entering cell (i, j): h[j] still holds
// H(i-1, j) and v[j] the vertical gap value V(i-1, j); `diag` is H(i-1, j-1),
// `left` H(i, j-1) and `horizontal` the horizontal gap value of (i, j-1).
// Row 0 and column 0 hold H only (0, or the border gap run of a global
// alignment); their gap values are minus infinity.
template <bool Local, class Tok>
TracePath scalar_affine_traceback(const Tok* query, std::size_t m, const Tok* target,
                                  std::size_t n, std::int64_t match, std::int64_t mismatch,
                                  std::int64_t open, std::int64_t extend) {
    TracePath path;
    if (Local && (m == 0 || n == 0)) return path;
    auto flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(m, n));
    std::vector<std::int64_t> h(n + 1, 0), v(n + 1, kMinusInfinity);
    if (!Local)
        for (std::size_t j = 1; j <= n; ++j) h[j] = j == 1 ? open : h[j - 1] + extend;
    std::int64_t best = 0;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const Tok q = query[i - 1];
        std::uint8_t* row = flags.get() + (i - 1) * n;
        std::int64_t diag = h[0];
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];
        std::int64_t horizontal = kMinusInfinity;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::int64_t above = h[j];
            const std::int64_t v_extend = extend_from(v[j], extend), v_open = above + open;
            const std::int64_t z_extend = extend_from(horizontal, extend), z_open = left + open;
            const std::int64_t vertical = v_extend >= v_open ? v_extend : v_open;
            horizontal = z_extend >= z_open ? z_extend : z_open;
            std::uint8_t bits = (v_extend >= v_open ? TraceFlags::kVerticalExtends : 0) |
                                (z_extend >= z_open ? TraceFlags::kHorizontalExtends : 0);
            std::int64_t value = diag + (q == target[j - 1] ? match : mismatch);
            std::uint8_t move = kTraceDiagonal;
            if (vertical > value) {
                value = vertical;
                move = kTraceVertical;
            }
            if (horizontal > value) {
                value = horizontal;
                move = kTraceHorizontal;
            }
            if (Local && value <= 0) {
                value = 0;
                move = kTraceStop;
            }
            row[j - 1] = move | bits;
            v[j] = vertical;
            h[j] = value;
            diag = above;
            left = value;
            if (Local && value > best) {
                best = value;
                best_i = i;
                best_j = j;
            }
        }
    }
    if (Local && best == 0) return path;
    const std::size_t end_i = Local ? best_i : m, end_j = Local ? best_j : n;
    AffineWalk walk = walk_affine_flags(query, target, end_i, end_j, Local,
                                        [&](std::size_t i, std::size_t j) {
                                            return flags[(i - 1) * n + (j - 1)];
                                        });
    path.score = Local ? best : h[n];
    path.query_start = walk.start_i;
    path.query_end = end_i;
    path.target_start = walk.start_j;
    path.target_end = end_j;
    path.operations = std::move(walk.operations);
    return path;
}

#define KELVRO_SCALAR_AFFINE_TRACEBACK(Local, Tok)                                             \
    template TracePath scalar_affine_traceback<Local, Tok>(                                    \
        const Tok*, std::size_t, const Tok*, std::size_t, std::int64_t, std::int64_t,          \
        std::int64_t, std::int64_t);
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint8_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint16_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint32_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(true, std::uint64_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint8_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint16_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint32_t)
KELVRO_SCALAR_AFFINE_TRACEBACK(false, std::uint64_t)
#undef KELVRO_SCALAR_AFFINE_TRACEBACK

}  // namespace kelvro
