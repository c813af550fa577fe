// Levenshtein distance under a bound k: min(distance, k + 1), computing in
// each column only the words of the query that hold cells a path of cost
// <= k can still pass through.
//
// Cells are D(i, j): query prefix i, target prefix j.  A path through (i, j)
// still has to make up the offset r(i, j) = (m - i) - (n - j) between the
// two remaining suffixes, so its cost is at least
//     f(i, j) = D(i, j) + |r(i, j)|,
// and a cell with f > k lies on no path of cost <= k.  In column j the row
// i* = j + m - n has r = 0; above it |r| grows by one per row upwards, below
// it by one per row downwards.  Neighbouring cells of a column differ by at
// most one, so f never falls moving away from i*: above i* its smallest
// value in a word is at the word's bottom row, below i* at its top row.
//
// The kernel keeps the words first..last of each column.  Cells it does not
// compute stand for upper bounds of the true ones: the row above word
// `first` grows by one per column, and a word that enters at the bottom
// starts one more per row than the row above it.  The step is monotone, so
// every computed cell C(i, j) >= D(i, j), with equality along every path of
// cost <= k (such a path never leaves the computed words, below), hence the
// last cell is the distance when that is at most k, and above k otherwise.
//
// With s = C at the bottom row of a word, per column:
// - a word enters below `last` when the cell right under the band could
//   still be on a path of cost <= k: s(last) + |r| <= k at the bottom row of
//   `last` in the column before (a path reaching further down passes a cell
//   that is no cheaper); when g columns run at once, the test allows
//   k + 2 (g - 1), as f at a row falls by at most two per column;
// - word `first` leaves when it lies wholly above i* and f at its bottom row
//   exceeds k (paths never move up again);
// - the call stops with k + 1 once f(i*, j) > k (the smallest f of the
//   column), tested every few columns, or when the band lies wholly above
//   i* and f at its bottom row exceeds k.
// C is tracked at the bottom rows of `first`, `last` and the word of i*
// (from the horizontal deltas each column, and from the vertical deltas of
// a word when one of them moves).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "metrics/levenshtein_lanes.hpp"

namespace kelvro::levenshtein {

// The row of each symbol of a BandTable's query (0: none yet).  Bytes: an
// array of 256.
class ByteRowIds {
public:
    static constexpr bool kMayOverflow = false;
    ByteRowIds() {
        for (auto& id : ids_) id = 0;
    }
    std::uint32_t& slot(std::uint8_t c) { return ids_[c]; }
    template <class V>
    std::uint32_t find(V c) const {
        if constexpr (sizeof(V) > 1) {
            if (c > 0xFF) return 0;
        }
        return ids_[static_cast<std::uint8_t>(c)];
    }

private:
    std::uint32_t ids_[256];
};

// Code points: pages of 256 ids, one made when the query first holds a
// code point of it (page 0 holds none).
class CodePointRowIds {
public:
    static constexpr bool kMayOverflow = true;
    CodePointRowIds() : page_of_(kPages, 0), ids_(256, 0) {}
    std::uint32_t& slot(std::uint32_t c) {
        std::uint32_t& page = page_of_[c >> 8];
        if (page == 0) {
            page = static_cast<std::uint32_t>(ids_.size() >> 8);
            ids_.resize(ids_.size() + 256, 0);
        }
        return ids_[(std::size_t(page) << 8) | (c & 0xFFu)];
    }
    template <class V>
    std::uint32_t find(V c) const {
        const std::uint64_t page = static_cast<std::uint64_t>(c) >> 8;
        if (page >= kPages) return 0;
        return ids_[(std::size_t(page_of_[page]) << 8) | (c & 0xFFu)];
    }

private:
    static constexpr std::uint32_t kPages = 0x110000 >> 8;
    std::vector<std::uint32_t> page_of_;
    std::vector<std::uint32_t> ids_;
};

// Thrown when a query of code points turns out to hold more distinct
// symbols than a band table keeps rows for.
struct TooManySymbols {};

// A query's match words for the banded kernel: symbol-major rows of
// `blocks` words for the symbols met so far (row 0 is all zero, for every
// other symbol), each word filled when a band first reaches it, so that a
// call that stops early builds only what it read; one table may serve the
// bands of many targets.  At most 256 symbols keep rows, which a byte query
// never exceeds; a query of code points that does throws TooManySymbols
// from enter().
template <class T = std::uint8_t>
class BandTableOf {
public:
    using RowIds = std::conditional_t<sizeof(T) == 1, ByteRowIds, CodePointRowIds>;

    BandTableOf(const T* query, std::uint64_t m, std::uint64_t blocks)
        : query_(query), m_(m), blocks_(blocks) {
        std::uint64_t words;
        if (__builtin_mul_overflow(blocks, kRows, &words) || words > rows_.max_size())
            throw std::bad_alloc();
        // Room for every row the query can need, so that adding one never
        // moves the others (pages the rows never reach stay untouched).
        rows_.reserve((m < kRows ? m + 1 : kRows) * blocks);
        rows_.assign(blocks, 0);
    }

    // The words of symbol c.
    template <class V>
    const std::uint64_t* operator()(V c) const {
        return rows_.data() + ids_.find(c) * blocks_;
    }
    // The words of a symbol the query does not hold (all zero).
    const std::uint64_t* absent() const { return rows_.data(); }

    // Word b enters the band (words enter in order; again in later passes,
    // and in the passes of later targets where one query's table serves
    // several): words up to b are built.
    void enter(std::uint64_t b) {
        while (b >= built_) build(built_);
    }

private:
    static constexpr std::uint64_t kRows = 257;

    __attribute__((noinline)) void build(std::uint64_t b) {
        const std::uint64_t end = b + 1 == blocks_ ? m_ : 64 * (b + 1);
        std::uint64_t* word = rows_.data() + b;
        for (std::uint64_t i = 64 * b; i < end; ++i) {
            std::uint32_t& id = ids_.slot(query_[i]);
            if (id == 0) {
                id = new_row();
                word = rows_.data() + b;
            }
            word[id * blocks_] |= std::uint64_t(1) << (i % 64);
        }
        built_ = b + 1;
    }

    std::uint32_t new_row() {
        const auto id = static_cast<std::uint32_t>(rows_.size() / blocks_);
        if constexpr (RowIds::kMayOverflow) {
            if (id == kRows) throw TooManySymbols{};
        }
        rows_.resize(rows_.size() + blocks_, 0);
        return id;
    }

    const T* query_;
    std::uint64_t m_, blocks_;
    std::uint64_t built_ = 0;
    RowIds ids_;
    std::vector<std::uint64_t> rows_;
};

using BandTable = BandTableOf<std::uint8_t>;

// ---------------------------------------------------------------------------
// Word helpers of the multi-word runs, whose state is VP and VN as two
// arrays of one word per 64 query rows.

// The carries from one word of a column into the next: addition carry,
// horizontal +1 and -1 of the word's bottom row; the change of C there.
using Carry = levenshtein_simd::LevCarry<levenshtein_simd::ScalarOps>;
inline std::int64_t bottom_delta(const Carry& c) { return static_cast<std::int64_t>(c.hp - c.hn); }

// The sum of the vertical deltas of the top `rows` bits of a word (0..64).
inline std::int64_t vertical_sum(std::uint64_t vp, std::uint64_t vn, std::uint64_t rows) {
    if (rows == 0) return 0;
    const std::uint64_t mask = ~std::uint64_t(0) << (64 - rows);
    return static_cast<std::int64_t>(__builtin_popcountll(vp & mask)) -
           static_cast<std::int64_t>(__builtin_popcountll(vn & mask));
}

// Words from..to - 1 of a column.  Returns to.
__attribute__((always_inline)) inline std::uint64_t lev_words(
    std::uint64_t* __restrict vp, std::uint64_t* __restrict vn,
    const std::uint64_t* __restrict words, std::uint64_t from, std::uint64_t to, Carry& c) {
    using Ops = levenshtein_simd::ScalarOps;
    Carry w = c;  // a local copy stays in registers
    for (std::uint64_t b = from; b < to; ++b) {
        std::uint64_t x = vp[b], y = vn[b], hp, hn;
        levenshtein_simd::lev_word<Ops>(x, y, words[b], w, hp, hn);
        vp[b] = x;
        vn[b] = y;
    }
    c = w;
    return to;
}

// The changes of C at the bottom rows of words first, diag and last over
// the columns of one step of banded_run.
struct BandDeltas {
    std::int64_t first, diag, last;
};

// One column at a time: words[0] holds the match words of its symbol.  run
// is the step as the compiler places it (out of line in the one-to-many
// roads); step is the same, always inlined.
struct OneColumn {
    static constexpr std::uint64_t kColumns = 1;
    static BandDeltas run(std::uint64_t* vp, std::uint64_t* vn,
                          const std::uint64_t* const* words, std::uint64_t first,
                          std::uint64_t diag, std::uint64_t last) {
        return step(vp, vn, words, first, diag, last);
    }
    __attribute__((always_inline)) static BandDeltas step(std::uint64_t* vp, std::uint64_t* vn,
                                                          const std::uint64_t* const* words,
                                                          std::uint64_t first,
                                                          std::uint64_t diag,
                                                          std::uint64_t last) {
        Carry c = Carry::first();
        std::uint64_t b = lev_words(vp, vn, words[0], first, first + 1, c);
        const std::int64_t d_first = bottom_delta(c);
        b = lev_words(vp, vn, words[0], b, diag + 1, c);
        const std::int64_t d_diag = bottom_delta(c);
        lev_words(vp, vn, words[0], b, last + 1, c);
        return {d_first, d_diag, bottom_delta(c)};
    }
};

#if defined(KELVRO_VARNEL)
// Two columns at a time in the two lanes of a register (words[0] and
// words[1] hold their symbols' match words): lane 0 runs column j, lane 1
// column j + 1 kLag words behind it (one word behind, each step would wait
// for the one before).  The step of word b runs lane 0's word b, which
// stores that word's state for column j, and lane 1's word b - kLag, which
// reads it and stores the state for column j + 1; dl receives both lanes'
// bottom-row changes of each step, two words per step, and holds
// 2 * (last - first + 1 + kLag) words.
struct TwoColumns {
    static constexpr std::uint64_t kColumns = 2;
    static constexpr std::uint64_t kLag = 4;
    using Ops = levenshtein_simd::SseOps;
    using V = __m128i;

    std::uint64_t* dl;

    template <bool Lane0, bool Lane1>
    __attribute__((always_inline)) static void step(std::uint64_t* __restrict vp,
                                                    std::uint64_t* __restrict vn,
                                                    const std::uint64_t* w0,
                                                    const std::uint64_t* w1, std::uint64_t b,
                                                    levenshtein_simd::LevCarry<Ops>& c,
                                                    std::uint64_t* out) {
        V p = _mm_setzero_si128(), q = p, x = p, hp, hn;
        if (Lane0) {
            p = _mm_cvtsi64_si128(static_cast<long long>(vp[b]));
            q = _mm_cvtsi64_si128(static_cast<long long>(vn[b]));
            x = _mm_cvtsi64_si128(static_cast<long long>(w0[b]));
        }
        if (Lane1) {
            p = _mm_insert_epi64(p, static_cast<long long>(vp[b - kLag]), 1);
            q = _mm_insert_epi64(q, static_cast<long long>(vn[b - kLag]), 1);
            x = _mm_insert_epi64(x, static_cast<long long>(w1[b - kLag]), 1);
        }
        levenshtein_simd::lev_word<Ops>(p, q, x, c, hp, hn);
        if (Lane0) {
            _mm_storel_epi64(reinterpret_cast<V*>(vp + b), p);
            _mm_storel_epi64(reinterpret_cast<V*>(vn + b), q);
        }
        if (Lane1) {
            _mm_storeh_pd(reinterpret_cast<double*>(vp + b - kLag), _mm_castsi128_pd(p));
            _mm_storeh_pd(reinterpret_cast<double*>(vn + b - kLag), _mm_castsi128_pd(q));
        }
        _mm_storeu_si128(reinterpret_cast<V*>(out), Ops::sub(c.hp, c.hn));
    }

    BandDeltas run(std::uint64_t* vp, std::uint64_t* vn, const std::uint64_t* const* words,
                   std::uint64_t first, std::uint64_t diag, std::uint64_t last) const {
        const std::uint64_t* w0 = words[0];
        const std::uint64_t* w1 = words[1];
        // out(b): the changes of the step of lane 0's word b, lane 0 then 1.
        auto out = [this, first](std::uint64_t b) { return dl + 2 * (b - first); };
        levenshtein_simd::LevCarry<Ops> c = levenshtein_simd::LevCarry<Ops>::first();
        std::uint64_t b = first;
        for (; b < first + kLag && b <= last; ++b) step<true, false>(vp, vn, w0, w1, b, c, out(b));
        // Lane 1 starts its column at word first.
        const V lane0 = _mm_set_epi64x(0, -1);
        c.add = _mm_and_si128(c.add, lane0);
        c.hp = _mm_or_si128(_mm_and_si128(c.hp, lane0), _mm_set_epi64x(1, 0));
        c.hn = _mm_and_si128(c.hn, lane0);
        for (; b <= last; ++b) step<true, true>(vp, vn, w0, w1, b, c, out(b));
        for (b = b > first + kLag ? b : first + kLag; b <= last + kLag; ++b)
            step<false, true>(vp, vn, w0, w1, b, c, out(b));
        auto both = [&](std::uint64_t b) {
            return static_cast<std::int64_t>(out(b)[0] + out(b + kLag)[1]);
        };
        return {both(first), both(diag), both(last)};
    }
};

// The one-to-many roads' columns.
using ManyColumns = TwoColumns;
#else
using ManyColumns = OneColumn;
#endif

// The pair functions' columns.  In _varnel, the one-to-many roads' columns
// behind an always-inlined wrapper: the step it calls stays the one
// out-of-line function (forcing the step inline everywhere made the
// one-to-many roads 1.09-1.15x slower); what the wrapper changes is how the
// compiler inlines and specialises the pair functions' banded passes around
// that call (levenshtein_score of 1,000 code points 0.92-0.97 of the
// one-to-many form, of 1,000 ints 0.89-0.97, every other pair level).  In
// _generic, the one-column step itself inlined into the pair functions'
// banded passes: called out of line, a pair of 100 symbols with a cut-off
// spent 9% more instructions on the call at every column.
#if defined(KELVRO_VARNEL)
template <class Columns>
struct InlineColumns {
    static constexpr std::uint64_t kColumns = Columns::kColumns;
    const Columns& columns;
    __attribute__((always_inline)) BandDeltas run(std::uint64_t* vp, std::uint64_t* vn,
                                                  const std::uint64_t* const* words,
                                                  std::uint64_t first, std::uint64_t diag,
                                                  std::uint64_t last) const {
        return columns.run(vp, vn, words, first, diag, last);
    }
};
using PairColumns = InlineColumns<ManyColumns>;
#else
struct InlineOneColumn {
    static constexpr std::uint64_t kColumns = 1;
    const OneColumn& columns;
    __attribute__((always_inline)) BandDeltas run(std::uint64_t* vp, std::uint64_t* vn,
                                                  const std::uint64_t* const* words,
                                                  std::uint64_t first, std::uint64_t diag,
                                                  std::uint64_t last) const {
        return OneColumn::step(vp, vn, words, first, diag, last);
    }
};
using PairColumns = InlineOneColumn;
#endif

// Columns between two tests of f(i*, j) in banded_run.
inline constexpr std::uint64_t kBandTestEvery = 8;

// min(distance, k + 1) of a query of m >= 1 symbols over `blocks` words and
// a target of n >= 1 symbols, for k < 2^62: pm(c) gives the `blocks` match
// words of symbol c, enter(b) runs when word b enters the band (in order of
// b, before pm is asked for the column).  vp / vn hold `blocks` words each.
// `columns` runs the band over Columns::kColumns columns at a time (the last
// columns of the target one at a time).
//
// The rows past m in the last word run as rows whose symbol matches
// nothing: they change no row above them, and every word then ends at row
// 64 * (b + 1), whose change per column is the word's top horizontal delta
// (the carry into the next word).  Row m is read out at the end.
template <class T, class Lookup, class Enter, class Columns>
std::uint64_t banded_run(Lookup&& pm, Enter&& enter, const Columns& columns, std::uint64_t m,
                         std::uint64_t blocks, const T* target, std::uint64_t n,
                         std::uint64_t k, std::uint64_t* vp, std::uint64_t* vn) {
    const std::int64_t sk = static_cast<std::int64_t>(k);
    const std::int64_t delta = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n);
    if (delta > sk || -delta > sk) return k + 1;

    // Words first..last are computed (none while last + 1 == 0); `diag`
    // holds row i* (or is the last word while i* lies below the band).
    // With i* of the column just computed and bot(w) = 64 * (w + 1):
    //   f_first = C(bot(first)) + i* - bot(first)   (f there while above i*)
    //   s_diag = C(bot(diag)), diag_rows = bot(diag) - i*
    //   s_last = C(bot(last)), r_last = i* - bot(last)
    std::uint64_t first = 0, diag = 0, last = ~std::uint64_t(0);
    std::int64_t f_first = 0, s_diag = 0, diag_rows = 0, s_last = 0;
    std::int64_t istar = delta;   // of column 0
    std::int64_t r_last = istar;  // row 0 is the band's bottom until word 0 enters

    for (std::uint64_t j = 0;;) {  // columns done
        const std::uint64_t g = n - j >= Columns::kColumns ? Columns::kColumns : 1;
        // Words entering below, from column j.  f at a row falls by at most
        // two per column, so the band is grown for all g columns at once.
        const std::int64_t slack = 2 * static_cast<std::int64_t>(g - 1);
        while (last + 1 < blocks && s_last + (r_last < 0 ? -r_last : r_last) <= sk + slack) {
            ++last;
            enter(last);
            vp[last] = ~std::uint64_t(0);
            vn[last] = 0;
            s_last += 64;
            r_last -= 64;
            if (last == 0) {
                f_first = s_last + r_last;
                s_diag = s_last;
                diag_rows = -r_last;
            }
        }

        // Columns j + 1 .. j + g over words first..last.
        const std::uint64_t* words[Columns::kColumns];
        for (std::uint64_t i = 0; i < g; ++i) words[i] = pm(target[j + i]);
        const BandDeltas d = g == Columns::kColumns
                                 ? columns.run(vp, vn, words, first, diag, last)
                                 : OneColumn::run(vp, vn, words, first, diag, last);
        const std::int64_t sg = static_cast<std::int64_t>(g);
        j += g;
        istar += sg;
        f_first += d.first + sg;
        s_diag += d.diag;
        diag_rows -= sg;
        s_last += d.last;
        r_last += sg;
        if (j == n) break;

        if (istar < 1) continue;  // row 0 reaches the end at cost n - m <= k
        if (r_last > 0) {
            if (s_last + r_last > sk) return k + 1;
        } else {
            while (diag_rows < 0) {
                ++diag;
                s_diag += vertical_sum(vp[diag], vn[diag], 64);
                diag_rows += 64;
            }
            // C(i*) = s_diag less the deltas of the diag_rows rows below i*;
            // they are counted only when they can decide.
            if (j % kBandTestEvery == 0 && s_diag - diag_rows > sk) return k + 1;
            if (j % kBandTestEvery == 0 && s_diag + diag_rows > sk &&
                s_diag - vertical_sum(vp[diag], vn[diag], diag_rows) > sk)
                return k + 1;
        }
        while (first < diag && f_first > sk) {
            ++first;
            f_first += vertical_sum(vp[first], vn[first], 64) - 64;
        }
    }
    if (last + 1 != blocks) return k + 1;
    const std::uint64_t pad = 64 * blocks - m;
    const std::int64_t d = s_last - vertical_sum(vp[last], vn[last], pad);
    return d <= sk ? static_cast<std::uint64_t>(d) : k + 1;
}

}  // namespace kelvro::levenshtein
