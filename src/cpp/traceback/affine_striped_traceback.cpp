// The striped affine traceback of _varnel: the score matrix of an 8-bit
// channel pair filled column by column (one column per target position) in
// the striped layout of the Farrar kernels, one flag byte kept per cell, then
// the flags walked back from the end cell into the operations.
//
// striped_affine_kernel, per column j:
//   1. Set-up: the column's profile row, the vertical gap F entering segment
//      0 and the diagonal input (the previous column shifted by one lane;
//      global mode adds the border values of row 0).
//   2. First sweep over the S segments: H = max(diagonal + profile, F, E)
//      (local: and 0), the move that won into the lane-wide column flags,
//      then E for the next column and F for the next segment, each with the
//      bit that says whether it extends a gap or opens one.
//   3. Corrections: vertical gaps that leave the last segment of a lane enter
//      the first segment of the next lane.  With open <= extend <= 0 the gap
//      carried across all lanes has a closed form and one correction pass
//      suffices; otherwise up to L passes (local: until no lane carries a
//      positive gap).  A pass raises H where the gap wins, rewrites the move
//      and gap bits of those cells, and updates E.
//   4. The column's lane-wide flags packed into the byte matrix; local mode
//      keeps the best cell (greatest score, then smallest query and target
//      end) whenever a lane rises above the best so far.
// Then striped_traceback_walk reads the flags from the best cell (local) or
// the last cell (global) back to the start.  The columns run in blocks, with
// the call's signal checkpoint (when given) reached between blocks.  A local request with a
// positive gap part goes to the scalar traceback instead (the striped local
// kernels never start a gap at the matrix edge).
#include "traceback/affine_striped_traceback.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "core/alignment_paths.hpp"
#include "core/kernel_width.hpp"
#include "farrar/aligned_buffer.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/simd_ops.hpp"
#include "traceback/affine_flag_walk.hpp"
#include "traceback/best_local_cell.hpp"
#include "traceback/scalar_affine_traceback.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

namespace profile_traceback {

namespace {

template <class T>
inline T narrow(std::int64_t v) {
    return static_cast<T>(v);
}

// `open + k * extend` in wrapping 64-bit arithmetic.
inline std::int64_t open_plus_extends(std::int64_t first, std::int64_t extend, std::int64_t k) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(first) +
                                     static_cast<std::uint64_t>(extend) *
                                         static_cast<std::uint64_t>(k));
}

// a + b, or nothing when it leaves the 64-bit range.
inline bool checked_sum(std::int64_t a, std::int64_t b, std::int64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

}  // namespace

// The walk over the flag matrix (column j from byte j * S * L; query
// position p at (p % S) * L + p / S within its column).
AlignmentPath striped_traceback_walk(const std::uint8_t* query, const std::uint8_t* target,
                                     const std::uint8_t* flags, std::int64_t score,
                                     std::size_t end_i, std::size_t end_j, bool local,
                                     std::size_t S, std::size_t L) {
    const std::size_t column = S * L;
    const AffineFlagWalk walk =
        walk_affine_flags(query, target, end_i, end_j, local, [&](std::size_t i, std::size_t j) {
            const std::size_t p = i - 1;
            return flags[j * column + (p % S) * L + p / S];
        });
    if (local && walk.operations.empty()) return make_alignment_path(score, 0, 0, 0, 0, "");
    return make_alignment_path(score, walk.start_i, end_i, walk.start_j, end_j,
                               walk.operations);
}

// One kernel per lane type and mode, on 128-bit vectors of L lanes.  The
// column's flags are built in lane-wide form (one T per cell) and packed
// into the byte matrix once the column's corrections are done.  The
// checkpoint (when given) is reached between blocks of columns.
template <class T, bool Local>
AlignmentPath striped_affine_kernel(FarrarAffineState<T>& st, const std::uint8_t* query,
                                    std::size_t m, const std::uint8_t* target, std::size_t n,
                                    Checkpoint* checkpoint) {
    using O = backend_varnel::detail::LaneOps<T>;
    using V = __m128i;
    constexpr bool Global = !Local;
    constexpr std::size_t L = kLanes<T>;
    constexpr T kMin = std::numeric_limits<T>::min();
    const T open = st.gap_open, ext = st.gap_extend;
    if (m == 0 || n == 0 || st.segments == 0)
        return degenerate_alignment_path(m, n, open, ext, Local);
    const std::size_t S = static_cast<std::size_t>(st.segments);
    const std::size_t column = checked_product(S, L);
    // Column 0 is never read (every walk ends at column 0), and every other
    // column is written whole before anything reads it.
    const auto flags =
        std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(n + 1, column));
    AlignedVector<T> h_prev(column), h_cur(column), e_col(column), f_seen(column),
        h_continue(column), col_flags(column);
    if constexpr (Global) {
        for (std::size_t s = 0; s < S; ++s)
            for (std::size_t k = 0; k < L; ++k) {
                const std::size_t p = k * S + s;
                const std::size_t idx = s * L + k;
                if (p < m) {
                    h_prev[idx] = narrow<T>(open_plus_extends(open, ext, std::int64_t(p)));
                    e_col[idx] = narrow<T>(
                        open_plus_extends(open_plus_extends(open, open, 1), ext, std::int64_t(p)));
                } else {
                    h_prev[idx] = kMin;
                    e_col[idx] = kMin;
                }
            }
        h_cur.fill(kMin);
    }
    const bool closed_form = open <= ext && ext <= 0;
    const bool stop_early = Local && open <= 0 && ext <= 0;
    // Exact in 64 bits (a lane-width product could wrap for long queries).
    const std::int64_t segment_ext = std::int64_t(ext) * std::int64_t(S);
    BestLocalCell best;
    // The H columns before and after the one being filled, swapped column by
    // column: what a block of columns hands on to the next.
    T* h_now = h_prev.data();
    T* h_next = h_cur.data();

    // The columns from .. to - 1.  The scalars they read come in as values
    // and the constants and pointers are locals: a vector store may alias
    // anything reached through a reference, which would then be loaded again
    // after every store.
    auto columns = [&](std::size_t from, std::size_t to, std::size_t S, std::size_t m,
                       std::size_t column, bool closed_form, bool stop_early,
                       std::int64_t segment_ext, T open, T ext, const T* profiles,
                       const std::uint64_t* offsets) {
        const V vopen = O::set1(open), vext = O::set1(ext), vmin = O::set1(kMin);
        const V vzero = O::zero(), vones = _mm_set1_epi32(-1);
        const V v2 = O::set1(2), v3 = O::set1(3), v4 = O::set1(4), v8 = O::set1(8);
        const V v1 = O::set1(1);
        auto lane_plus = [&](V x, V s) -> V {
            if constexpr (Global) return _mm_blendv_epi8(O::add(x, s), x, O::eq(x, vmin));
            else return O::add(x, s);
        };
        auto not_gt = [&](V a, V b) { return _mm_andnot_si128(O::gt(a, b), vones); };  // a <= b
        // Local: lanes above it may take the best cell.
        V threshold = O::set1(best.score > 0 ? narrow<T>(best.score - 1) : T(0));
        auto test_lanes = [&](const T* h, std::size_t s, std::size_t j) {
            for (std::size_t k = 0; k < L; ++k) {
                const std::size_t p = k * S + s;
                if (p < m) best.test(h[k], p + 1, j);
            }
            threshold = O::set1(best.score > 0 ? narrow<T>(best.score - 1) : T(0));
        };

        alignas(16) T lane_f[L];
        alignas(16) T lane_fc[L];
        alignas(16) T lane_g[L];
        alignas(16) T lane_gc[L];

        T* hp = h_now;
        T* hc = h_next;
        T* ec = e_col.data();
        T* fs = f_seen.data();
        T* hcn = h_continue.data();
        T* cf = col_flags.data();
        std::uint8_t* const flag_bytes = flags.get();

        for (std::size_t j = from; j < to; ++j) {
            const T* profile = profiles + offsets[j - 1];

            // Correction pass with entering vertical gaps G / Gc (Gc as lane
            // masks); leaves the vertical gaps leaving the last segment.
            auto correction_pass = [&](V G, V Gc) {
                for (std::size_t s = 0; s < S; ++s) {
                    const std::size_t at = s * L;
                    const V old = O::load(hc + at);
                    const V up = O::gt(G, old);
                    const V nh = O::max(old, G);
                    O::store(hc + at, nh);
                    const V h_open = lane_plus(nh, vopen);
                    const V seen_value = O::load(fs + at);
                    const V seen = O::gt(G, seen_value);
                    O::store(fs + at, _mm_blendv_epi8(seen_value, G, seen));
                    const V fl = O::load(cf + at);
                    const V gbit = _mm_and_si128(Gc, v4);
                    const V moved = _mm_or_si128(_mm_and_si128(fl, v8), _mm_or_si128(v2, gbit));
                    const V rebit = _mm_or_si128(_mm_andnot_si128(v4, fl), gbit);
                    O::store(cf + at, _mm_blendv_epi8(_mm_blendv_epi8(fl, rebit, seen), moved, up));
                    const V e_old = O::load(ec + at);
                    O::store(hcn + at, _mm_andnot_si128(O::gt(h_open, e_old), O::load(hcn + at)));
                    O::store(ec + at, O::max(e_old, h_open));
                    const V g_ext = lane_plus(G, vext);
                    Gc = not_gt(h_open, g_ext);
                    G = O::max(g_ext, h_open);
                    if constexpr (Local) {
                        if (O::any(up)) test_lanes(hc + at, s, j);
                    }
                }
                O::store(lane_g, G);
                O::store(lane_gc, Gc);
            };

            // Entering vertical gap and diagonal input of segment 0.
            V F = vzero, Fc = vzero;
            V diag = O::shift_up(O::load(hp + (S - 1) * L));
            if constexpr (Global) {
                F = _mm_or_si128(O::shift_up(vmin),
                                 O::lane0(narrow<T>(open_plus_extends(
                                     open_plus_extends(open, open, 1), ext, std::int64_t(j - 1)))));
                if (j > 1)
                    diag = _mm_or_si128(diag, O::lane0(narrow<T>(open_plus_extends(
                                                  open, ext, std::int64_t(j - 2)))));
            }

            // First sweep.
            for (std::size_t s = 0; s < S; ++s) {
                const std::size_t at = s * L;
                const V D = lane_plus(diag, O::load(profile + at));
                const V Ec = O::load(ec + at);
                const V f_wins = O::gt(F, D);
                V v = O::max(F, D);
                V move = _mm_blendv_epi8(v1, v2, f_wins);
                move = _mm_blendv_epi8(move, v3, O::gt(Ec, v));
                v = O::max(v, Ec);
                V H = v;
                if constexpr (Local) {
                    move = _mm_and_si128(move, O::gt(v, vzero));
                    H = O::max(v, vzero);
                }
                O::store(hc + at, H);
                const V e_ext = lane_plus(Ec, vext);
                const V h_open = lane_plus(H, vopen);
                const V f_ext = lane_plus(F, vext);
                const V gap_bits = _mm_or_si128(_mm_and_si128(Fc, v4),
                                                _mm_and_si128(O::load(hcn + at), v8));
                O::store(cf + at, _mm_or_si128(move, gap_bits));
                O::store(fs + at, F);
                O::store(hcn + at, not_gt(h_open, e_ext));
                Fc = not_gt(h_open, f_ext);
                O::store(ec + at, O::max(e_ext, h_open));
                F = O::max(f_ext, h_open);
                diag = O::load(hp + at);
                if constexpr (Local) {
                    if (O::any(O::gt(H, threshold))) test_lanes(hc + at, s, j);
                }
            }

            // Corrections: bring in the vertical gaps that cross from the last
            // segment of a lane into the first segment of the next one.
            O::store(lane_f, F);
            O::store(lane_fc, Fc);
            if (closed_form) {
                if constexpr (Local) {
                    lane_g[0] = 0;
                    lane_gc[0] = 0;
                    std::int64_t c = lane_f[0];
                    T cmask = lane_fc[0];
                    bool any = false;
                    for (std::size_t k = 1; k < L; ++k) {
                        if (c > 0) {
                            lane_g[k] = narrow<T>(c);
                            lane_gc[k] = cmask;
                            any = true;
                        } else {
                            lane_g[k] = 0;
                            lane_gc[k] = 0;
                        }
                        if (c > 0 && c + segment_ext >= std::int64_t(lane_f[k])) {
                            c += segment_ext;
                            cmask = T(-1);
                        } else {
                            c = lane_f[k];
                            cmask = lane_fc[k];
                        }
                    }
                    if (any) correction_pass(O::load(lane_g), O::load(lane_gc));
                } else {
                    lane_g[0] = kMin;
                    lane_gc[0] = 0;
                    for (std::size_t k = 1; k < L; ++k) {
                        std::int64_t carried;
                        if (lane_g[k - 1] != kMin &&
                            checked_sum(lane_g[k - 1], segment_ext, carried) &&
                            carried >= std::int64_t(lane_f[k - 1])) {
                            lane_g[k] = narrow<T>(carried);
                            lane_gc[k] = T(-1);
                        } else {
                            lane_g[k] = lane_f[k - 1];
                            lane_gc[k] = lane_fc[k - 1];
                        }
                    }
                    correction_pass(O::load(lane_g), O::load(lane_gc));
                }
            } else {
                const V lane0_fill = Local ? vzero : O::lane0(kMin);
                for (std::size_t pass = 0; pass < L; ++pass) {
                    correction_pass(_mm_or_si128(O::shift_up(F), lane0_fill), O::shift_up(Fc));
                    F = O::load(lane_g);
                    Fc = O::load(lane_gc);
                    if (stop_early && !O::any(O::gt(F, vzero))) break;
                }
            }

            std::uint8_t* fcol = flag_bytes + j * column;
            for (std::size_t idx = 0; idx < column; ++idx)
                fcol[idx] = static_cast<std::uint8_t>(cf[idx]);
            std::swap(hp, hc);
        }
        h_now = hp;
        h_next = hc;
        return false;
    };
    // Columns in blocks, the checkpoint (when given) reached between them.
    run_row_blocks(checkpoint, column, 1, n + 1, [&](std::size_t from, std::size_t to) {
        return columns(from, to, S, m, column, closed_form, stop_early, segment_ext, open, ext,
                       st.profile.data(), st.column_offsets.data());
    });

    if constexpr (Local) {
        return striped_traceback_walk(query, target, flags.get(), best.score, best.i, best.j,
                                      true, S, L);
    } else {
        const std::size_t p = m - 1;
        const std::int64_t score = h_now[(p % S) * L + p / S];
        return striped_traceback_walk(query, target, flags.get(), score, m, n, false, S, L);
    }
}

// A local member with a positive gap part runs the scalar traceback: the
// striped local kernels start the gap values of row 1 and column 1 at 0, not
// at an opening, which only gives the optimum while no gap part is positive.
template <class T, bool Local>
AlignmentPath striped_affine_traceback(const ChannelPairU8& pair, std::int64_t match,
                                       std::int64_t mismatch, std::int64_t gap_open,
                                       std::int64_t gap_extend, Checkpoint* checkpoint) {
    if (Local && (gap_open > 0 || gap_extend > 0)) {
        const TracePath p = scalar_affine_traceback<true>(
            pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(), match,
            mismatch, gap_open, gap_extend, checkpoint);
        return make_alignment_path(p.score, p.query_start, p.query_end, p.target_start,
                                   p.target_end, p.operations);
    }
    FarrarAffineState<T> st =
        farrar_affine_state<T>(pair, match, mismatch, gap_open, gap_extend);
    return striped_affine_kernel<T, Local>(st, pair.query.data(), pair.query.size(),
                                           pair.target.data(), pair.target.size(), checkpoint);
}

template <bool Local>
AlignmentPath dispatch(const ChannelPairU8& pair, std::int64_t a, std::int64_t b,
                       std::int64_t o, std::int64_t e, Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        return striped_affine_traceback<decltype(cell), Local>(pair, a, b, o, e, checkpoint);
    }, UnsupportedWidth{"unsupported affine striped traceback width"});
}

}  // namespace profile_traceback

AlignmentPath striped_affine_traceback_local(const ChannelPairU8& pair, std::int64_t match,
                                             std::int64_t mismatch, std::int64_t gap_open,
                                             std::int64_t gap_extend, Checkpoint* checkpoint) {
    return profile_traceback::dispatch<true>(pair, match, mismatch, gap_open, gap_extend,
                                             checkpoint);
}

AlignmentPath striped_affine_traceback_global(const ChannelPairU8& pair, std::int64_t match,
                                              std::int64_t mismatch, std::int64_t gap_open,
                                              std::int64_t gap_extend, Checkpoint* checkpoint) {
    return profile_traceback::dispatch<false>(pair, match, mismatch, gap_open, gap_extend,
                                              checkpoint);
}

}  // namespace kelvro

#endif
