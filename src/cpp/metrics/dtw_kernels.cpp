// The DTW recurrence over two rows, one kernel for every element type.
//
// Row i of the band covers target indices lo..hi; the next row reads at
// most one cell to either side of that range, so instead of resetting a
// whole row per query sample only the two cells bordering the band are
// made unreachable.  The values read are those of the full-matrix form.

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/checkpoint.hpp"
#include "metrics/dtw.hpp"

namespace kelvro::dtw {

namespace {

// Cell arithmetic of floating cells: the element type itself.
template <class Cell>
struct FloatCells {
    static constexpr Cell unreachable() { return std::numeric_limits<Cell>::infinity(); }
    static bool cost(Cell x, Cell y, DtwDistance distance, Cell& out) {
        const Cell d = x - y;
        out = distance == DtwDistance::l1 ? std::fabs(d) : d * d;
        return true;
    }
    static bool add(Cell a, Cell b, Cell& out) {
        out = a + b;
        return true;
    }
    static double result(Cell v) { return static_cast<double>(v); }
};

// Integer cells (int16 samples): checked arithmetic; false on overflow.
template <class Cell>
struct IntCells {
    static constexpr Cell unreachable() { return std::numeric_limits<Cell>::max(); }
    static bool cost(Cell x, Cell y, DtwDistance distance, Cell& out) {
        Cell d;
        if (__builtin_sub_overflow(x, y, &d)) return false;
        if (distance == DtwDistance::l1) {
            out = d < 0 ? -d : d;
            return true;
        }
        return !__builtin_mul_overflow(d, d, &out);
    }
    static bool add(Cell a, Cell b, Cell& out) {
        return !__builtin_add_overflow(a, b, &out) && out != unreachable();
    }
    static double result(Cell v) {
        return v == unreachable() ? std::numeric_limits<double>::infinity()
                                  : static_cast<double>(v);
    }
};

inline std::uint64_t effective_radius(std::uint64_t nx, std::uint64_t ny, std::uint64_t radius,
                                      bool has_radius) {
    const std::uint64_t longest = nx > ny ? nx : ny;
    return has_radius && radius < longest ? radius : longest;
}

// false when integer cells overflowed (the caller retries with wider cells).
// The checkpoint (when given) is reached every piece of rows of a long pair.
template <class Ops, class Cell, class Sample>
bool dtw_rows(const Sample* x, std::uint64_t nx, const Sample* y, std::uint64_t ny,
              DtwDistance distance, std::uint64_t r, double& result, Checkpoint* checkpoint) {
    const Cell inf = Ops::unreachable();
    std::vector<Cell> previous(ny + 1, inf), current(ny + 1, inf);
    previous[0] = 0;
    std::uint64_t hi = 0;
    // A row has at most 2r + 1 cells of the band.
    const std::uint64_t band = r < ny / 2 ? 2 * r + 1 : ny;
    RowPieces pieces(checkpoint, band, nx);
    for (std::uint64_t i = 1; i <= nx; ++i) {
        pieces.row_done();
        const std::uint64_t lo = i > r ? i - r : 1;
        hi = i + r < ny ? i + r : ny;
        if (lo > hi) {  // the band has left the matrix: the corner is unreachable
            result = std::numeric_limits<double>::infinity();
            return true;
        }
        current[lo - 1] = inf;
        const Cell xi = static_cast<Cell>(x[i - 1]);
        for (std::uint64_t j = lo; j <= hi; ++j) {
            const Cell diag = previous[j - 1], up = previous[j], left = current[j - 1];
            const Cell inner = up < diag ? up : diag;
            const Cell best = left < inner ? left : inner;
            if (best == inf) {
                current[j] = inf;
                continue;
            }
            Cell cost;
            if (!Ops::cost(xi, static_cast<Cell>(y[j - 1]), distance, cost)) return false;
            if (!Ops::add(best, cost, current[j])) return false;
        }
        if (hi < ny) current[hi + 1] = inf;
        previous.swap(current);
    }
    result = hi == ny ? Ops::result(previous[ny]) : std::numeric_limits<double>::infinity();
    return true;
}

template <class Ops, class Cell, class Sample>
double dtw_kernel(const Sample* x, std::uint64_t nx, const Sample* y, std::uint64_t ny,
                  DtwDistance distance, std::uint64_t radius, bool has_radius,
                  Checkpoint* checkpoint) {
    if (nx == 0 || ny == 0) return std::numeric_limits<double>::infinity();
    double result = 0.0;
    dtw_rows<Ops, Cell>(x, nx, y, ny, distance, effective_radius(nx, ny, radius, has_radius),
                        result, checkpoint);
    return result;
}

}  // namespace

double dtw_float32(const float* x, std::uint64_t nx, const float* y, std::uint64_t ny,
                   DtwDistance distance, std::uint64_t radius, bool has_radius,
                   Checkpoint* checkpoint) {
    return dtw_kernel<FloatCells<float>, float>(x, nx, y, ny, distance, radius, has_radius,
                                                checkpoint);
}

double dtw_float64(const double* x, std::uint64_t nx, const double* y, std::uint64_t ny,
                   DtwDistance distance, std::uint64_t radius, bool has_radius,
                   Checkpoint* checkpoint) {
    return dtw_kernel<FloatCells<double>, double>(x, nx, y, ny, distance, radius, has_radius,
                                                  checkpoint);
}

// 32-bit cells; a pair whose squared differences or sums leave the 32-bit
// range is recomputed with 64-bit cells, so the sums stay exact.
double dtw_int16(const std::int16_t* x, std::uint64_t nx, const std::int16_t* y,
                 std::uint64_t ny, DtwDistance distance, std::uint64_t radius, bool has_radius,
                 Checkpoint* checkpoint) {
    if (nx == 0 || ny == 0) return std::numeric_limits<double>::infinity();
    const std::uint64_t r = effective_radius(nx, ny, radius, has_radius);
    double result = 0.0;
    if (dtw_rows<IntCells<std::int32_t>, std::int32_t>(x, nx, y, ny, distance, r, result,
                                                       checkpoint))
        return result;
    if (dtw_rows<IntCells<std::int64_t>, std::int64_t>(x, nx, y, ny, distance, r, result,
                                                       checkpoint))
        return result;
    throw std::overflow_error("dtw: int16 path sum exceeds the 64-bit range");
}

}  // namespace kelvro::dtw
