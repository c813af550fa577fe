// The affine full pass in SSE4.1 lanes (_varnel only): cell for cell the
// values and flag bytes of the scalar recurrence of
// traceback/affine_recurrence.hpp (the same wrapping additions, comparisons
// and tie order), so the best cell, the end value and every walk are the
// same.  Also the banded pass's score in lanes.
//
// Layout of the linear strip fill (traceback/linear_strip_fill.hpp): strips
// of L query rows sweep the target along anti-diagonals, lane k holding cell
// (i0 + k, t - k) at step t.  The lanes carry candidates rather than values:
//   hx = H + open    the opening candidate of the cell to the right and,
//                    moved up a lane, of the cell below;
//   ex = E + extend  the extending candidate of the cell to the right;
//   fx = F + extend  moved up a lane, the extending candidate of the cell
//                    below;
// and the diagonal candidate is the previous step's upper opening candidate
// plus (pair - open), which wraps to H + pair exactly.  Minus infinity only
// ever stands as a candidate (F of row 0, E of column 0), where the scalar
// guard keeps it, so no addition of the full pass needs a guard.
//
// The forward pass keeps values only: the hx and fx rows below every strip
// and the lane registers at the start of every chunk of kChunk steps.  A walk
// asks for flags cell by cell; the chunk that holds a cell runs again from
// its registers, this time with flags.  A walk only moves up and left, so
// within a strip it visits steps in falling order and every chunk runs again
// at most once.
//
// Saturating additions serve two passes whose values stay in range:
//  - narrow: a local pass of a wider cell type in 8-bit lanes.  The scores fix
//    the lower end of every value (H is never negative), so while no cell
//    reaches 127 every value is the wide pass's value exactly; the first value
//    above the range saturates some H to 127, and a pass whose best cell
//    reaches 127 stops and is not complete.
//  - banded: the cells with |i - j| <= band, every other neighbour minus
//    infinity as in the scalar banded pass.  With gap parts of 0 or less a
//    saturating addition keeps minus infinity where the scalar guard does.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "cigar/affine_engine.hpp"
#include "core/checkpoint.hpp"
#include "farrar/aligned_buffer.hpp"
#include "farrar/simd_ops.hpp"
#include "traceback/linear_strip_fill.hpp"

namespace kelvro::affine_cigar {

namespace strip_detail {

using backend_varnel::detail::LaneOps;
using backend_varnel::detail::V;
using linear_strip::detail::kLanes;
using linear_strip::detail::lane_sub;
using linear_strip::detail::lane_value;
using linear_strip::detail::mask_to_three;
using linear_strip::detail::stop_at_zero;
using linear_strip::detail::store_step;
using linear_strip::detail::top_lane;

inline constexpr std::size_t kChunk = 32;

template <class T>
inline T cell_sub(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}

// The registers a strip carries from step to step.
struct Lanes {
    V hx, ex, fx;  // the candidates of the previous step (see above)
    V up_prev;     // the previous step's upper opening candidates
};

// What stays fixed over one strip.
struct Strip {
    std::size_t i0;  // its first row
    V query;         // its query tokens
    V edge;          // hx of column 0 of its rows
};

// Which lanes step `t` computes: Warm, some lanes are at or before column 0;
// Tail, some are past column n; Edge, some are outside the band.
struct StepKind {
    bool warm, tail, edge;
};

// The constants and token vectors of one call, and one step of a strip.
template <bool Local, class T, bool Saturate>
struct AffineStripKernel {
    using O = LaneOps<T>;
    static constexpr std::size_t L = kLanes<T>;

    std::size_t m, n;
    CellScores<T> s;
    V delta, mismatch_less_open, open, extend, one, three, four, eight, zero, minus_inf;
    AlignedVector<T> query;   // tokens as lane values, m rounded up to L, zero padded
    AlignedVector<T> target;  // reversed, L padding cells each side

    static V add(V a, V b) {
        if constexpr (Saturate) return O::adds(a, b);
        else return O::add(a, b);
    }

    AffineStripKernel(const std::uint8_t* q, std::size_t qlen, const std::uint8_t* t,
                      std::size_t tlen, const CellScores<T>& scores)
        : m(qlen), n(tlen), s(scores) {
        delta = O::set1(cell_sub(s.match, s.mismatch));
        mismatch_less_open = O::set1(cell_sub(s.mismatch, s.open));
        open = O::set1(s.open);
        extend = O::set1(s.extend);
        one = O::set1(1);
        three = O::set1(3);
        four = O::set1(4);
        eight = O::set1(8);
        zero = O::zero();
        minus_inf = O::set1(kMinusInf<T>);
        query.assign(checked_product((m + L - 1) / L, L), T(0));
        for (std::size_t x = 0; x < m; ++x) query[x] = static_cast<T>(q[x]);
        target.assign(n + 2 * L, T(0));
        for (std::size_t x = 0; x < n; ++x) target[L + x] = static_cast<T>(t[n - 1 - x]);
    }

    // hx of row i's column 0 (H is 0 or the global border).
    T edge_hx(std::size_t i) const {
        return cell_add(Local ? T(0) : global_border(i, s), s.open);
    }

    // The strip whose first row is i0; rows above `band_rows` have no cell in
    // column 0 (banded passes).
    Strip strip(std::size_t i0, std::size_t band_rows = SIZE_MAX) const {
        Strip x;
        x.i0 = i0;
        x.query = O::load(query.data() + (i0 - 1));
        alignas(16) T b[L];
        for (std::size_t k = 0; k < L; ++k)
            b[k] = i0 + k <= band_rows ? edge_hx(i0 + k) : kMinusInf<T>;
        x.edge = O::load(b);
        return x;
    }

    // The registers before the first step `first` of a strip: every lane at
    // column 0 or before it, or (banded) outside the band.
    Lanes lanes_before(const Strip& x, std::size_t first, const T* above_h) const {
        Lanes r;
        r.hx = first == 1 ? x.edge : minus_inf;
        r.ex = minus_inf;
        r.fx = minus_inf;
        r.up_prev = O::lane0(above_h[first - 1]);
        return r;
    }

    // The lanes of step t inside the band: lane k when |i0 + 2k - t| <= band.
    static V band_lanes(const Strip& x, std::size_t t, std::size_t band) {
        const std::int64_t a = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(x.i0);
        const std::int64_t w = static_cast<std::int64_t>(band);
        const std::int64_t lo = a - w <= 0 ? 0 : (a - w + 1) / 2;
        const std::int64_t hi = a + w < 0 ? -1 : (a + w) / 2;
        const std::size_t below_hi = static_cast<std::size_t>(std::min<std::int64_t>(hi + 1, L));
        return _mm_andnot_si128(O::first_lanes(static_cast<std::size_t>(std::min<std::int64_t>(lo, L))),
                                O::first_lanes(below_hi));
    }

    // What the steps read, copied into a local of the loop that runs them: a
    // store of a flag byte or of a cell may alias the kernel's members, which
    // that loop would otherwise load again at every step.
    struct StepConsts {
        V delta, mismatch_less_open, open, extend, one, three, four, eight, zero, minus_inf;
        const T* target_end;  // the reversed target's end: target.data() + L + n
        std::size_t n;
    };

    StepConsts step_consts() const {
        return StepConsts{delta, mismatch_less_open, open, extend, one,
                          three, four, eight, zero, minus_inf,
                          target.data() + L + n, n};
    }

    // Step t of a strip: the lanes advance, the strip's last row goes to the
    // below rows; with Flags the flag bytes are returned (one per lane, in
    // the lane's width).  Local: `seen` takes the maximum of the lanes' H.
    template <bool Flags, bool Warm, bool Tail, bool Edge>
    static inline V step(const StepConsts& c, std::size_t t, Lanes& x, const Strip& st,
                         const T* above_h, const T* above_f, T* below_h, T* below_f, V& seen,
                         V in_band) {
        // Lane L - 1 of each loaded block is column t of the row above: it
        // enters lane 0.
        const V row_h = _mm_loadu_si128(reinterpret_cast<const V*>(above_h + t - (L - 1)));
        const V row_f = _mm_loadu_si128(reinterpret_cast<const V*>(above_f + t - (L - 1)));
        const V open_v = _mm_alignr_epi8(x.hx, row_h, 16 - sizeof(T));
        const V ext_v = _mm_alignr_epi8(x.fx, row_f, 16 - sizeof(T));
        const V tv = _mm_loadu_si128(reinterpret_cast<const V*>(c.target_end - t));
        const V pair_less_open =
            add(c.mismatch_less_open, _mm_and_si128(O::eq(tv, st.query), c.delta));
        const V d = add(x.up_prev, pair_less_open);
        const V f = O::max(open_v, ext_v);
        const V e = O::max(x.hx, x.ex);
        const V df = O::max(d, f);
        V value = O::max(df, e);
        if constexpr (Local) value = O::max(value, c.zero);
        V code = c.zero;
        if constexpr (Flags) {
            // The diagonal wins ties, then 'D' wins against 'I'; an extension
            // wins a tie against an opening.
            const V take_f = O::gt(f, d);
            const V take_e = O::gt(e, df);
            V move =
                _mm_or_si128(lane_sub<T>(c.one, take_f), mask_to_three<T>(take_e, c.three));
            if constexpr (Local) move = stop_at_zero<T>(move, value, c.zero);
            const V bits = _mm_or_si128(_mm_andnot_si128(O::gt(open_v, ext_v), c.four),
                                        _mm_andnot_si128(O::gt(x.hx, x.ex), c.eight));
            code = _mm_or_si128(move, bits);
        }
        V hx = add(value, c.open);
        V ex = add(e, c.extend);
        V fx = add(f, c.extend);
        if constexpr (Warm) {
            // Lanes k >= t are at or before column 0: H of column 0, E minus
            // infinity.
            const V live = O::first_lanes(t);
            hx = _mm_blendv_epi8(st.edge, hx, live);
            ex = _mm_blendv_epi8(c.minus_inf, ex, live);
            if constexpr (Local) value = _mm_and_si128(value, live);
        }
        if constexpr (Edge) {
            hx = _mm_blendv_epi8(c.minus_inf, hx, in_band);
            ex = _mm_blendv_epi8(c.minus_inf, ex, in_band);
            fx = _mm_blendv_epi8(c.minus_inf, fx, in_band);
            if constexpr (Local) value = _mm_and_si128(value, in_band);
        }
        if constexpr (Local) {
            if constexpr (Tail)
                seen = O::max(seen, _mm_andnot_si128(O::first_lanes(t - c.n), value));
            else
                seen = O::max(seen, value);
        }
        x.hx = hx;
        x.ex = ex;
        x.fx = fx;
        x.up_prev = open_v;
        below_h[t - (L - 1)] = top_lane<T>(hx);
        below_f[t - (L - 1)] = top_lane<T>(fx);
        return code;
    }

    // A step of a banded pass, its kind tested at run time.
    template <bool Flags>
    static inline V band_step(const StepConsts& c, std::size_t t, Lanes& x, const Strip& st,
                              const T* above_h, const T* above_f, T* below_h, T* below_f,
                              V& seen, std::size_t band) {
        const V in_band = band_lanes(st, t, band);
        auto go = [&](auto warm, auto tail) {
            return step<Flags, decltype(warm)::value, decltype(tail)::value, true>(
                c, t, x, st, above_h, above_f, below_h, below_f, seen, in_band);
        };
        if (t < L) return t > c.n ? go(std::true_type{}, std::true_type{})
                                  : go(std::true_type{}, std::false_type{});
        return t > c.n ? go(std::false_type{}, std::true_type{})
                       : go(std::false_type{}, std::false_type{});
    }

    // H of `lane` after a step.
    T value_of(const Lanes& x, std::size_t lane) const {
        return cell_sub(lane_value<T>(x.hx, lane), s.open);
    }
};

}  // namespace strip_detail

// The forward pass of the full matrix of query (m >= 1 tokens) against
// target (n >= lanes tokens) in cells of type T, and the flags of its cells
// on request.  Local passes also bound the H of the cells with
// |i - j| <= band (band_max) when a band is given.
//
// The local best cell is the first strict maximum in query-major order: each
// strip keeps per lane its maximum and the first chunk that reached it; the
// one chunk that holds a new best runs again to find its first column.
//
// Blocks: the pass keeps the rows below the strips and the chunk registers
// of one block of K strips at a time.  With one block for every strip it
// keeps them all; with more, the forward pass keeps the rows above every
// block, and a walk that reaches a block runs its strips again from the row
// above it, up to the column at which the walk entered it (a walk only moves
// up and left, so it reads no cell of a block to the right of that column,
// and those cells read none to their right).  Either way a chunk runs the
// same steps from the same registers, so every value and flag is the same.
template <bool Local, class T, bool Narrow = false>
class AffineStrips {
    static_assert(!Narrow || (Local && sizeof(T) == 1), "narrow passes are local 8-bit passes");
    using K = strip_detail::AffineStripKernel<Local, T, Narrow>;
    using Lanes = strip_detail::Lanes;
    using V = strip_detail::V;
    using O = typename K::O;
    static constexpr std::size_t L = K::L;
    static constexpr std::size_t kChunk = strip_detail::kChunk;

public:
    // The strips of an m-row query.
    static std::size_t strip_count(std::size_t m) { return (m + L - 1) / L; }

    // At least the bytes a pass keeps for m x n cells in blocks of `block`
    // strips (SIZE_MAX when that overflows).
    static std::size_t memory(std::size_t m, std::size_t n, std::size_t block) {
        const std::size_t strips = strip_count(m);
        block = std::clamp<std::size_t>(block, 1, std::max<std::size_t>(strips, 1));
        const std::size_t blocks = (strips + block - 1) / block;
        const std::size_t kept = blocks > 1 ? blocks : 0;
        std::size_t row, rows, states, out;
        if (n > SIZE_MAX / 4 || __builtin_mul_overflow(n + 2 * L + 1, 2 * sizeof(T), &row) ||
            __builtin_mul_overflow(block + 1 + kept, row, &rows) ||
            __builtin_mul_overflow(block, n / kChunk + 2, &states) ||
            __builtin_mul_overflow(states, sizeof(Lanes), &states) ||
            __builtin_add_overflow(rows, states, &out))
            return SIZE_MAX;
        return out;
    }

    // The strips of a block that keep the fewest bytes: about
    // sqrt(strips x row / (row + registers)).
    static std::size_t balanced_block(std::size_t m, std::size_t n) {
        const double row = 2.0 * double(sizeof(T)) * double(n + 2 * L + 1);
        const double registers = double(sizeof(Lanes)) * double(n / kChunk + 2);
        const double k = std::ceil(std::sqrt(double(strip_count(m)) * row / (row + registers)));
        return std::max<std::size_t>(1, static_cast<std::size_t>(k));
    }

    // `stop` (local passes without a band): the optimum, when known; the
    // pass ends with the strip whose best cell reaches it, since no cell
    // below can be the first strict maximum.
    // The checkpoint (when given) is reached between blocks of strips, of
    // the forward pass and of every block a walk runs again.
    AffineStrips(const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,
                 const CellScores<T>& scores, std::size_t band = SIZE_MAX,
                 std::size_t block = SIZE_MAX,
                 std::int64_t stop = std::numeric_limits<std::int64_t>::max(),
                 Checkpoint* checkpoint = nullptr)
        : k_(q, m, t, n, scores), checkpoint_(checkpoint),
          stop_(band == SIZE_MAX ? stop : std::numeric_limits<std::int64_t>::max()) {
        if (m == 0 || n < L) throw std::logic_error("affine strips need a full vector of target");
        if (m == SIZE_MAX || n > SIZE_MAX / 4 - 4 * L) throw std::bad_alloc();
        strips_ = strip_count(m);
        block_ = std::clamp<std::size_t>(block, 1, strips_);
        steps_ = n + L - 1;
        chunks_ = (steps_ + kChunk - 1) / kChunk;
        row_cells_ = n + 2 * L + 1;
        const std::size_t pair_cells = checked_product(2, row_cells_);
        rows_.assign(checked_product(block_ + 1, pair_cells), kMinusInf<T>);
        if (block_ < strips_)
            kept_.assign(checked_product((strips_ + block_ - 1) / block_, pair_cells), T(0));
        states_.reset(new Lanes[checked_product(block_, chunks_)]);
        // Row 0: H is 0 (local) or the border; F is minus infinity.
        T* h0 = above_h(0);
        for (std::size_t j = 0; j <= n; ++j) h0[j] = k_.edge_hx(j);
        forward(band);
    }

    bool complete() const { return complete_; }
    std::int64_t score() const { return score_; }
    std::uint64_t end_i() const { return end_i_; }
    std::uint64_t end_j() const { return end_j_; }
    std::int64_t band_max() const { return band_max_; }

    // The flag byte of cell (i, j), 1 <= i <= m, 1 <= j <= n.
    std::uint8_t flag(std::uint64_t i, std::uint64_t j) {
        const std::size_t r = static_cast<std::size_t>(i - 1), strip = r / L, lane = r % L;
        const std::size_t step = static_cast<std::size_t>(j) + lane;
        const std::size_t chunk = (step - 1) / kChunk;
        if (strip != flag_strip_ || chunk != flag_chunk_) {
            if (strip / block_ != held_block_) run_block(strip / block_, static_cast<std::size_t>(j));
            rerun_with_flags(strip, chunk);
        }
        return flags_[(step - 1 - chunk * kChunk) * L + lane];
    }

private:
    // The rows above the slot-th strip of the held block (slot `block_`:
    // below its last strip).
    T* row_pair(std::size_t slot) { return rows_.data() + 2 * slot * row_cells_; }
    T* above_h(std::size_t slot) { return row_pair(slot) + (L - 1); }
    T* above_f(std::size_t slot) { return above_h(slot) + row_cells_; }
    Lanes* states(std::size_t slot) { return states_.get() + slot * chunks_; }

    // Steps [from, to) of the strip in `slot`; with Flags their flag bytes
    // go to `out`, L bytes per step from step `from`.  Local: `seen` per
    // lane the maximum of the steps' H.  Inlined where it runs (a chunk of
    // steps a call would cost short pairs a tenth more).
    template <bool Flags>
    [[gnu::always_inline]] inline void run(std::size_t slot, const strip_detail::Strip& st,
                                           Lanes& lanes, std::size_t from, std::size_t to,
                                           V& seen_so_far, std::uint8_t* out) {
        // The registers and constants in locals (see StepConsts).
        Lanes x = lanes;
        V seen = seen_so_far;
        const T* ah = above_h(slot);
        const T* af = above_f(slot);
        T* bh = above_h(slot + 1);
        T* bf = above_f(slot + 1);
        const std::size_t n = k_.n;
        const typename K::StepConsts consts = k_.step_consts();
        std::size_t t = from;
        auto emit = [&](V c) {
            if constexpr (Flags) strip_detail::store_step<T>(out + (t - from) * L, c);
        };
        const V none = O::zero();
        for (; t < std::min(to, L); ++t)
            emit(K::template step<Flags, true, false, false>(consts, t, x, st, ah, af, bh, bf,
                                                             seen, none));
        for (; t < std::min(to, n + 1); ++t)
            emit(K::template step<Flags, false, false, false>(consts, t, x, st, ah, af, bh, bf,
                                                              seen, none));
        for (; t < to; ++t)
            emit(K::template step<Flags, false, true, false>(consts, t, x, st, ah, af, bh, bf,
                                                             seen, none));
        lanes = x;
        seen_so_far = seen;
    }

    // The rows above block b, the first slot's, to and from the kept rows.
    void keep_block_row(std::size_t b) {
        std::copy_n(row_pair(0), 2 * row_cells_, kept_.data() + b * 2 * row_cells_);
    }

    void forward(std::size_t band) {
        const std::size_t m = k_.m, n = k_.n;
        const std::size_t last_lane = (m - 1) % L;
        T best_value = 0;
        std::size_t best_i = 0, best_j = 0;
        T band_best = 0;
        std::size_t last_strip = strips_ - 1;
        if (!kept_.empty()) keep_block_row(0);
        // Strips in blocks (run_row_blocks), the checkpoint (when given)
        // reached between them; a run that stops early ends its block.
        run_row_blocks(checkpoint_, steps_ * L, 0, strips_, [&](std::size_t from, std::size_t to) {
            for (std::size_t strip = from; strip < to; ++strip) {
                const std::size_t slot = strip % block_;
                if (slot == 0 && strip > 0) {
                    // The row below the last block is the row above this one.
                    std::copy_n(row_pair(block_), 2 * row_cells_, row_pair(0));
                    keep_block_row(strip / block_);
                }
                const strip_detail::Strip st = k_.strip(strip * L + 1);
                const std::size_t width = std::min(L, m - strip * L);
                Lanes x = k_.lanes_before(st, 1, above_h(slot));
                Lanes* chunk_states = states(slot);
                alignas(16) T lane_max[L] = {};
                std::size_t lane_chunk[L] = {};
                // The steps that hold this strip's band cells: lane k is on
                // diagonal i0 + 2k - t.
                const std::size_t win_lo = st.i0 > band ? st.i0 - band : 0;
                const std::size_t win_hi = band == SIZE_MAX ? 0 : st.i0 + 2 * (L - 1) + band;
                for (std::size_t c = 0; c < chunks_; ++c) {
                    chunk_states[c] = x;
                    const std::size_t first = c * kChunk + 1;
                    const std::size_t last = std::min(first + kChunk - 1, steps_);
                    V seen = O::zero();
                    run<false>(slot, st, x, first, last + 1, seen, nullptr);
                    if (!Local && strip == strips_ - 1 && first <= n + last_lane &&
                        n + last_lane <= last) {
                        // H(m, n) is lane last_lane at step n + last_lane.
                        Lanes y = chunk_states[c];
                        run<false>(slot, st, y, first, n + last_lane + 1, seen, nullptr);
                        score_ = static_cast<std::int64_t>(k_.value_of(y, last_lane));
                    }
                    if constexpr (Local) {
                        alignas(16) T cm[L];
                        O::store(cm, seen);
                        const bool in_window =
                            band != SIZE_MAX && first <= win_hi && last >= win_lo;
                        for (std::size_t l = 0; l < width; ++l) {
                            if (cm[l] > lane_max[l]) {
                                lane_max[l] = cm[l];
                                lane_chunk[l] = c;
                            }
                            if (in_window && cm[l] > band_best) band_best = cm[l];
                        }
                    }
                }
                if constexpr (Local) {
                    // The last lane (row) of the strip that beats the rows before it.
                    std::size_t lane = L;
                    for (std::size_t l = 0; l < width; ++l)
                        if (lane_max[l] > best_value) {
                            best_value = lane_max[l];
                            lane = l;
                        }
                    if constexpr (Narrow) {
                        if (best_value == std::numeric_limits<T>::max()) {
                            complete_ = false;
                            return true;
                        }
                    }
                    if (lane < L) {
                        const std::size_t c = lane_chunk[lane];
                        const std::size_t last = std::min((c + 1) * kChunk, steps_);
                        Lanes y = chunk_states[c];
                        V seen = O::zero();
                        std::size_t t = c * kChunk + 1;
                        for (; t < last; ++t) {
                            run<false>(slot, st, y, t, t + 1, seen, nullptr);
                            if (t > lane && t - lane <= n &&
                                k_.value_of(y, lane) == best_value)
                                break;
                        }
                        best_i = st.i0 + lane;
                        best_j = t - lane;
                    }
                    if (static_cast<std::int64_t>(best_value) >= stop_) {
                        last_strip = strip;
                        return true;
                    }
                }
            }
            return false;
        });
        if (!complete_) return;
        // The block of the last strip run is held whole up to that strip.
        held_block_ = last_strip / block_;
        if constexpr (Local) {
            end_i_ = best_i;
            end_j_ = best_j;
            score_ = static_cast<std::int64_t>(best_value);
            if (band != SIZE_MAX) band_max_ = static_cast<std::int64_t>(band_best);
        } else {
            end_i_ = m;
            end_j_ = n;
        }
    }

    // Block b again from the rows above it, every strip up to the step at
    // which its last lane reaches column j, with its chunk registers.
    void run_block(std::size_t b, std::size_t j) {
        std::copy_n(kept_.data() + b * 2 * row_cells_, 2 * row_cells_, row_pair(0));
        const std::size_t last_step = std::min(steps_, j + L - 1);
        const std::size_t first_strip = b * block_;
        const std::size_t end_strip = std::min(strips_, first_strip + block_);
        run_row_blocks(checkpoint_, last_step * L, first_strip, end_strip,
                       [&](std::size_t from, std::size_t to) {
            V seen = O::zero();
            for (std::size_t strip = from; strip < to; ++strip) {
                const std::size_t slot = strip - first_strip;
                const strip_detail::Strip st = k_.strip(strip * L + 1);
                Lanes x = k_.lanes_before(st, 1, above_h(slot));
                Lanes* chunk_states = states(slot);
                for (std::size_t c = 0; c * kChunk < last_step; ++c) {
                    chunk_states[c] = x;
                    const std::size_t first = c * kChunk + 1;
                    run<false>(slot, st, x, first, std::min(first + kChunk - 1, last_step) + 1,
                               seen, nullptr);
                }
            }
            return false;
        });
        // The walk runs many blocks, each maybe less than a piece.
        short_loop_done(checkpoint_, last_step * L, end_strip - first_strip);
        held_block_ = b;
    }

    void rerun_with_flags(std::size_t strip, std::size_t chunk) {
        const std::size_t slot = strip - held_block_ * block_;
        const strip_detail::Strip st = k_.strip(strip * L + 1);
        Lanes x = states(slot)[chunk];
        const std::size_t first = chunk * kChunk + 1;
        V seen = O::zero();
        run<true>(slot, st, x, first, std::min(first + kChunk - 1, steps_) + 1, seen, flags_);
        flag_strip_ = strip;
        flag_chunk_ = chunk;
    }

    K k_;
    Checkpoint* checkpoint_;
    std::int64_t stop_;
    std::size_t strips_ = 0, block_ = 1, steps_ = 0, chunks_ = 0, row_cells_ = 0;
    // The hx and fx rows above every strip of the held block and below its
    // last: a pair of rows per slot.
    AlignedVector<T> rows_;
    // With more than one block: the rows above every block, a pair each.
    AlignedVector<T> kept_;
    std::unique_ptr<Lanes[]> states_;  // strip by strip of the held block, chunk by chunk
    std::size_t held_block_ = SIZE_MAX;
    bool complete_ = true;
    std::int64_t score_ = 0;  // local: the best value; global: H(m, n)
    std::uint64_t end_i_ = 0, end_j_ = 0;
    std::int64_t band_max_ = std::numeric_limits<std::int64_t>::max();
    // The flags of one chunk run again, L bytes per step (16 spare bytes for
    // the last step's store).
    alignas(16) std::uint8_t flags_[kChunk * L + 16];
    std::size_t flag_strip_ = SIZE_MAX, flag_chunk_ = SIZE_MAX;
};

// The score of the banded pass (the scalar one's band and edges): local, the
// best H of the band's cells; global, H(m, n).  For query (m >= 1 tokens)
// against target (n >= lanes tokens), `band` < max(m, n) and at least
// |m - n|, gap parts of 0 or less, 8- and 16-bit cells.
template <bool Local, class T>
std::int64_t affine_strip_band_score(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                                     std::size_t n, const CellScores<T>& scores,
                                     std::size_t band, Checkpoint* checkpoint) {
    static_assert(sizeof(T) <= 2, "saturating lanes are 8 or 16 bits wide");
    using K = strip_detail::AffineStripKernel<Local, T, true>;
    using strip_detail::Lanes;
    using strip_detail::V;
    using O = typename K::O;
    constexpr std::size_t L = K::L;
    if (m == 0 || n < L || scores.open > 0 || scores.extend > 0)
        throw std::logic_error("banded strips need a full vector of target and gap parts <= 0");
    if (m == SIZE_MAX || n > SIZE_MAX / 4 - 8 * L) throw std::bad_alloc();
    const K k(q, m, t, n, scores);
    const std::size_t steps = n + L - 1, strips = (m + L - 1) / L;
    // Two hx and fx rows, indexed j = -(3L) .. n + 3L.
    const std::size_t pad = 3 * L, row_cells = n + 2 * pad + 1;
    AlignedVector<T> rows;
    rows.assign(checked_product(row_cells, 4), kMinusInf<T>);
    T* rows_above_h = rows.data() + pad;
    T* rows_above_f = rows_above_h + row_cells;
    T* rows_below_h = rows_above_f + row_cells;
    T* rows_below_f = rows_below_h + row_cells;
    for (std::size_t j = 0; j <= std::min(n, band); ++j) rows_above_h[j] = k.edge_hx(j);
    const std::size_t last_lane = (m - 1) % L;
    V seen = O::zero();
    std::int64_t end = 0;
    // Strips in blocks, the checkpoint (when given) reached between them: a
    // strip's steps span the band, 2 x band + 2 x L of them at most.
    const std::size_t strip_cells = checked_product(std::min(steps, 2 * band + 2 * L), L);
    run_row_blocks(checkpoint, strip_cells, 0, strips, [&](std::size_t from, std::size_t to) {
        const typename K::StepConsts c = k.step_consts();
        const V none = O::zero();
        V seen_so_far = seen;
        T* above_h = rows_above_h;
        T* above_f = rows_above_f;
        T* below_h = rows_below_h;
        T* below_f = rows_below_f;
        for (std::size_t strip = from; strip < to; ++strip) {
            const std::size_t i0 = strip * L + 1;
            const bool last_strip = strip == strips - 1;
            const strip_detail::Strip st = k.strip(i0, band);
            // Lane k is in the band from step i0 + 2k - band to i0 + 2k + band.
            const std::size_t first = i0 > band ? i0 - band : 1;
            const std::size_t last = std::min(steps, i0 + 2 * (L - 1) + band);
            // The row below holds minus infinity wherever this strip writes no
            // band cell of it; the next strip reads it up to step last + L.
            const std::size_t clear_lo = first - std::min(first, L), clear_hi = last + L + 1;
            std::fill(below_h + clear_lo, below_h + clear_hi, kMinusInf<T>);
            std::fill(below_f + clear_lo, below_f + clear_hi, kMinusInf<T>);
            Lanes x = k.lanes_before(st, first, above_h);
            // Every lane is inside the band, at or after column 1 and at or
            // before column n from step inner_lo to inner_hi; the global end
            // cell is read after its step, which runs on the slow road.
            const std::size_t all_in = i0 + 2 * (L - 1);
            const std::size_t inner_lo = std::max({first, L, all_in - std::min(band, all_in)});
            std::size_t inner_hi = std::min({last, n, i0 + band});
            if (!Local && last_strip) inner_hi = std::min(inner_hi, n + last_lane - 1);
            // Rows past m in the last strip stay out of the local maximum.
            V strip_seen = O::zero();
            std::size_t ts = first;
            for (; ts <= last && ts < inner_lo; ++ts)
                K::template band_step<false>(c, ts, x, st, above_h, above_f, below_h, below_f,
                                             strip_seen, band);
            for (; ts <= inner_hi; ++ts)
                K::template step<false, false, false, false>(c, ts, x, st, above_h, above_f,
                                                             below_h, below_f, strip_seen, none);
            for (; ts <= last; ++ts) {
                K::template band_step<false>(c, ts, x, st, above_h, above_f, below_h, below_f,
                                             strip_seen, band);
                if (!Local && last_strip && ts == n + last_lane)
                    end = static_cast<std::int64_t>(k.value_of(x, last_lane));
            }
            if (last_strip) strip_seen = _mm_and_si128(strip_seen, O::first_lanes(last_lane + 1));
            seen_so_far = O::max(seen_so_far, strip_seen);
            std::swap(above_h, below_h);
            std::swap(above_f, below_f);
        }
        seen = seen_so_far;
        rows_above_h = above_h;
        rows_above_f = above_f;
        rows_below_h = below_h;
        rows_below_f = below_f;
        return false;
    });
    if constexpr (Local) return static_cast<std::int64_t>(O::horizontal_max(seen));
    return end;
}

}  // namespace kelvro::affine_cigar

#endif  // KELVRO_VARNEL
