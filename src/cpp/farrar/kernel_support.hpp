// Small pieces shared by the Farrar kernels: the mask of lanes that hold
// query positions, sentinel additions, the scalar lane carry and the striped
// buffers of a local state.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "farrar/simd_ops.hpp"
#include "farrar/striped_profile.hpp"

namespace kelvro::farrar_support {

using backend_varnel::detail::LaneOps;
using backend_varnel::detail::V;

// With m = a * segments + b, segments i < b hold a + 1 query positions
// (lanes 0..a) and the others a; the remaining lanes are padding.
template <class T>
struct RealLanes {
    V high;
    V low;
    std::size_t split;
    RealLanes(std::uint64_t query_length, std::uint64_t segments) {
        const std::uint64_t a = query_length / segments;
        split = static_cast<std::size_t>(query_length % segments);
        high = LaneOps<T>::first_lanes(static_cast<std::size_t>(a + 1));
        low = LaneOps<T>::first_lanes(static_cast<std::size_t>(a));
    }
    V at(std::size_t i) const { return i < split ? high : low; }
    // segment(i, best) over the S segments of a column, each folding its H
    // into the maximum of its part (the segments below `split`, and those
    // from `split` on); the column's maximum, each part kept to its query
    // lanes once after the pass (no mask when the query fills every lane).
    template <bool Masked, class Segment>
    V column_best(std::size_t S, Segment&& segment) const {
        using O = LaneOps<T>;
        V best_high = O::zero(), best_low = O::zero();
        std::size_t i = 0;
        if constexpr (Masked) {
#pragma GCC unroll 4
            for (; i < split; ++i) segment(i, best_high);
        }
#pragma GCC unroll 4
        for (; i < S; ++i) segment(i, best_low);
        if constexpr (!Masked) return best_low;
        else return O::max(_mm_and_si128(best_high, high), _mm_and_si128(best_low, low));
    }
};

// Blocks of columns.  A kernel runs its columns in blocks (run_row_blocks,
// core/checkpoint.hpp), with the state's checkpoint reached between them.  A
// block starts from the H column before its first in h_previous (as a
// resumed run does), and one that stops early leaves the H column before its
// stop there: keep_previous_column(st, prev, cells) with `prev` that column,
// wherever the block's alternating buffers left it.
template <class State, class T>
void keep_previous_column(State& st, const T* prev, std::size_t cells) {
    if (prev != st.h_previous.data()) std::copy(prev, prev + cells, st.h_previous.data());
}

// a + b, except that a lane of a holding the lane minimum stays there.
template <class T>
inline V sentinel_add(V a, V b, V vmin) {
    using O = LaneOps<T>;
    return _mm_blendv_epi8(O::add(a, b), a, O::eq(a, vmin));
}

// The magnitude -x of a non-positive score as an unsigned lane value, for
// the unsigned saturating subtraction of 8- and 16-bit lanes (x >= lane
// minimum, so it fits); zero for wider lanes, which do not use it.
template <class T>
inline V unsigned_magnitude(T x) {
    if constexpr (sizeof(T) <= 2) return LaneOps<T>::set1(static_cast<T>(-std::int64_t(x)));
    else return _mm_setzero_si128();
}

// The closed-form carry across lanes in log steps: t = max(t, (t moved up
// s lanes) + s * per_lane) for s = 1, 2, 4, ...; afterwards lane k holds the
// best value leaving lane k from any lane at or below it.  per_lane is the
// (non-positive) score of one full pass down a lane, gap * segments; the
// step constants saturate at the lane minimum instead of wrapping and are
// built once per run, not once per column.  The sums cannot overflow when
// t >= 0 (the callers floor it at 0).
template <class T, class O>
struct CarrySteps {
    static constexpr std::size_t kSteps = O::lanes == 16 ? 4 : O::lanes == 8 ? 3
                                        : O::lanes == 4 ? 2 : 1;
    V step[kSteps];
    explicit CarrySteps(std::int64_t per_lane) {
        for (std::size_t k = 0; k < kSteps; ++k) {
            const std::int64_t c = std::max<std::int64_t>(
                per_lane * (std::int64_t(1) << k), static_cast<std::int64_t>(O::lane_min));
            step[k] = O::set1(static_cast<T>(c));
        }
    }
    V apply(V t) const { return apply_from<0>(t); }

private:
    template <std::size_t K>
    V apply_from(V t) const {
        if constexpr (K < kSteps) {
            t = O::max(t, O::adds(O::template shift_up_by<(1 << K)>(t), step[K]));
            return apply_from<K + 1>(t);
        } else {
            return t;
        }
    }
};

// What the register columns of the local kernels (linear and affine, a
// query of S segments on lanes of 8 or 16 bits kept in registers from
// column to column) share: the query's lanes, the closed-form carry of
// `per_segment` a segment, the sum (saturating on a saturating run), the
// test that a query lane reached the lane maximum, and the best of the
// query lanes from the maxima of each segment.
template <class T, class O, bool Saturate, std::size_t S>
struct RegisterLanes {
    RealLanes<T> real;
    CarrySteps<T, O> carry;
    RegisterLanes(std::uint64_t query_length, std::int64_t per_segment)
        : real(query_length, S), carry(per_segment * std::int64_t(S)) {}
    static V plus(V a, V b) { return Saturate ? O::adds(a, b) : O::add(a, b); }
    bool saturated(const V (&H)[S]) const {
        const V top_value = O::set1(std::numeric_limits<T>::max());
        V top = _mm_and_si128(O::eq(H[0], top_value), real.at(0));
        for (std::size_t i = 1; i < S; ++i)
            top = _mm_or_si128(top, _mm_and_si128(O::eq(H[i], top_value), real.at(i)));
        return O::any(top);
    }
    V best_of(const V (&best)[S]) const {
        V out = _mm_and_si128(best[0], real.at(0));
        for (std::size_t i = 1; i < S; ++i)
            out = O::max(out, _mm_and_si128(best[i], real.at(i)));
        return out;
    }
};

// Wrapping lane arithmetic on scalars.
template <class T>
inline T wrap_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

// a + b on a lane value: wrapping, or (Saturate) held at the lane minimum
// and maximum.
template <bool Saturate, class T>
inline T lane_add(T a, std::int64_t b) {
    if constexpr (Saturate) {
        const std::int64_t v = static_cast<std::int64_t>(a) + b;
        return static_cast<T>(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(),
                                                       std::numeric_limits<T>::max()));
    } else {
        return wrap_add<T>(a, static_cast<T>(b));
    }
}

// A lane value from a 64-bit one: wrapping, or (Saturate) held at the lane
// ends (the edge row of a long target falls below the lanes' floor; such a
// value loses against every exact term it meets, see saturating_first.hpp).
template <bool Saturate, class T>
inline T lane_value(std::int64_t v) {
    if constexpr (Saturate)
        return static_cast<T>(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(),
                                                        std::numeric_limits<T>::max()));
    else
        return static_cast<T>(v);
}

// The carry of a global kernel's column across lanes (gap scores that never
// gain, per_lane <= 0 the score of one full pass down a lane, gap *
// segments): lane 0 of the result holds kMin (minus infinity) and lane k
// the best of F's lane k - 1 and the carry of lane k - 1 plus per_lane, a
// carry at kMin staying there.  On 8- and 16-bit lanes whose minus infinity
// is the lane minimum, while per_lane times half the lanes is exact in
// them, in log steps: t = max(t, (t moved up s lanes, kMin below) + s *
// per_lane) with saturating sums for s = 1, 2, 4, ...  That gives every
// lane the same value as the scalar chain: a sum that saturates sits at
// kMin, where the chain's carry stays, and the best of the sums is the
// chain's.  Other lanes and steps keep the scalar chain, whose lanes go
// through memory.
template <class T, class O, bool Saturate>
class GlobalCarry {
public:
    GlobalCarry(std::int64_t per_lane, T kmin)
        : kmin_(kmin), per_lane_(lane_value<Saturate, T>(per_lane)) {
        if constexpr (sizeof(T) <= 2) {
            steps_ = kmin == O::lane_min && per_lane <= 0 &&
                     per_lane * static_cast<std::int64_t>(L / 2) >= O::lane_min;
            for (std::size_t k = 0; k < kSteps; ++k) {
                step_[k] = O::set1(steps_ ? static_cast<T>(per_lane * (std::int64_t(1) << k))
                                          : T(0));
                below_[k] = _mm_and_si128(O::first_lanes(std::size_t(1) << k), O::set1(kmin));
            }
        }
    }

    V operator()(V F) const {
        if constexpr (sizeof(T) <= 2) {
            if (steps_) return from_step<0>(_mm_or_si128(O::shift_up(F), below_[0]));
        }
        alignas(16) T f[L];
        alignas(16) T carry[L];
        O::store(f, F);
        carry[0] = kmin_;
        carry[1] = f[0];
        for (std::size_t k = 2; k < L; ++k)
            carry[k] = carry[k - 1] == kmin_
                           ? f[k - 1]
                           : std::max<T>(f[k - 1], lane_add<Saturate>(carry[k - 1], per_lane_));
        return O::load(carry);
    }

private:
    static constexpr std::size_t L = O::lanes;
    static constexpr std::size_t kSteps = L == 16 ? 4 : L == 8 ? 3 : 1;

    template <std::size_t K>
    V from_step(V t) const {
        if constexpr (K < kSteps) {
            const V moved = _mm_or_si128(O::template shift_up_by<(1 << K)>(t), below_[K]);
            return from_step<K + 1>(O::max(t, O::adds(moved, step_[K])));
        } else {
            return t;
        }
    }

    T kmin_;
    T per_lane_;
    bool steps_ = false;
    V step_[kSteps];
    V below_[kSteps];
};

// The lowest and highest H of a column's query lanes, for a saturating
// global run (saturating_first.hpp):
// folded over the segments below the RealLanes split and over the others
// apart (no mask in the loop), each kept to its query lanes once the
// column is done.  Zero is inside every band, so masked lanes and the
// starting values never decide.
struct ColumnRange {
    V lo_high = _mm_setzero_si128(), hi_high = _mm_setzero_si128();
    V lo_low = _mm_setzero_si128(), hi_low = _mm_setzero_si128();

    template <class T, class O = LaneOps<T>>
    bool outside(const RealLanes<T>& real, V vlow, V vhigh) const {
        const V lo = O::min(_mm_and_si128(lo_high, real.high), _mm_and_si128(lo_low, real.low));
        const V hi = O::max(_mm_and_si128(hi_high, real.high), _mm_and_si128(hi_low, real.low));
        return O::any(_mm_or_si128(O::gt(vlow, lo), O::gt(hi, vhigh)));
    }
};

// Zero `count` lane values.
template <class T>
inline void zero_lanes(T* p, std::size_t count) {
    std::memset(p, 0, count * sizeof(T));
}

// The values at query positions 0 .. m - 1 of a striped column of `From`
// lanes (s_from segments) laid into a striped column of `To` lanes (s_to
// segments); padding lanes get 0.  Position p sits at segment p % s, lane
// p / s of a column of s segments.  A destination lane holds a run of
// consecutive positions, which lies in one or two source lanes (one more
// for every s_from it holds): each piece within one source lane is a copy
// between two strides, with one division to find where it starts.
template <class To, class From>
void restripe(To* out, std::uint64_t s_to, const From* in, std::uint64_t s_from,
              std::uint64_t m) {
    constexpr std::size_t Lt = LaneOps<To>::lanes, Lf = LaneOps<From>::lanes;
    std::fill(out, out + s_to * Lt, To(0));
    for (std::size_t k = 0; k < Lt; ++k) {
        std::uint64_t p = k * s_to;
        const std::uint64_t end = std::min<std::uint64_t>(p + s_to, m);
        To* dst = out + k;
        while (p < end) {
            const std::uint64_t segment = p % s_from;
            const std::uint64_t count = std::min<std::uint64_t>(end - p, s_from - segment);
            const From* src = in + segment * Lf + p / s_from;
            for (std::uint64_t c = 0; c < count; ++c) dst[c * Lt] = static_cast<To>(src[c * Lf]);
            dst += count * Lt;
            p += count;
        }
    }
}

// Position p of a striped column.
template <class T>
inline T striped_at(const T* column, std::uint64_t segments, std::uint64_t p) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    return column[(p % segments) * L + p / segments];
}

// Whether every value a kernel computes on this profile stays below
// 2^limit_bits in magnitude, so that 64-bit lanes may compare by the sign of
// a difference: values are bounded by (query length + columns) * the largest
// magnitude of a profile entry or gap score.  The profile is scanned only
// when it has no more rows than the run has columns (then the scan costs
// less than the run reads anyway); otherwise the answer is no.
template <class T>
inline bool small_local_values(const T* profile, std::size_t profile_size, std::uint64_t rows,
                               std::uint64_t columns, std::int64_t g1, std::int64_t g2,
                               std::uint64_t segments, unsigned limit_bits = 61) {
    constexpr std::uint64_t L = 16 / sizeof(T);
    if (segments == 0 || profile_size / (segments * L) > columns) return false;
    auto mag = [](std::int64_t v) {
        return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v)
                     : static_cast<std::uint64_t>(v);
    };
    std::uint64_t largest = std::max(mag(g1), mag(g2));
    for (std::size_t i = 0; i < profile_size; ++i)
        largest = std::max(largest, mag(static_cast<std::int64_t>(profile[i])));
    std::uint64_t total, bound;
    if (__builtin_add_overflow(rows, columns, &total)) return false;
    if (__builtin_mul_overflow(total, largest, &bound)) return false;
    return bound < (std::uint64_t(1) << limit_bits);
}

// small_local_values for a state's profile; a streamed profile holds only
// the match and mismatch scores.
template <class T, class State>
inline bool small_state_values(const State& st, std::uint64_t columns, std::int64_t g1,
                               std::int64_t g2, unsigned limit_bits = 61) {
    if (st.streamed.active()) {
        const T scores[2] = {st.streamed.match, st.streamed.mismatch};
        return small_local_values(scores, 2, st.query_length, columns, g1, g2, st.segments,
                                  limit_bits);
    }
    return small_local_values(st.profile.data(), st.profile.size(), st.query_length, columns, g1,
                              g2, st.segments, limit_bits);
}

// The profile column of a target position from its column offset (for a
// streamed profile: its row number, see StreamedColumns).
template <class T, class State>
inline const T* column_row(State& st, const T* profile, std::uint64_t entry) {
    if (st.streamed.active()) return st.streamed.row(st.profile.data(), entry);
    return profile + entry;
}

// The striped query profile, the target's column offsets and the H, H' and
// E columns (sized; every kernel writes what it reads of them first) of a
// local state (linear or affine) for a non-empty pair whose target symbols
// st.symbol_rows numbers 0 .. rows - 1, reusing the state's buffers; its
// segment count last.
template <class T, class State>
void fill_striped_columns_from_rows(State& st, const std::uint8_t* query, std::uint64_t m,
                                    const std::uint8_t* target, std::uint64_t n,
                                    std::size_t rows, std::int64_t match, std::int64_t mismatch) {
    constexpr std::size_t L = LaneOps<T>::lanes;
    const std::size_t S = static_cast<std::size_t>(segment_count<T>(m));
    farrar_profile_from_rows<T>(st.profile, query, m, st.symbol_rows, rows,
                                static_cast<T>(match), static_cast<T>(mismatch), S);
    column_offsets_into<T>(st.column_offsets, target, n, st.symbol_rows, S);
    const std::size_t column = checked_product(S, L);
    st.h_previous.set_size(column);
    st.h_current.set_size(column);
    st.e_column.set_size(column);
    st.segments = S;
}

// The same with the target's symbols numbered first.
template <class T, class State>
void fill_local_striped_columns(State& st, const std::uint8_t* query, std::uint64_t m,
                                const std::uint8_t* target, std::uint64_t n, std::int64_t match,
                                std::int64_t mismatch) {
    std::array<std::uint8_t, 256> alphabet;
    const std::size_t rows = index_distinct_tokens_u8_into(target, n, st.symbol_rows, alphabet);
    fill_striped_columns_from_rows<T>(st, query, m, target, n, rows, match, mismatch);
}

// The same for a rung of a climb resumed from `from`, the state a narrower
// rung filled for the same pair: the target's symbols are numbered as
// there, and its profile has one row per symbol.
template <class T, class State, class From>
void fill_local_striped_columns_like(State& st, const From& from, const std::uint8_t* query,
                                     std::uint64_t m, const std::uint8_t* target,
                                     std::uint64_t n, std::int64_t match,
                                     std::int64_t mismatch) {
    using FromLane = std::remove_reference_t<decltype(from.profile.data()[0])>;
    st.symbol_rows = from.symbol_rows;
    const std::size_t rows = from.profile.size() /
                             checked_product(static_cast<std::size_t>(from.segments),
                                             LaneOps<std::remove_const_t<FromLane>>::lanes);
    fill_striped_columns_from_rows<T>(st, query, m, target, n, rows, match, mismatch);
}

}  // namespace kelvro::farrar_support

#endif  // KELVRO_VARNEL
