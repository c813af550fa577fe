#include "traceback/scalar_affine_traceback.hpp"

#include <limits>
#include <memory>
#include <vector>

#include "cigar/affine_cell.hpp"
#include "farrar/aligned_buffer.hpp"
#include "traceback/affine_flag_walk.hpp"

namespace kelvro {

namespace {

constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min();

}  // namespace

// Rows are filled one at a time, each cell by the affine cell rule of the
// CIGAR engines (the same ties and flag byte).  Entering cell (i, j): h[j]
// still holds H(i-1, j) and v[j] the vertical gap value V(i-1, j); `diag` is
// H(i-1, j-1), `left` H(i, j-1) and `horizontal` the horizontal gap value of
// (i, j-1).  Row 0 and column 0 hold H only (0, or the border gap run of a
// global alignment); their gap values are minus infinity.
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
    const affine_cigar::CellScores<std::int64_t> scores{match, mismatch, open, extend};
    std::int64_t best = 0;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 1; i <= m; ++i) {
        const Tok q = query[i - 1];
        std::uint8_t* row = flags.get() + (i - 1) * n;
        std::int64_t diag = h[0];
        if (!Local) h[0] = i == 1 ? open : h[0] + extend;
        std::int64_t left = h[0];
        std::int64_t horizontal = kMinusInfinity;
        // Gap values are finite from row 2 and column 2 on: only the first
        // row and the first cell of a row test for minus infinity.
        auto cell = [&]<bool Guard>(std::size_t j) {
            const std::int64_t above = h[j];
            std::int64_t vertical;
            const std::int64_t value = affine_cigar::affine_cell<std::int64_t, Local, Guard>(
                diag, above, v[j], left, horizontal, q == target[j - 1] ? match : mismatch,
                scores, vertical, row[j - 1]);
            v[j] = vertical;
            h[j] = value;
            diag = above;
            left = value;
            if (Local && value > best) {
                best = value;
                best_i = i;
                best_j = j;
            }
        };
        if (n != 0) cell.template operator()<true>(1);
        if (i == 1) {
            for (std::size_t j = 2; j <= n; ++j) cell.template operator()<true>(j);
        } else {
            for (std::size_t j = 2; j <= n; ++j) cell.template operator()<false>(j);
        }
    }
    if (Local && best == 0) return path;
    const std::size_t end_i = Local ? best_i : m, end_j = Local ? best_j : n;
    AffineFlagWalk walk = walk_affine_flags(query, target, end_i, end_j, Local,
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
