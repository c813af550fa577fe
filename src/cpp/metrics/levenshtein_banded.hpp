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
//   that is no cheaper);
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
#include <vector>

#include "metrics/levenshtein_lanes.hpp"

namespace kelvro::levenshtein {

// A byte query's match words for the banded kernel: symbol-major rows of
// `blocks` words for the symbols met so far (row 0 is all zero, for every
// other symbol), each word filled when the band first reaches it, so that a
// call that stops early builds only what it read.
class BandTable {
public:
    BandTable(const std::uint8_t* query, std::uint64_t m, std::uint64_t blocks)
        : query_(query), m_(m), blocks_(blocks) {
        std::uint64_t words;
        if (__builtin_mul_overflow(blocks, std::uint64_t(257), &words) ||
            words > rows_.max_size())
            throw std::bad_alloc();
        for (auto& id : ids_) id = 0;
        // Room for every row the query can need, so that adding one never
        // moves the others (pages the rows never reach stay untouched).
        rows_.reserve((m < 256 ? m + 1 : 257) * blocks);
        rows_.assign(blocks, 0);
    }

    // The words of byte c.
    const std::uint64_t* operator()(std::uint8_t c) const {
        return rows_.data() + ids_[c] * blocks_;
    }

    // Word b enters the band (words enter in order; again in later passes).
    void enter(std::uint64_t b) {
        if (b >= built_) build(b);
    }

private:
    __attribute__((noinline)) void build(std::uint64_t b) {
        const std::uint64_t end = b + 1 == blocks_ ? m_ : 64 * (b + 1);
        std::uint64_t* word = rows_.data() + b;
        for (std::uint64_t i = 64 * b; i < end; ++i) {
            std::uint32_t id = ids_[query_[i]];
            if (id == 0) {
                id = new_row(query_[i]);
                word = rows_.data() + b;
            }
            word[id * blocks_] |= std::uint64_t(1) << (i % 64);
        }
        built_ = b + 1;
    }

    std::uint32_t new_row(std::uint8_t c) {
        const auto id = static_cast<std::uint32_t>(rows_.size() / blocks_);
        rows_.resize(rows_.size() + blocks_, 0);
        ids_[c] = id;
        return id;
    }

    const std::uint8_t* query_;
    std::uint64_t m_, blocks_;
    std::uint64_t built_ = 0;
    std::uint32_t ids_[256];
    std::vector<std::uint64_t> rows_;
};

// ---------------------------------------------------------------------------
// Word helpers of the multi-word runs, whose state is VP and VN as two
// arrays of one word per 64 query rows.

// The carries from one word of a column into the next: addition carry,
// horizontal +1 and -1 of the word's bottom row.
struct Carry {
    std::uint64_t add, hp, hn;
    std::int64_t delta() const { return static_cast<std::int64_t>(hp - hn); }
};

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
    levenshtein_simd::LevCarry<Ops> w{c.add, c.hp, c.hn};
    for (std::uint64_t b = from; b < to; ++b) {
        std::uint64_t x = vp[b], y = vn[b], hp, hn;
        levenshtein_simd::lev_word<Ops>(x, y, words[b], w, hp, hn);
        vp[b] = x;
        vn[b] = y;
    }
    c = {w.add, w.hp, w.hn};
    return to;
}

// Columns between two tests of f(i*, j) in banded_run.
inline constexpr std::uint64_t kBandTestEvery = 8;

// min(distance, k + 1) of a query of m >= 1 symbols over `blocks` words and
// a target of n >= 1 symbols, for k < 2^62: pm(c) gives the `blocks` match
// words of symbol c, enter(b) runs when word b enters the band (in order of
// b, before pm is asked for the column).  vp / vn hold `blocks` words each.
//
// The rows past m in the last word run as rows whose symbol matches
// nothing: they change no row above them, and every word then ends at row
// 64 * (b + 1), whose change per column is the word's top horizontal delta
// (the carry into the next word).  Row m is read out at the end.
template <class T, class Lookup, class Enter>
std::uint64_t banded_run(Lookup&& pm, Enter&& enter, std::uint64_t m, std::uint64_t blocks,
                         const T* target, std::uint64_t n, std::uint64_t k, std::uint64_t* vp,
                         std::uint64_t* vn) {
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

    for (std::uint64_t j = 1;; ++j) {
        // Words entering below, from column j - 1.
        while (last + 1 < blocks && s_last + (r_last < 0 ? -r_last : r_last) <= sk) {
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

        // Column j over words first..last.
        const std::uint64_t* words = pm(target[j - 1]);
        Carry c{0, 1, 0};
        std::uint64_t b = lev_words(vp, vn, words, first, first + 1, c);
        const std::int64_t d_first = c.delta();
        b = lev_words(vp, vn, words, b, diag + 1, c);
        const std::int64_t d_diag = c.delta();
        lev_words(vp, vn, words, b, last + 1, c);
        ++istar;
        f_first += d_first + 1;
        s_diag += d_diag;
        --diag_rows;
        s_last += c.delta();
        ++r_last;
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
