// The horizontal-gap chain of an affine row in whole SSE4.1 vectors (_varnel
// only), for gap scores where opening never beats extending (open <= extend).
//
// Then a gap never needs to reopen from a cell whose best value is itself a
// horizontal gap, so with G(k) the best of diagonal and vertical at cell k:
//   E(j) = max(E(j0 - 1) + (j - j0 + 1) extend,
//              max over j0 - 1 <= k < j of G'(k) + open + (j - 1 - k) extend)
// where G'(k) = G(k), except that the cell before the first one holds its H.
// Within a vector that maximum is a prefix scan with a linear decay, done in
// log2(lanes) shift-add-max steps; every value it forms is the score of a
// real path, so nothing wraps.  H(j) = max(G(j), E(j)).
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "farrar/simd_ops.hpp"

namespace kelvro::affine_dp {

namespace scan_detail {

using backend_varnel::detail::LaneOps;
using backend_varnel::detail::V;

template <class Cell>
inline Cell last_lane(V v) {
    if constexpr (sizeof(Cell) == 1) return static_cast<Cell>(_mm_extract_epi8(v, 15));
    else if constexpr (sizeof(Cell) == 2) return static_cast<Cell>(_mm_extract_epi16(v, 7));
    else return static_cast<Cell>(_mm_extract_epi32(v, 3));
}

// One step of the scan: lane l also considers lane l - S, S extensions on.
template <class Cell, int S>
inline V scan_step(V z, V step) {
    using Ops = LaneOps<Cell>;
    const V shifted = Ops::add(Ops::template shift_up_by<S>(z), step);
    // Lanes below S have no lane S to their left: keep z there.
    return Ops::max(z, _mm_blendv_epi8(shifted, z, Ops::first_lanes(S)));
}

}  // namespace scan_detail

// E and H of cells a, a + 1, ... in whole vectors up to hi; g[a - 1] must
// hold H(a - 1) and `e` must be E(a - 1).  Returns the first cell not done;
// `e` and `left` are then E and H of the cell before it.
template <class Cell>
inline std::size_t horizontal_scan(Cell* __restrict g, Cell* __restrict hc, Cell* __restrict ec,
                                   std::size_t a, std::size_t hi, Cell open, Cell extend,
                                   Cell& e, Cell& left) {
    using namespace scan_detail;
    using Ops = LaneOps<Cell>;
    constexpr std::size_t lanes = Ops::lanes;
    alignas(16) Cell ramp_cells[lanes];
    for (std::size_t l = 0; l < lanes; ++l)
        ramp_cells[l] = static_cast<Cell>((l + 1) * static_cast<std::uint64_t>(
                                                         static_cast<std::int64_t>(extend)));
    const V ramp = Ops::load(ramp_cells);
    const V v_open = Ops::set1(open);
    const V step1 = Ops::set1(ramp_cells[0]);
    const V step2 = Ops::set1(ramp_cells[1]);
    const V step4 = Ops::set1(ramp_cells[lanes >= 4 ? 3 : 0]);
    const V step8 = Ops::set1(ramp_cells[lanes >= 8 ? 7 : 0]);
    std::size_t j = a;
    for (; j + lanes - 1 <= hi; j += lanes) {
        V z = Ops::add(_mm_loadu_si128(reinterpret_cast<const V*>(g + j - 1)), v_open);
        z = scan_step<Cell, 1>(z, step1);
        z = scan_step<Cell, 2>(z, step2);
        if constexpr (lanes >= 8) z = scan_step<Cell, 4>(z, step4);
        if constexpr (lanes == 16) z = scan_step<Cell, 8>(z, step8);
        const V gaps = Ops::max(z, Ops::add(Ops::set1(e), ramp));
        const V best = Ops::max(_mm_loadu_si128(reinterpret_cast<const V*>(g + j)), gaps);
        _mm_storeu_si128(reinterpret_cast<V*>(ec + j), gaps);
        _mm_storeu_si128(reinterpret_cast<V*>(hc + j), best);
        e = last_lane<Cell>(gaps);
    }
    if (j != a) left = hc[j - 1];
    return j;
}

}  // namespace kelvro::affine_dp

#endif  // KELVRO_VARNEL
