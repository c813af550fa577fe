// The linear-gap move matrix filled with SSE4.1 lanes, cell for cell the
// same values and moves as the scalar fill of linear_traceback.hpp (same
// wrapping additions, same comparisons, same tie order), so every path and
// end cell is the same.
//
// Layout: the query is cut into strips of L = lanes rows.  A strip sweeps
// the target along its anti-diagonals: at step t lane k holds cell
// (i0 + k, t - k), where i0 is the strip's first row.  The left neighbour of
// a lane is its own previous value, the upper neighbour the previous value
// of the lane below, moved up one lane with the last row of the strip above
// entering lane 0; the diagonal neighbour is that same moved vector one step
// earlier.  Lanes before column 1 hold the column-0 value of their row;
// lanes past column n compute values that nothing valid reads.
//
// Moves are stored strip by strip, L bytes per step (lane k at byte k); the
// last strip keeps only its r real rows per step (each step's store spills
// into the next step's bytes, which that step overwrites).  The local end
// cell is the first strict maximum in query-major order: per lane the first
// strict maximum along the row, then the rows in order.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "core/checkpoint.hpp"
#include "farrar/aligned_buffer.hpp"
#include "farrar/simd_ops.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro::linear_strip {

using backend_varnel::detail::LaneOps;
using backend_varnel::detail::V;

// The filled moves of one call, with its end cell and score; move(i, j)
// answers for every cell of the (m + 1) x (n + 1) matrix, edges included.
struct StripFill {
    std::unique_ptr<std::uint8_t[]> moves;
    std::size_t lane_shift = 0;   // log2 of the lanes of a strip
    std::size_t stride = 0;       // bytes of a full strip
    std::size_t last_strip = 0;   // index of the last strip
    std::size_t last_lanes = 0;   // its real rows, 1..lanes
    bool local = true;
    std::size_t end_i = 0;
    std::size_t end_j = 0;
    std::int64_t score = 0;

    std::uint8_t move(std::size_t i, std::size_t j) const {
        if (i == 0 || j == 0) {
            if (local) return kTraceStop;
            return i != 0 ? kTraceVertical : j != 0 ? kTraceHorizontal : kTraceStop;
        }
        const std::size_t r = i - 1, s = r >> lane_shift;
        const std::size_t k = r & ((std::size_t(1) << lane_shift) - 1);
        const std::size_t width = s == last_strip ? last_lanes : std::size_t(1) << lane_shift;
        return moves[s * stride + (j - 1 + k) * width + k];
    }
};

namespace detail {

template <class T>
inline constexpr std::size_t kLanes = 16 / sizeof(T);

// Steps whose codes fill one 16-byte store: 1, 2 or 4; 64-bit lanes store
// their two bytes step by step.
template <class T>
inline constexpr std::size_t kGroup = sizeof(T) <= 4 ? sizeof(T) : 1;

// The codes of kGroup<T> consecutive steps as 16 bytes, step by step.
template <class T>
inline V pack_group(const V* c) {
    if constexpr (sizeof(T) == 1 || sizeof(T) == 8) return c[0];
    else if constexpr (sizeof(T) == 2) return _mm_packus_epi16(c[0], c[1]);
    else
        return _mm_packus_epi16(_mm_packus_epi32(c[0], c[1]), _mm_packus_epi32(c[2], c[3]));
}

// The codes of one step as 16 bytes whose first L bytes are the lanes
// (for the two lanes of 64 bits, only the first two bytes are stored).
template <class T>
inline void store_step(std::uint8_t* p, V c) {
    if constexpr (sizeof(T) == 1) {
        _mm_storeu_si128(reinterpret_cast<V*>(p), c);
    } else if constexpr (sizeof(T) == 2) {
        _mm_storel_epi64(reinterpret_cast<V*>(p), _mm_packus_epi16(c, c));
    } else if constexpr (sizeof(T) == 4) {
        const V w = _mm_packus_epi32(c, c);
        const std::int32_t x = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        std::memcpy(p, &x, 4);
    } else {
        const std::uint16_t x = static_cast<std::uint16_t>(_mm_cvtsi128_si32(
            _mm_shuffle_epi8(c, _mm_setr_epi8(0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1))));
        std::memcpy(p, &x, 2);
    }
}

template <class T>
inline T top_lane(V v) {
    if constexpr (sizeof(T) == 1) return static_cast<T>(_mm_extract_epi8(v, 15));
    else if constexpr (sizeof(T) == 2) return static_cast<T>(_mm_extract_epi16(v, 7));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(_mm_extract_epi32(v, 3));
    else return static_cast<T>(_mm_extract_epi64(v, 1));
}

template <class T>
inline T lane_value(V v, std::size_t lane) {
    alignas(16) T x[kLanes<T>];
    _mm_store_si128(reinterpret_cast<V*>(x), v);
    return x[lane];
}

// 3 in the lanes of an all-ones mask, 0 elsewhere.
template <class T>
inline V mask_to_three(V mask, V three) {
    if constexpr (sizeof(T) == 1) return _mm_and_si128(mask, three);
    else if constexpr (sizeof(T) == 2) return _mm_srli_epi16(mask, 14);
    else if constexpr (sizeof(T) == 4) return _mm_srli_epi32(mask, 30);
    else return _mm_srli_epi64(mask, 62);
}

// The codes with 0 where the (floored, never negative) value is 0.
template <class T>
inline V stop_at_zero(V code, V value, V zero) {
    if constexpr (sizeof(T) == 1) return _mm_sign_epi8(code, value);
    else if constexpr (sizeof(T) == 2) return _mm_sign_epi16(code, value);
    else if constexpr (sizeof(T) == 4) return _mm_sign_epi32(code, value);
    else return _mm_andnot_si128(_mm_cmpeq_epi64(value, zero), code);
}

template <class T>
inline V lane_sub(V a, V b) {
    if constexpr (sizeof(T) == 1) return _mm_sub_epi8(a, b);
    else if constexpr (sizeof(T) == 2) return _mm_sub_epi16(a, b);
    else if constexpr (sizeof(T) == 4) return _mm_sub_epi32(a, b);
    else return _mm_sub_epi64(a, b);
}

// gap * k at the cell width, wrapping like k repeated cell additions.
template <class T>
inline T gap_times(T gap, std::size_t k) {
    return static_cast<T>(static_cast<std::uint64_t>(static_cast<std::int64_t>(gap)) *
                          static_cast<std::uint64_t>(k));
}

// The constants and buffers of one call, and one step of a strip.
//
// The lanes carry each value plus the gap (wrapping): the left candidate of a
// cell is then its left neighbour as carried, the upper one the carried
// vector moved up a lane, and the diagonal one the previous step's upper
// candidate plus (substitution - gap).  Every candidate is the scalar fill's
// candidate to the last bit.
template <bool Local, class T>
struct StripKernel {
    using O = LaneOps<T>;
    static constexpr std::size_t L = kLanes<T>;

    // The registers a strip carries from step to step.
    struct Lanes {
        V query;      // the strip's query tokens
        V edge;       // column 0 of the strip's rows
        V carried;    // the previous step's values plus gap
        V vert_prev;  // the previous step's upper candidates
        V chunk_max;  // local: per lane the maximum of the current chunk of steps
    };

    std::size_t m, n;
    V delta, mismatch_less_gap, gap, one, three, zero;  // delta = match - mismatch
    T gap_cell;
    AlignedVector<T> query;   // tokens as lane values, m rounded up to L, zero padded
    AlignedVector<T> target;  // reversed, L padding cells each side
    AlignedVector<T> rows;    // two rows plus gap: the row above a strip and its last row
    T* above = nullptr;       // above[j], j = -(L - 1) .. n + L
    T* below = nullptr;

    StripKernel(const std::uint8_t* q, std::size_t qlen, const std::uint8_t* t, std::size_t tlen,
                T a, T b, T g)
        : m(qlen), n(tlen), gap_cell(g) {
        delta = O::set1(cell_sub(a, b));
        mismatch_less_gap = O::set1(cell_sub(b, g));
        gap = O::set1(g);
        one = O::set1(1);
        three = O::set1(3);
        zero = O::zero();
        query.assign(checked_product((m + L - 1) / L, L), T(0));
        for (std::size_t x = 0; x < m; ++x) query[x] = static_cast<T>(q[x]);
        target.assign(n + 2 * L, T(0));
        for (std::size_t x = 0; x < n; ++x) target[L + x] = static_cast<T>(t[n - 1 - x]);
        const std::size_t row_cells = n + 2 * L + 1;
        rows.assign(checked_product(row_cells, 2), T(0));
        above = rows.data() + (L - 1);
        below = above + row_cells;
        // Row 0: 0 (local) or gap * j (global), plus gap.
        T h = 0;
        for (std::size_t j = 0; j <= n; ++j) {
            above[j] = cell_add(h, g);
            if (!Local) h = cell_add(h, g);
        }
    }

    static T cell_sub(T a, T b) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
    }

    // The registers at the start of the strip whose first row is i0.
    Lanes start(std::size_t strip, std::size_t i0) const {
        Lanes s;
        s.query = O::load(query.data() + strip * L);
        if constexpr (Local) {
            s.edge = zero;
        } else {
            alignas(16) T b[L];
            for (std::size_t k = 0; k < L; ++k) b[k] = gap_times(gap_cell, i0 + k);
            s.edge = O::load(b);
        }
        s.carried = O::add(s.edge, gap);
        s.vert_prev = O::lane0(above[0]);
        s.chunk_max = zero;
        return s;
    }

    // What the steps of a strip read, copied into a local of the loop that
    // runs them: a store of a move code or of a cell may alias the kernel's
    // members, which that loop would otherwise load again at every step.
    struct StepConsts {
        V delta, mismatch_less_gap, gap, one, three, zero;
        const T* above;
        T* below;
        const T* target_end;  // the reversed target's end: target.data() + L + n
        std::size_t n;
    };

    StepConsts step_consts() const {
        return StepConsts{delta, mismatch_less_gap, gap,   one, three, zero,
                          above, below,             target.data() + L + n, n};
    }

    // Step `t` of a strip: the lane values advance, the strip's last row
    // goes to `below` and the move codes are returned.  `Warm`: some lanes
    // are still at or before column 0; `Tail`: some are past column n (left
    // out of the local maxima).
    template <bool Warm, bool Tail>
    static inline V step(const StepConsts& c, std::size_t t, Lanes& s) {
        // Lane L - 1 of the loaded row block is above[t]: it enters lane 0.
        const V row = _mm_loadu_si128(reinterpret_cast<const V*>(c.above + t - (L - 1)));
        const V vert = _mm_alignr_epi8(s.carried, row, 16 - sizeof(T));
        const V horiz = s.carried;
        const V tv = _mm_loadu_si128(reinterpret_cast<const V*>(c.target_end - t));
        const V sub = O::add(c.mismatch_less_gap, _mm_and_si128(O::eq(tv, s.query), c.delta));
        const V diag = O::add(s.vert_prev, sub);
        const V take_vert = O::gt(vert, diag);
        const V taken = O::max(diag, vert);
        const V take_horiz = O::gt(horiz, taken);
        V value = O::max(taken, horiz);
        V code =
            _mm_or_si128(lane_sub<T>(c.one, take_vert), mask_to_three<T>(take_horiz, c.three));
        if constexpr (Local) {
            value = O::max(value, c.zero);
            code = stop_at_zero<T>(code, value, c.zero);
        }
        if constexpr (Warm) {
            // Lanes k >= t are at or before column 0: their row's edge value.
            value = _mm_blendv_epi8(s.edge, value, O::first_lanes(t));
        }
        if constexpr (Local) {
            if constexpr (Tail)
                s.chunk_max =
                    O::max(s.chunk_max, _mm_andnot_si128(O::first_lanes(t - c.n), value));
            else
                s.chunk_max = O::max(s.chunk_max, value);
        }
        s.carried = O::add(value, c.gap);
        c.below[t - (L - 1)] = top_lane<T>(s.carried);
        s.vert_prev = vert;
        return code;
    }

    // The value of `lane` after a step.
    T value_of(const Lanes& s, std::size_t lane) const {
        return cell_sub(lane_value<T>(s.carried, lane), gap_cell);
    }
};

}  // namespace detail

// The strips of one call, run one at a time over the row above them, which
// the sweep holds: row 0 at the start, then the last row of each strip run.
// A copy of that row restarts the sweep at the next strip (it is all that
// strip reads), which is how a pass that keeps only some rows recomputes the
// rows below one of them.
//
// The local end cell: each strip keeps, per lane, its maximum and the first
// chunk of kChunk steps that reached it, with the lane registers at the
// start of every chunk.  When a lane's maximum beats the best of the rows
// above, that one chunk runs again (the same steps, the same values) to find
// the first column of the maximum.
template <bool Local, class T>
class StripSweep {
public:
    using Kernel = detail::StripKernel<Local, T>;
    static constexpr std::size_t L = Kernel::L;

    // The first strict maximum in query-major order of the strips run so
    // far (local sweeps).
    struct Best {
        T value = 0;
        std::size_t i = 0, j = 0;
    };

    // Query of m >= 1 tokens, target of n >= L tokens.
    StripSweep(const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,
               T match, T mismatch, T gap)
        : k_(q, check_lengths(m, n), t, n, match, mismatch, gap),
          m_(m),
          steps_(n + L - 1),
          strips_((m + L - 1) / L),
          chunk_start_(Local ? new typename Kernel::Lanes[(steps_ + kChunk - 1) / kChunk]
                             : nullptr) {}

    std::size_t strips() const { return strips_; }
    // The steps of a strip: lane k holds column t - k at step t.
    std::size_t steps() const { return steps_; }
    // The rows of strip s.
    std::size_t lanes(std::size_t s) const { return s + 1 == strips_ ? m_ - s * L : L; }
    // The held row as the kernel carries it: row_cells() cells.
    std::size_t row_cells() const { return k_.n + 2 * L + 1; }
    const T* row() const { return k_.above - (L - 1); }
    void set_row(const T* cells) { std::copy_n(cells, row_cells(), k_.above - (L - 1)); }
    // Global sweeps: H(m, n), once the last strip has run.
    T last_cell() const { return last_cell_; }

    // Strip s over the held row, steps 1 .. last_step (every column of every
    // lane when last_step is steps(); columns up to last_step + 1 - L of
    // every lane when it is less, the only ones that are then right); its
    // last row becomes the held row.  With `mv`, the codes of step t at
    // mv + (t - 1) x lanes(s), lane k at byte k, and 16 bytes of slack
    // after the last step's.  With `best` (local sweeps, every step), best
    // is raised to the strip's first strict maximum when it beats it.
    void run(std::size_t s, std::uint8_t* mv, Best* best, std::size_t last_step) {
        using O = LaneOps<T>;
        typename Kernel::Lanes lanes_now = k_.start(s, s * L + 1);
        const std::size_t width = lanes(s);
        const bool last_strip = s + 1 == strips_;
        if (!Local || !best) {
            steps(lanes_now, 1, last_step + 1, mv, width, last_strip);
            std::swap(k_.above, k_.below);
            return;
        }
        const std::size_t chunks = (steps_ + kChunk - 1) / kChunk;
        alignas(16) T lane_max[L] = {};
        std::size_t lane_chunk[L] = {};
        for (std::size_t c = 0; c < chunks; ++c) {
            chunk_start_[c] = lanes_now;
            lanes_now.chunk_max = O::zero();
            steps(lanes_now, c * kChunk + 1, std::min((c + 1) * kChunk, steps_) + 1, mv, width,
                  last_strip);
            alignas(16) T cm[L];
            O::store(cm, lanes_now.chunk_max);
            for (std::size_t x = 0; x < L; ++x)
                if (cm[x] > lane_max[x]) {
                    lane_max[x] = cm[x];
                    lane_chunk[x] = c;
                }
        }
        // The last lane (row) of the strip that beats the rows before it.
        std::size_t lane = L;
        for (std::size_t x = 0; x < width; ++x)
            if (lane_max[x] > best->value) {
                best->value = lane_max[x];
                lane = x;
            }
        if (lane < L) {
            const std::size_t c = lane_chunk[lane];
            const std::size_t last = std::min((c + 1) * kChunk, steps_);
            lanes_now = chunk_start_[c];
            std::size_t tstep = c * kChunk + 1;
            for (; tstep < last; ++tstep) {
                steps(lanes_now, tstep, tstep + 1, nullptr, width, last_strip);
                if (tstep > lane && tstep - lane <= k_.n &&
                    k_.value_of(lanes_now, lane) == best->value)
                    break;
            }
            best->i = s * L + 1 + lane;
            best->j = tstep - lane;
        }
        std::swap(k_.above, k_.below);
    }

private:
    static constexpr std::size_t G = detail::kGroup<T>;
    static constexpr std::size_t kChunk = 32;

    static std::size_t check_lengths(std::size_t m, std::size_t n) {
        if (m == SIZE_MAX || n > SIZE_MAX / 2 - 4 * L) throw std::bad_alloc();
        return m;
    }

    // Steps [from, to) of a strip of `width` lanes; their codes to mv when
    // given (without, the codes are never formed).
    void steps(typename Kernel::Lanes& s, std::size_t from, std::size_t to, std::uint8_t* mv,
               std::size_t width, bool last_strip) {
        if (mv)
            steps_of<true>(s, from, to, mv, width, last_strip);
        else
            steps_of<false>(s, from, to, mv, width, last_strip);
    }

    template <bool Store>
    void steps_of(typename Kernel::Lanes& lanes, std::size_t from, std::size_t to,
                  std::uint8_t* mv, std::size_t width, bool last_strip) {
        const std::size_t n = k_.n;
        // The registers and constants in locals (see StepConsts).
        typename Kernel::Lanes s = lanes;
        const typename Kernel::StepConsts consts = k_.step_consts();
        const std::size_t last_lane = width - 1;
        std::size_t tstep = from;
        const std::size_t warm_end = std::min(to, L), main_end = std::min(to, n + 1);
        for (; tstep < warm_end; ++tstep) {
            const V c = Kernel::template step<true, false>(consts, tstep, s);
            if constexpr (Store) detail::store_step<T>(mv + (tstep - 1) * width, c);
        }
        if constexpr (Store && G > 1) {
            if (width == L) {
                for (; tstep + G <= main_end; tstep += G) {
                    V c[G];
                    for (std::size_t g = 0; g < G; ++g)
                        c[g] = Kernel::template step<false, false>(consts, tstep + g, s);
                    _mm_storeu_si128(reinterpret_cast<V*>(mv + (tstep - 1) * L),
                                     detail::pack_group<T>(c));
                }
            }
        }
        for (; tstep < main_end; ++tstep) {
            const V c = Kernel::template step<false, false>(consts, tstep, s);
            if constexpr (Store) detail::store_step<T>(mv + (tstep - 1) * width, c);
        }
        if (!Local && last_strip && last_lane == 0 && tstep == n + 1)
            last_cell_ = k_.value_of(s, 0);
        for (; tstep < to; ++tstep) {
            const V c = Kernel::template step<false, true>(consts, tstep, s);
            if constexpr (Store) detail::store_step<T>(mv + (tstep - 1) * width, c);
            if (!Local && last_strip && tstep == n + last_lane)
                last_cell_ = k_.value_of(s, last_lane);
        }
        lanes = s;
    }

    Kernel k_;
    std::size_t m_, steps_, strips_;
    std::unique_ptr<typename Kernel::Lanes[]> chunk_start_;
    T last_cell_ = 0;
};

// The move matrix and end cell of the linear-gap alignment of query (m >= 1
// tokens) and target (n >= lanes tokens), in cells of type T; the checkpoint
// (when given) is reached between pieces of strips.
template <bool Local, class T>
StripFill strip_fill(const std::uint8_t* q, std::size_t m, const std::uint8_t* t, std::size_t n,
                     T match, T mismatch, T gap, Checkpoint* checkpoint = nullptr) {
    StripSweep<Local, T> sweep(q, m, t, n, match, mismatch, gap);
    constexpr std::size_t L = StripSweep<Local, T>::L;

    StripFill out;
    out.local = Local;
    out.lane_shift = L == 16 ? 4 : L == 8 ? 3 : L == 4 ? 2 : 1;
    out.stride = checked_product(sweep.steps(), L);
    out.last_strip = sweep.strips() - 1;
    out.last_lanes = sweep.lanes(out.last_strip);
    const std::size_t full = checked_product(out.last_strip, out.stride);
    const std::size_t tail = checked_product(sweep.steps(), out.last_lanes);
    if (full > SIZE_MAX - tail - 16) throw std::bad_alloc();
    out.moves = std::make_unique_for_overwrite<std::uint8_t[]>(full + tail + 16);

    typename StripSweep<Local, T>::Best best;
    RowPieces pieces(checkpoint, out.stride, sweep.strips());
    for (std::size_t s = 0; s < sweep.strips(); ++s) {
        sweep.run(s, out.moves.get() + s * out.stride, Local ? &best : nullptr, sweep.steps());
        pieces.row_done();
    }
    out.end_i = Local ? best.i : m;
    out.end_j = Local ? best.j : n;
    out.score = static_cast<std::int64_t>(Local ? best.value : sweep.last_cell());
    return out;
}

}  // namespace kelvro::linear_strip

#endif  // KELVRO_VARNEL
