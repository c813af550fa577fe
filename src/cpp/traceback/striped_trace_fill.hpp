// The flag matrix of an alignment filled column by column in the striped
// layout of the Farrar kernels (_varnel only), over any striped profile (the
// rows of a substitution matrix, or of match and mismatch scores), with the
// cell values and the tie order of the scalar recurrence
// (traceback/affine_recurrence.hpp): the same best cell, the same end value
// and, walked by walk_affine_flags, the same operations.
//
// One fill serves both gap models.  Affine: a gap of k symbols scores
// open + (k - 1) * extend and a flag byte holds the move and the two
// extension bits.  Linear (open == extend == gap): F(i, j) = H(i-1, j) + gap
// and E(i, j) = H(i, j-1) + gap, and a flag byte holds the move only, so the
// walk leaves a gap after each step and reads the move of the next cell: the
// walk of the linear scalar fill.
//
// A column, lanes of L values, S segments, query position p in segment
// p % S, lane p / S:
//   1. First sweep over the segments, with the vertical gap F running down
//      each lane from an entering value (row 0's opening in lane 0, nothing
//      in the others): H, F, E of the next column and the flag bytes, which
//      hold for every cell whose F the sweep already knew.
//   2. Corrections (the lazy-F loop): the gaps leaving the last segment of
//      each lane enter the first segment of the next and run down while they
//      raise some lane's F (with open <= extend: while some raised F also
//      extends at least as well as its cell's H opens; a gap below that
//      raises no H and no gap further down).  Past a segment where none
//      does, no value of the column changes.  With open <= extend the gaps
//      entering every lane have a closed form and one pass suffices;
//      otherwise each pass carries them one lane on.  Every segment a pass
//      reaches gets its H, E of the next column and flag bytes again from
//      the raised values, and the segment where it stops its vertical
//      extension bits.  After the corrections every H and E is the
//      recurrence's, and so is every F that a flag depends on.
//   3. The vertical extension bits of segment 0 from the final values of the
//      last segment of the lane below.
// Flags therefore come from final values only: a move is the diagonal when
// it ties the best, 'D' when F is strictly better than the diagonal and at
// least E, else 'I'; an extension bit is set when the extension ties the
// opening or beats it.  The local end cell (the first strict maximum in
// query-major order) is looked for once a column's values are final.
//
// Gap scores must be 0 or below.  Local: H is floored at 0, and so are the
// gaps carried from lane to lane; the gaps entering row 1 and column 1 are 0
// rather than an opening.  These change only values of 0 or less, which a
// local walk never reads as such: a cell whose H is 0 stops it, and a gap
// run of positive values never extends out of a cell whose gap is 0 or
// less.  Global: the lanes that hold no vertical gap yet hold minus
// infinity, the lane minimum under saturating additions (8 and 16 bits) or
// half of it (32 and 64 bits, where the caller keeps every value of the
// pair within half the range), which no value of the pair reaches and which
// an extension keeps below every value of the pair.
//
// Positions past the query end (the padding lanes) are computed like the
// others and never stored as flags, tested as the best cell or fed into a
// real position.
//
// A fill given a signal checkpoint reaches it between pieces of columns
// (RowPieces, core/checkpoint.hpp).
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/checkpoint.hpp"
#include "farrar/aligned_buffer.hpp"
#include "farrar/farrar_states.hpp"
#include "farrar/simd_ops.hpp"
#include "traceback/best_local_cell.hpp"
#include "traceback/linear_strip_fill.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro::striped_trace {

using backend_varnel::detail::LaneOps;
using backend_varnel::detail::V;

enum class Gaps : std::uint8_t { linear, affine };

// The flag bytes of one fill (column j from byte (j - 1) * S * L, query
// position p at (p % S) * L + p / S within it), its end cell and score.
struct StripedFlags {
    std::unique_ptr<std::uint8_t[]> flags;
    std::vector<std::size_t> row_at;  // per query position, its byte in a column
    std::size_t column = 0;           // S * L
    std::size_t end_i = 0;
    std::size_t end_j = 0;
    std::int64_t score = 0;

    std::uint8_t flag(std::size_t i, std::size_t j) const {
        return flags[(j - 1) * column + row_at[i - 1]];
    }
};

// Minus infinity of a global fill of lane type T (see above).
template <class T>
inline constexpr T kMinusInf =
    sizeof(T) <= 2 ? std::numeric_limits<T>::min() : T(std::numeric_limits<T>::min() / 2);

// Whether a global fill of lane type T holds every value of a pair whose
// values lie within +-bound, minus infinity below them all.
template <class T>
inline constexpr bool global_fits(std::uint64_t bound) {
    if constexpr (sizeof(T) <= 2) return bound <= std::uint64_t(std::numeric_limits<T>::max());
    else return bound < std::uint64_t(std::numeric_limits<T>::max()) / 2;
}

namespace detail {

// `open + k * extend` at the lane width, wrapping like k additions.
template <class T>
inline T open_plus_extends(T open, T extend, std::size_t k) {
    return static_cast<T>(static_cast<std::uint64_t>(static_cast<std::int64_t>(open)) +
                          static_cast<std::uint64_t>(static_cast<std::int64_t>(extend)) *
                              static_cast<std::uint64_t>(k));
}

// The work columns of a fill: one record of kFields vectors per segment, so
// that a sweep reads and writes one line per segment through two pointers.
// The record of the previous column holds H, the E and horizontal bit that
// this column's cells read; the sweep writes the same for the next column
// and F of this one.  Linear gaps keep H and F only (E is H + gap).
template <class T, Gaps G>
struct Records {
    static constexpr std::size_t L = kLanes<T>;
    static constexpr std::size_t kFields = G == Gaps::affine ? 4 : 2;
    static constexpr std::size_t kH = 0, kF = 1, kE = 2, kOpenedE = 3;
    AlignedVector<T> prev, cur;

    static std::size_t at(std::size_t s, std::size_t field) { return (s * kFields + field) * L; }
};

template <class T, bool Local, Gaps G>
class Fill {
    using O = LaneOps<T>;
    using R = Records<T, G>;
    static constexpr bool kAffine = G == Gaps::affine;
    static constexpr std::size_t L = kLanes<T>;
    static constexpr T kNeg = kMinusInf<T>;

    // The constants of one fill, kept in locals of the sweeps (stores of
    // vectors may alias members, which would be loaded again every time).
    struct Consts {
        V open, ext, zero, one, three, four, eight;
    };

public:
    Fill(const FarrarAffineState<T>& st, std::size_t m, std::size_t n, Checkpoint* checkpoint)
        : st_(st), checkpoint_(checkpoint), m_(m), n_(n),
          S_(static_cast<std::size_t>(st.segments)),
          column_(checked_product(S_, L)), open_(st.gap_open), ext_(st.gap_extend) {
        k_ = Consts{O::set1(open_), O::set1(ext_), O::zero(), O::set1(1), O::set1(3),
                    O::set1(4), O::set1(8)};
        const std::size_t cells = checked_product(column_, R::kFields);
        rec_.prev.assign(cells, T(0));
        rec_.cur.assign(cells, T(0));
        for (std::size_t s = 0; s < S_; ++s)
            for (std::size_t k = 0; k < L; ++k) {
                const std::size_t p = k * S_ + s;
                T* r = rec_.prev.data() + k;
                // Column 1 reads no horizontal extension: every lane opened.
                if constexpr (kAffine) r[R::at(s, R::kOpenedE)] = T(-1);
                if constexpr (!Local) {
                    // H(p + 1, 0) and E(p + 1, 1) = H(p + 1, 0) + open.
                    const T h = p < m_ ? open_plus_extends(open_, ext_, p) : kNeg;
                    r[R::at(s, R::kH)] = h;
                    if constexpr (kAffine) r[R::at(s, R::kE)] = p < m_ ? cell_add(h, open_) : kNeg;
                }
            }
        out_.column = column_;
        out_.row_at.resize(m_);
        for (std::size_t p = 0, s = 0, k = 0; p < m_; ++p) {
            out_.row_at[p] = s * L + k;
            if (++s == S_) {
                s = 0;
                ++k;
            }
        }
        // Every store of flag bytes stays inside its column.
        out_.flags = std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(n_, column_));
    }

    // Inlined where the fill is made, with the checkpoint counted in the
    // loop itself (RowPieces, a cold call): the object stays the caller's
    // own, and the sweeps' registers are allocated as for a loop without it.
    [[gnu::always_inline]] inline StripedFlags run() {
        RowPieces pieces(checkpoint_, column_, n_);
        for (std::size_t j = 1; j <= n_; ++j) {
            column(j);
            pieces.row_done();
        }
        if constexpr (Local) {
            out_.end_i = best_.i;
            out_.end_j = best_.j;
            out_.score = best_.score;
        } else {
            const std::size_t p = m_ - 1;
            out_.end_i = m_;
            out_.end_j = n_;
            out_.score = static_cast<std::int64_t>(
                rec_.prev[R::at(p % S_, R::kH) + p / S_]);
        }
        return std::move(out_);
    }

private:
    // a + b where a may be minus infinity (global) and must stay below every
    // value; exact for every value of the pair.
    static V plus(V a, V b) {
        if constexpr (!Local && sizeof(T) <= 2) return O::adds(a, b);
        else return O::add(a, b);
    }

    // H(0, k): 0 (local) or open + (k - 1) * extend.
    T border(std::size_t k) const {
        if (Local || k == 0) return T(0);
        return open_plus_extends(open_, ext_, k - 1);
    }

    // The move of cells whose diagonal, vertical and horizontal candidates
    // are d, f and e (df the better of d and f), and whose value is h: the
    // diagonal wins ties, 'D' wins a tie against 'I'; local cells at 0 stop.
    static V move(V d, V f, V df, V e, V h, const Consts& c) {
        const V take_f = O::gt(f, d);
        const V take_e = O::gt(e, df);
        V code = _mm_or_si128(linear_strip::detail::lane_sub<T>(c.one, take_f),
                              _mm_and_si128(take_e, c.three));
        if constexpr (Local) code = linear_strip::detail::stop_at_zero<T>(code, h, c.zero);
        return code;
    }

    // The extension bit `bit` (4 or 8 in every lane) where the
    // extension ties the opening or beats it.
    static V extends(V opening, V extension, V bit) {
        return _mm_andnot_si128(O::gt(opening, extension), bit);
    }

    // Local: the lanes of segment s that may take the best cell.  Rare once
    // a good cell is found; kept out of the sweeps' loops.
    __attribute__((noinline, cold)) void test_lanes(V h, std::size_t s, std::size_t j) {
        alignas(16) T v[L];
        O::store(v, h);
        for (std::size_t k = 0; k < L; ++k) {
            const std::size_t p = k * S_ + s;
            if (p < m_) best_.test(v[k], p + 1, j);
        }
        threshold_ = O::set1(best_.score > 0 ? static_cast<T>(best_.score - 1) : T(0));
    }

    // Local: the cells of column j that may take the best cell, once its
    // values are final.
    __attribute__((noinline)) void best_in_column(std::size_t j) {
        const T* cur = rec_.cur.data();
        auto h_of = [&](std::size_t s) { return O::load(cur + R::at(s, R::kH)); };
        // Four segments at a time past the ones that cannot take it.
        std::size_t s = 0;
        for (; s + 4 <= S_; s += 4) {
            const V top = O::max(O::max(h_of(s), h_of(s + 1)), O::max(h_of(s + 2), h_of(s + 3)));
            if (!O::any(O::gt(top, threshold_))) continue;
            for (std::size_t x = s; x < s + 4; ++x)
                if (O::any(O::gt(h_of(x), threshold_))) test_lanes(h_of(x), x, j);
        }
        for (; s < S_; ++s)
            if (O::any(O::gt(h_of(s), threshold_))) test_lanes(h_of(s), s, j);
    }

    // The vertical extension bits of the flag bytes of segment s, from
    // `bits` (4 or 0 per lane): the L bytes widened to lanes, the bit
    // replaced, stored back.
    static void set_vertical_bits(std::uint8_t* col, std::size_t s, V bits, const Consts& c) {
        std::uint8_t* p = col + s * L;
        V flags;
        if constexpr (sizeof(T) == 1) {
            flags = _mm_loadu_si128(reinterpret_cast<const V*>(p));
        } else if constexpr (sizeof(T) == 2) {
            flags = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const V*>(p)));
        } else {
            std::uint32_t word = 0;
            std::memcpy(&word, p, L);
            flags = sizeof(T) == 4 ? _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(word)))
                                   : _mm_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(word)));
        }
        linear_strip::detail::store_step<T>(p, _mm_or_si128(_mm_andnot_si128(c.four, flags), bits));
    }

    // The first sweep of column j from the entering F and diagonal input;
    // leaves in f the F leaving the last segment and (local) in top the
    // greatest H of every lane.  Local F is not floored here: a value of 0
    // or less is never read as such (see correction_pass).
    void first_sweep(std::uint8_t* col, const T* prof, V& f, V diag, V& top) {
        const T* prev = rec_.prev.data();
        T* cur = rec_.cur.data();
        const std::size_t S = S_;
        const Consts c = k_;
        V f_opened = _mm_set1_epi32(-1);
        auto step = [&](std::size_t s) __attribute__((always_inline)) {
            const T* in = prev + R::at(s, 0);
            T* out = cur + R::at(s, 0);
            const V d = plus(diag, O::load(prof + s * L));
            const V left = O::load(in);
            const V e = kAffine ? O::load(in + R::kE * L) : plus(left, c.open);
            const V df = O::max(d, f);
            V h = O::max(df, e);
            if constexpr (Local) h = O::max(h, c.zero);
            O::store(out, h);
            O::store(out + R::kF * L, f);
            V code = move(d, f, df, e, h, c);
            const V h_open = plus(h, c.open);
            if constexpr (kAffine) {
                code = _mm_or_si128(code, _mm_andnot_si128(f_opened, c.four));
                code = _mm_or_si128(code,
                                    _mm_andnot_si128(O::load(in + R::kOpenedE * L), c.eight));
                const V e_ext = plus(e, c.ext);
                O::store(out + R::kOpenedE * L, O::gt(h_open, e_ext));
                O::store(out + R::kE * L, O::max(e_ext, h_open));
                const V f_ext = plus(f, c.ext);
                f_opened = O::gt(h_open, f_ext);
                f = O::max(f_ext, h_open);
            } else {
                f = h_open;
            }
            if constexpr (Local) top = O::max(top, h);
            diag = left;
            return code;
        };
        // The flag bytes of kStore segments go out in one 16-byte store.
        constexpr std::size_t kStore = linear_strip::detail::kGroup<T>;
        std::size_t s = 0;
        if constexpr (kStore > 1) {
            for (; s + kStore <= S; s += kStore) {
                V codes[kStore];
                for (std::size_t g = 0; g < kStore; ++g) codes[g] = step(s + g);
                _mm_storeu_si128(reinterpret_cast<V*>(col + s * L),
                                 linear_strip::detail::pack_group<T>(codes));
            }
        }
        for (; s < S; ++s) linear_strip::detail::store_step<T>(col + s * L, step(s));
    }

    void column(std::size_t j) {
        const T* prof = st_.profile.data() + st_.column_offsets[j - 1];
        std::uint8_t* col = out_.flags.get() + (j - 1) * column_;

        // F entering segment 0: lane 0 opens below H(0, j); the others have
        // none yet.  The diagonal input of segment 0: the last segment of the
        // previous column one lane up, H(0, j - 1) in lane 0.
        V f = Local ? k_.zero
                    : _mm_or_si128(O::shift_up(O::set1(kNeg)),
                                   O::lane0(cell_add(border(j), open_)));
        V diag = O::shift_up(O::load(rec_.prev.data() + R::at(S_ - 1, R::kH)));
        if (!Local && j > 1) diag = _mm_or_si128(diag, O::lane0(border(j - 1)));
        const V diag0 = diag;
        V top = k_.zero;
        first_sweep(col, prof, f, diag, top);
        correct(col, f, diag0, prof, top);
        if constexpr (Local) {
            if (O::any(O::gt(top, threshold_))) best_in_column(j);
        }

        if constexpr (kAffine) {
            // Segment 0's vertical bits from the last segment of the lane below
            // (row 1 reads none: lane 0 stays clear).
            const T* last = rec_.cur.data() + R::at(S_ - 1, 0);
            const V bits = extends(plus(O::load(last), k_.open),
                                   plus(O::load(last + R::kF * L), k_.ext), k_.four);
            set_vertical_bits(col, 0, O::shift_up(bits), k_);
        }
        rec_.prev.swap(rec_.cur);
    }

    // The vertical gaps entering segment 0 of every lane, exactly, from the
    // F leaving the last segment of each lane after the first sweep: with
    // open <= extend a gap carried into a lane runs through it by extension
    // alone (a cell it raises opens no better gap), so the gap leaving lane
    // k is the better of the lane's own and the one entering it extended
    // S times.
    V closed_form(V f) const {
        alignas(16) T leaving[L];
        alignas(16) T entering[L];
        O::store(leaving, f);
        const std::int64_t floor = Local ? 0 : std::int64_t(kNeg);
        const std::int64_t through = std::int64_t(ext_) * std::int64_t(S_);
        std::int64_t c = floor;
        entering[0] = static_cast<T>(floor);
        for (std::size_t k = 1; k < L; ++k) {
            c = std::max<std::int64_t>(std::max<std::int64_t>(leaving[k - 1], c + through), floor);
            entering[k] = static_cast<T>(c);
        }
        return O::load(entering);
    }

    // The lazy-F loop of column j; `f` is the F leaving the last segment
    // after the first sweep.  With open <= extend one pass from the exact
    // entering gaps; otherwise each pass carries the gaps one lane on.
    void correct(std::uint8_t* col, V f, V diag0, const T* prof, V& top) {
        // Local: no gap above 0 leaves any lane, none enters one.
        if (Local && !O::any(O::gt(f, k_.zero))) return;
        const V lane0_in = Local ? k_.zero : O::lane0(kNeg);
        const bool closed = open_ <= ext_;
        V g = closed ? closed_form(f) : _mm_or_si128(O::shift_up(f), lane0_in);
        // At most one pass per lane carries a gap into the next lane; the
        // bound only guards against wrapped padding lanes.
        for (std::size_t pass = 0; pass <= L; ++pass) {
            if (!correction_pass(col, g, diag0, prof, closed, top) || closed) return;
            g = _mm_or_si128(O::shift_up(g), lane0_in);
        }
    }

    // One pass of the entering gaps g down the segments; false when it stops
    // at a segment where no lane's gap matters any more (nothing below
    // changes), true when it leaves the last segment with g the gaps leaving
    // it.
    bool correction_pass(std::uint8_t* col, V& g, V diag0, const T* prof, bool closed,
                         V& top) {
        const T* prev = rec_.prev.data();
        T* cur = rec_.cur.data();
        const std::size_t S = S_;
        const Consts c = k_;
        V f_prev = c.zero, h_prev = c.zero;
        for (std::size_t s = 0; s < S; ++s) {
            const T* in = prev + R::at(s, 0);
            T* out = cur + R::at(s, 0);
            const V f_old = O::load(out + R::kF * L);
            const V h_old = O::load(out);
            // (Local: g is floored at 0, F of the first sweep is not.)
            V rises = O::gt(g, Local ? O::max(f_old, c.zero) : f_old);
            // With open <= extend a gap that extends worse than H opens
            // raises neither H nor any gap below: its F is never read.
            if (closed) rises = _mm_andnot_si128(O::gt(plus(h_old, c.open), plus(g, c.ext)), rises);
            if (!O::any(rises)) {
                // This segment's vertical bits follow the raised one above.
                if (kAffine && s > 0)
                    set_vertical_bits(col, s,
                                      extends(plus(h_prev, c.open), plus(f_prev, c.ext), c.four), c);
                return false;
            }
            const V fv = O::max(f_old, g);
            const V h = O::max(h_old, g);
            O::store(out + R::kF * L, fv);
            O::store(out, h);
            const V d = plus(s == 0 ? diag0 : O::load(in - R::kFields * L), O::load(prof + s * L));
            const V e = kAffine ? O::load(in + R::kE * L) : plus(O::load(in), c.open);
            V code = move(d, fv, O::max(d, fv), e, h, c);
            const V h_open = plus(h, c.open);
            if constexpr (kAffine) {
                if (s > 0)
                    code = _mm_or_si128(code, extends(plus(h_prev, c.open), plus(f_prev, c.ext), c.four));
                code = _mm_or_si128(code, _mm_andnot_si128(O::load(in + R::kOpenedE * L), c.eight));
                const V e_ext = plus(e, c.ext);
                O::store(out + R::kOpenedE * L, O::gt(h_open, e_ext));
                O::store(out + R::kE * L, O::max(e_ext, h_open));
                g = O::max(plus(g, c.ext), h_open);
            } else {
                g = h_open;
            }
            if constexpr (Local) {
                g = O::max(g, c.zero);
                top = O::max(top, h);
            }
            linear_strip::detail::store_step<T>(col + s * L, code);
            f_prev = fv;
            h_prev = h;
        }
        return true;
    }

    const FarrarAffineState<T>& st_;
    Checkpoint* checkpoint_;
    std::size_t m_, n_, S_, column_;
    T open_, ext_;
    Consts k_;
    V threshold_ = _mm_setzero_si128();
    Records<T, G> rec_;
    BestLocalCell best_;
    StripedFlags out_;
};

}  // namespace detail

// The flags, end cell and score of the alignment of a query of m >= 1 and a
// target of n >= 1 symbols over the striped profile, column offsets and gap
// scores of `st` (linear: gap_open == gap_extend == the gap), every gap score
// 0 or below, every value of the pair (and global minus infinity) held by T.
// The checkpoint (when given) is reached between pieces of columns.
template <class T, bool Local, Gaps G>
StripedFlags striped_fill(const FarrarAffineState<T>& st, std::size_t m, std::size_t n,
                          Checkpoint* checkpoint = nullptr) {
    return detail::Fill<T, Local, G>(st, m, n, checkpoint).run();
}

}  // namespace kelvro::striped_trace

#endif  // KELVRO_VARNEL
