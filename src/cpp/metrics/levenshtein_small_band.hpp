// Levenshtein distance under a small bound k (at most kSmallBandLimit), read
// from the two sequences where they keep their symbols: the diagonals a
// path of cost <= k can use fit one word, whose match bits are compared
// afresh from the query's units in every column.  Nothing is built before
// the first column, so a pair that exceeds k early stops after a few
// columns, and a pair that does not costs one word step per column.
//
// Cells are D(i, j): query prefix i, target prefix j, with delta = m - n.
// A path of cost <= k from (0, 0) to (m, n) that reaches diagonal
// e = i - j costs at least |e| + |delta - e|, so it keeps to the diagonals
// lo..hi with lo = min(0, delta) - s, hi = max(0, delta) + s and
// s = (k - |delta|) / 2 (the same holds for a path of cost <= k to any cell
// of diagonal delta), w = hi - lo + 1 <= k + 1 of them.  Column j holds
// rows j + lo .. j + hi as bits 0 .. w - 1 of VP / VN (the vertical +1 /
// -1 deltas).  Rows above 0 are virtual rows with D(r, j) = j - r: a fixed
// point of the step when no symbol matches them and the row above them
// grows by one per column, as the band's top does (below).
//
// One column: the band gains row j + hi + 1 at its bottom as one more than
// the row above it (VP), runs the step of Hyyro's formulation over those
// w + 1 rows with a horizontal +1 entering at the top, and drops its top
// row.  Cells outside the band thus stand for upper bounds, the step is
// monotone, and so every computed cell C >= D, with equality along every
// path of cost <= k.  The cells of diagonal delta are tracked: they never
// fall along the diagonal, C rises where the step's D0 (diagonal zero) bit
// is clear, and C(delta + j, j) > k means D(delta + j, j) > k, so
// D(m, n) > k: the call stops with k + 1.  At the end C(m, n) = D(m, n)
// when that is at most k.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/backend.hpp"
#include "metrics/common_affix.hpp"
#include "metrics/match_words.hpp"

#if defined(KELVRO_VARNEL)
#include <smmintrin.h>

#include "metrics/unit_compare_sse.hpp"
#endif

namespace kelvro::levenshtein {

// The largest bound run on the small band: in _varnel that whose band (and
// the row it gains) fits one word; in _generic, which compares the window
// one unit at a time, a smaller one, beyond which the kernels with tables
// are cheaper.
inline constexpr std::uint64_t kSmallBandLimit = kIsVarnel ? 62 : 20;

namespace small_band {

#if defined(KELVRO_VARNEL)
// 16 bits: bit u set where p[u] == v, for the 16 units at p.
template <class A>
inline std::uint32_t match16(const A* p, __m128i v) {
    __m128i x[sizeof(A)];
    for (std::size_t i = 0; i < sizeof(A); ++i)
        x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
    return metrics::equal_units16<A>(x, v);
}
#endif

// A target's value as a unit of the query's width; false for a wider value,
// which no unit of the query equals.
template <class A, class V>
inline bool as_unit(V value, A& unit) {
    if constexpr (sizeof(V) > sizeof(A)) {
        if (value > std::numeric_limits<A>::max()) return false;
    }
    unit = static_cast<A>(value);
    return true;
}

// The units of the query side that one column compares: bit b of
// match(base, v) is set where 0 <= base + b < m and q[base + b] == v, for
// b below the window's width (at most 64).  Bits past the query's end may
// also be set (a short query's zeroed copy against v = 0): they are rows
// below row m, which no row up to m depends on.
template <class A>
class Window {
public:
    Window(const A* q, std::uint64_t m, unsigned width)
        : q_(q), m_(m), loadable_(m), width_(width), span_((width + 15) / 16 * 16) {
#if defined(KELVRO_VARNEL)
        if (m < span_) {
            // A query shorter than one load: its units in a zeroed copy.
            for (std::uint64_t i = 0; i < m; ++i) short_[i] = q[i];
            for (std::uint64_t i = m; i < 64; ++i) short_[i] = 0;
            q_ = short_;
            loadable_ = 64;
        }
#endif
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    template <class V>
    std::uint64_t match(std::int64_t base, V value) const {
        A v;
        if (!as_unit(value, v)) return 0;
#if defined(KELVRO_VARNEL)
        // span_ units from p, the nearest start that stays inside what can
        // be loaded, moved to base (bits before unit 0 or past the last
        // unit loaded come out clear).
        const std::int64_t last = static_cast<std::int64_t>(loadable_ - span_);
        const std::int64_t p = base < 0 ? 0 : (base > last ? last : base);
        const __m128i needle = metrics::splat_unit(v);
        std::uint64_t bits = 0;
        for (unsigned c = 0; c < span_; c += 16)
            bits |= std::uint64_t(match16(q_ + p + c, needle)) << c;
        if (base < p) bits <<= static_cast<unsigned>(p - base);
        else bits >>= static_cast<unsigned>(base - p);
        return bits & metrics::low_bits(width_);
#else
        const std::int64_t from = base < 0 ? 0 : base;
        const std::int64_t to =
            std::min<std::int64_t>(base + width_, static_cast<std::int64_t>(m_));
        std::uint64_t bits = 0;
        for (std::int64_t i = from; i < to; ++i)
            bits |= std::uint64_t(q_[i] == v) << static_cast<unsigned>(i - base);
        return bits;
#endif
    }

private:
    const A* q_;
    std::uint64_t m_;
    std::uint64_t loadable_;  // units q_ holds
    unsigned width_;
    unsigned span_;
#if defined(KELVRO_VARNEL)
    A short_[64];
#endif
};

// The same read from the query's match words, those of a query that starts
// `offset` symbols earlier (the one the table was built for, before its
// common prefix with the target was dropped): rows(v) gives the `blocks`
// words of v (all zero for a value the query does not hold), bit i of word
// i / 64 set where query unit i equals v.  Two loads and a funnel shift,
// whatever the width.  Bits past the query's end may be set (rows of the
// dropped suffix), and so may bits before its unit 0 (rows of the dropped
// prefix): those are the virtual rows, whose VN bit is set in every column
// (each is one less than the row above it), so that the step's X = PM | VN
// holds them whatever PM says.
template <class Rows, class Reach>
class TableWindow {
public:
    TableWindow(const Rows& rows, const Reach& reach, std::uint64_t blocks, std::uint64_t offset,
                unsigned width)
        : rows_(rows), reach_(reach), blocks_(blocks), offset_(static_cast<std::int64_t>(offset)),
          mask_(metrics::low_bits(width)) {}
    TableWindow(const TableWindow&) = delete;
    TableWindow& operator=(const TableWindow&) = delete;

    template <class V>
    std::uint64_t match(std::int64_t base, V v) const {
        // at >= -64: the band's top row lies at most 63 rows above row 0.
        const std::int64_t at = base + offset_;
        const std::int64_t word = at >> 6;
        reach_(static_cast<std::uint64_t>(word + 1) < blocks_ ? static_cast<std::uint64_t>(word + 1)
                                                               : blocks_ - 1);
        const std::uint64_t* row = rows_(v);
        const unsigned shift = static_cast<unsigned>(at & 63);
        const std::uint64_t lo =
            static_cast<std::uint64_t>(word) < blocks_ ? row[word] : 0;
        const std::uint64_t hi =
            static_cast<std::uint64_t>(word + 1) < blocks_ ? row[word + 1] : 0;
        const std::uint64_t bits = shift == 0 ? lo : (lo >> shift) | (hi << (64 - shift));
        return bits & mask_;
    }

private:
    const Rows& rows_;
    const Reach& reach_;
    std::uint64_t blocks_;
    std::int64_t offset_;
    std::uint64_t mask_;
};

// The same read from rows that carry a zero word on either side of the
// query's words (metrics::PaddedMatchRows): rows(v) points at the leading
// zero word of v's row.  The band's rows lie between 63 above the query's
// unit 0 and its last unit (small_band_run), so the two words read are
// always in the row, with no bounds to test; bits before unit 0 and past
// the end are the virtual rows and rows below m, as in TableWindow.  The
// bits past the window's width are left as they are: a step's bit b
// depends on no bit above b (its sum carries upwards only), and the band
// keeps bits below the width.
template <class Rows>
class PaddedRowsWindow {
public:
    PaddedRowsWindow(const Rows& rows, std::uint64_t offset, unsigned)
        : rows_(rows), offset_(static_cast<std::int64_t>(offset) + 64) {}
    PaddedRowsWindow(const PaddedRowsWindow&) = delete;
    PaddedRowsWindow& operator=(const PaddedRowsWindow&) = delete;

    template <class V>
    std::uint64_t match(std::int64_t base, V v) const {
        const auto at = static_cast<std::uint64_t>(base + offset_);  // >= 1
        const std::uint64_t* row = rows_(v) + (at >> 6);
        // Two plain shifts for the upper word, so that a shift of 0 needs
        // no test (a double-word shift is slow on some processors).
        const unsigned shift = static_cast<unsigned>(at & 63);
        return (row[0] >> shift) | ((row[1] << 1) << (63 - shift));
    }

private:
    const Rows& rows_;
    std::int64_t offset_;
};

// The same over a copy of the query with kUnitPad zero units on either
// side (a one-to-many call's, made once): the units at any row the band
// takes load as they are, with no clamping and no shift.  Bits before the
// query's unit 0 may be set (rows of its dropped prefix, or padding against
// a value of 0): those are the virtual rows, which TableWindow's comment
// shows no bit of PM changes; bits past its end may be set too.
template <class A>
class PaddedWindow {
public:
    PaddedWindow(const A* units, unsigned width)
        : q_(units), mask_(metrics::low_bits(width)), span_((width + 15) / 16 * 16) {}
    PaddedWindow(const PaddedWindow&) = delete;
    PaddedWindow& operator=(const PaddedWindow&) = delete;

    template <class V>
    std::uint64_t match(std::int64_t base, V value) const {
        A v;
        if (!as_unit(value, v)) return 0;
        const A* p = q_ + base;
#if defined(KELVRO_VARNEL)
        const __m128i needle = metrics::splat_unit(v);
        std::uint64_t bits = match16(p, needle);
        for (unsigned c = 16; c < span_; c += 16)
            bits |= std::uint64_t(match16(p + c, needle)) << c;
        return bits & mask_;
#else
        std::uint64_t bits = 0;
        for (unsigned b = 0; b < span_; ++b) bits |= std::uint64_t(p[b] == v) << b;
        return bits & mask_;
#endif
    }

private:
    const A* q_;
    std::uint64_t mask_;
    unsigned span_;
};

}  // namespace small_band

// The zero units a PaddedUnits copy keeps on either side of the query: the
// band's rows lie at most 63 above the query's first unit and 63 below a
// target's last column, and a window loads up to 64 units.
inline constexpr std::uint64_t kUnitPad = 128;

// A query's units for the small band, units[0..m) with kUnitPad zero units
// before and after them.
template <class A>
struct PaddedUnits {
    const A* units;
};

// The query's match words for the small band: the table of the query as a
// one-to-many call holds it, rows(v) giving the `blocks` words of value v
// (bit i of word i / 64 set where query unit i equals v), reach(b) making
// words 0..b valid where they are built as bands reach them.  NoTable: the
// band compares the query's units itself.
struct AllBuilt {
    void operator()(std::uint64_t) const {}
};
template <class Rows, class Reach = AllBuilt>
struct QueryRows {
    const Rows& rows;
    std::uint64_t blocks;
    Reach reach = {};
};
struct NoTable {};

// The query's rows with a zero word on either side
// (metrics::PaddedMatchRows), rows(v) pointing at v's leading zero word:
// the band reads them with no bounds to test, up to kTableBandLimit.
template <class Rows>
struct PaddedRows {
    const Rows& rows;
};

// min(D, k + 1) of q[0..m) and t[0..n): m, n >= 1, |m - n| <= k <= 62,
// with the band's window over the query's units made by window(width).
template <class A, class B, class MakeWindow>
std::uint64_t small_band_run(const A* q, std::uint64_t m, const B* t, std::uint64_t n,
                             std::uint64_t k, MakeWindow&& make_window) {
    const std::int64_t sk = static_cast<std::int64_t>(k);
    const std::int64_t delta = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n);
    const std::int64_t abs_delta = delta < 0 ? -delta : delta;
    const std::int64_t s = (sk - abs_delta) / 2;
    const std::int64_t lo = (delta < 0 ? delta : 0) - s;
    const std::int64_t hi = (delta > 0 ? delta : 0) + s;
    const unsigned w = static_cast<unsigned>(hi - lo + 1);  // <= k + 1 <= 63
    const std::uint64_t band = metrics::low_bits(w);
    const std::uint64_t gained = std::uint64_t(1) << w;
    // Column 0: rows lo..0 are virtual or row 0 (each one less than the
    // row above it), rows 1..hi one more.
    std::uint64_t vn = metrics::low_bits(static_cast<std::uint64_t>(1 - lo));
    std::uint64_t vp = band & ~vn;
    std::uint64_t score = static_cast<std::uint64_t>(abs_delta);
    // Diagonal delta's bit in the w + 1 rows of a step.
    const unsigned diag = static_cast<unsigned>(delta - lo + 1);
    const auto window = make_window(w + 1);
    // Row r of the step over column j is query unit r - 1: the step's
    // bit b is unit j + lo - 1 + b.
    std::int64_t base = lo - 1;
    for (std::uint64_t j = 0; j < n; ++j, ++base) {
        // A settled band: every cell is that of one diagonal e in the
        // band plus its distance from it (VN from the top down to e's
        // row, VP below it; bit a - 1 is e's row).  A column whose
        // symbols match on e leaves it as it is (each cell keeps the
        // cheapest of e's value plus its distance), so a run of such
        // columns is skipped by comparing the two sequences along e.
        // Looked for every fourth column: the test costs an unrelated
        // pair, whose band is settled at many columns but whose runs are
        // short, as much as the step, and a run found a few columns late
        // is skipped all the same.
        if ((j & 3) == 0 && (vn & (vn + 1)) == 0 && vn != 0 && (vp | vn) == band) {
            const auto a = static_cast<unsigned>(__builtin_ctzll(vn + 1));
            const std::int64_t u = base + a;  // e's unit in this column
            if (u >= 0 && static_cast<std::uint64_t>(u) < m && q[u] == t[j]) {
                const auto at = static_cast<std::uint64_t>(u);
                // A long run (a target a few edits from a long query)
                // goes on out of line in _varnel, a long step at a time.
#if defined(KELVRO_VARNEL)
                const std::uint64_t run = metrics::run_prefix(q + at, m - at, t + j, n - j);
#else
                const std::uint64_t run = metrics::common_prefix(q + at, m - at, t + j, n - j);
#endif
                j += run;
                base += static_cast<std::int64_t>(run);
                if (j == n) break;
            }
        }
        const std::uint64_t pm = window.match(base, t[j]);
        const std::uint64_t p = vp | gained;
        const std::uint64_t x = pm | vn;
        const std::uint64_t d0 = (((p & x) + p) ^ p) | x;
        const std::uint64_t hp = vn | ~(d0 | p);
        const std::uint64_t hn = p & d0;
        score += ((d0 >> diag) & 1) ^ 1;
        if (score > k) return k + 1;
        // The step's VP = HN << 1 | ~(D0 | HP << 1 | 1) and VN = D0 & (HP
        // << 1 | 1), moved up a row as the band moves down one: the shifts
        // fall on D0, off the path from one column's VP to the next.
        const std::uint64_t d0_up = d0 >> 1;
        vp = (hn | ~(d0_up | hp)) & band;
        vn = d0_up & hp & band;
    }
    return score;
}

// The same, |m - n| <= k <= kSmallBandLimit, comparing the units of q and t
// themselves (of two widths: by value).
template <class A, class B>
std::uint64_t small_band_distance(const A* q, std::uint64_t m, const B* t, std::uint64_t n,
                                  std::uint64_t k) {
    // The narrower units are the ones compared in bulk.
    if constexpr (sizeof(A) > sizeof(B)) {
        return small_band_distance(t, n, q, m, k);
    } else {
        return small_band_run(q, m, t, n, k, [&](unsigned width) {
            return small_band::Window<A>(q, m, width);
        });
    }
}

// The largest bound the small band takes over a query's table, whose window
// costs the same at every width (in both modules).
inline constexpr std::uint64_t kTableBandLimit = 62;

// The smallest bound from which a query's table serves the band's window
// better than its units: in _varnel the rows of a bound up to 14 lie in one
// 16-unit compare; in _generic, which compares one unit at a time, from
// every bound.
inline constexpr std::uint64_t kTableBandFrom = kIsVarnel ? 15 : 0;

// Whether bounded_distance decides a pair of m and n symbols under k, from
// the lengths alone; `band`: whether the small band may serve (symbols
// narrower than 64 bits, or a table of the query), up to `limit`.
inline bool bounded_decides(std::uint64_t m, std::uint64_t n, std::uint64_t k,
                            bool band = true, std::uint64_t limit = kSmallBandLimit) {
    return m == 0 || n == 0 || k == 0 || (m > n ? m - n : n - m) > k ||
           (band && k <= limit && (m > 64 || n > 64));
}

// The distance of q[0..m) and t[0..n) under a cut-off k >= 0 (min(D, k + 1)
// when both sides hold symbols) where the bounds that need no table decide
// it, before anything is built: an empty side gives the other side's
// length, lengths more than k apart give k + 1, k = 0 is a test of
// equality, and a small k over a pair longer than one word runs the small
// band, after the common prefix and suffix (a side left empty: its rest,
// clamped).  False for every other pair, whose kernels build their tables.
// Symbols of 64 bits (ids of items) take no band.  With the query's table
// (QueryRows of the whole q), the band reads its window from there, up to
// kTableBandLimit and whatever the symbols' width; with the query's units
// padded (PaddedUnits of the whole q), from there.
template <class T>
inline constexpr bool kIsPadded = false;
template <class A>
inline constexpr bool kIsPadded<PaddedUnits<A>> = true;
template <class T>
inline constexpr bool kIsPaddedRows = false;
template <class Rows>
inline constexpr bool kIsPaddedRows<PaddedRows<Rows>> = true;

template <class A, class B, class Table = NoTable>
bool bounded_distance(const A* q, std::uint64_t m, const B* t, std::uint64_t n,
                      std::uint64_t k, std::uint64_t& d, const Table& table = Table{}) {
    constexpr bool kPadded = kIsPadded<Table>;
    constexpr bool kRows = kIsPaddedRows<Table>;
    constexpr bool kTable = !kPadded && !kRows && !std::is_same_v<Table, NoTable>;
    constexpr bool kBand = kTable || kRows || (sizeof(A) < 8 && sizeof(B) < 8);
    if (!bounded_decides(m, n, k, kBand, kTable || kRows ? kTableBandLimit : kSmallBandLimit))
        return false;
    if (m == 0 || n == 0) {
        d = m + n;
        return true;
    }
    if ((m > n ? m - n : n - m) > k) {
        d = k + 1;
        return true;
    }
    if (k == 0) {
        // Equal lengths: the distance is 0 exactly when the two are equal.
        if constexpr (std::is_same_v<A, B>) {
            d = std::memcmp(q, t, m * sizeof(A)) != 0;
        } else {
            d = 0;
            for (std::uint64_t i = 0; i < m && d == 0; ++i) d = q[i] != t[i];
        }
        return true;
    }
    if constexpr (kBand) {
        const A* const whole = q;
        if (metrics::trim_long_common_affixes(q, m, t, n) && (m == 0 || n == 0)) {
            d = m + n > k ? k + 1 : m + n;
            return true;
        }
        if constexpr (kTable) {
            const auto offset = static_cast<std::uint64_t>(q - whole);
            d = small_band_run(q, m, t, n, k, [&](unsigned width) {
                return small_band::TableWindow<std::decay_t<decltype(table.rows)>,
                                               std::decay_t<decltype(table.reach)>>(
                    table.rows, table.reach, table.blocks, offset, width);
            });
        } else if constexpr (kRows) {
            const auto offset = static_cast<std::uint64_t>(q - whole);
            d = small_band_run(q, m, t, n, k, [&](unsigned width) {
                return small_band::PaddedRowsWindow<std::decay_t<decltype(table.rows)>>(
                    table.rows, offset, width);
            });
        } else if constexpr (kPadded) {
            const A* const units = table.units + (q - whole);
            d = small_band_run(q, m, t, n, k, [&](unsigned width) {
                return small_band::PaddedWindow<A>(units, width);
            });
        } else {
            d = small_band_distance(q, m, t, n, k);
        }
        return true;
    } else {
        return false;  // not reached: no band decides such a pair
    }
}

}  // namespace kelvro::levenshtein
