// Levenshtein distance under a cut-off c, touching only the words of the
// query that hold cells a distance of at most c can pass through.
//
// Cells are D(i, j): query prefix i, target prefix j; diagonal k = i - j.
// Every path through (i, j) costs at least |k| + |delta - k| with
// delta = m - n (the diagonal offset it has to make up on each side), so a
// path of cost <= c stays within the diagonals
//     k_lo = -floor((c - delta) / 2) .. k_hi = floor((c + delta) / 2),
// and when |delta| > c the distance exceeds c at once.
//
// Column j computes only the words from the one holding row j + k_lo to the
// one holding row j + k_hi.  The row just above the first computed word is
// taken to grow by one per column, and a word that enters the band starts
// from the column before with every row one more than the row above it.
// Both are upper bounds of the true cells (D(i, j) <= D(i, j - 1) + 1 and
// D(i, j) <= D(i - 1, j) + 1), and the step is monotone, so every computed
// cell C(i, j) >= D(i, j), with equality along any path of cost <= c, which
// never leaves the band.  Hence the last cell is the distance whenever that
// is at most c, and above c otherwise.
//
// Early stop: while the distance is <= c, the optimal path crosses column j
// at some computed row i with C(i, j) + |delta - (i - j)| <= c.  Computed
// rows differ by at most one from row to row, so that sum is smallest at
// the row closest to i = j + delta; once it exceeds c there, the distance
// exceeds c.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "metrics/levenshtein_lanes.hpp"

namespace kelvro::levenshtein {

// The match words of one symbol: word b at p[b * stride].
struct MatchRow {
    const std::uint64_t* p;
    std::uint64_t stride;
};

// A byte query's match table in word-major layout (word b * 256 + c), each
// word filled when the band first reaches it, so that a call that stops
// early builds only what it read.
class BandTable {
public:
    BandTable(const std::uint8_t* query, std::uint64_t m, std::size_t words)
        : query_(query), m_(m), words_(new std::uint64_t[words]) {}

    MatchRow operator()(std::uint8_t c) const { return {words_.get() + c, 256}; }

    // Word b enters the band.
    void enter(std::uint64_t b) {
        std::uint64_t* w = words_.get() + b * 256;
        std::memset(w, 0, 256 * sizeof(std::uint64_t));
        const std::uint64_t end = std::min(m_, 64 * (b + 1));
        for (std::uint64_t i = 64 * b; i < end; ++i) w[query_[i]] |= std::uint64_t(1) << (i % 64);
    }

private:
    const std::uint8_t* query_;
    std::uint64_t m_;
    std::unique_ptr<std::uint64_t[]> words_;
};

// Words a band of c + 1 diagonals can touch in one column.
inline std::uint64_t band_words(std::uint64_t cutoff) {
    return cutoff / 64 + 2;
}

namespace banded_detail {

// Columns between two early-stop tests.
inline constexpr std::uint64_t kTestEvery = 16;

// C(row, j) from the value at `bottom` (the last row of word `last`):
// the vertical deltas of rows row + 1 .. bottom are bits row .. bottom - 1.
inline std::uint64_t value_at(std::uint64_t row, std::uint64_t bottom, std::uint64_t score,
                              std::uint64_t last, const std::uint64_t* vp,
                              const std::uint64_t* vn) {
    std::int64_t up = 0;
    for (std::uint64_t w = row / 64; w <= last && w * 64 < bottom; ++w) {
        std::uint64_t mask = ~std::uint64_t(0);
        if (w == row / 64) mask <<= row % 64;
        const std::uint64_t end = bottom - w * 64;  // bits below `end` count
        if (end < 64) mask &= (std::uint64_t(1) << end) - 1;
        up += __builtin_popcountll(vp[w] & mask);
        up -= __builtin_popcountll(vn[w] & mask);
    }
    return score - static_cast<std::uint64_t>(up);
}

}  // namespace banded_detail

// min(distance, cutoff + 1) of a query of m >= 1 symbols over `blocks`
// words and a target of n >= 1 symbols, for 0 <= cutoff < 2^62: rows(c)
// gives the MatchRow of symbol c, enter(b) runs when word b first enters
// the band.  vp / vn hold `blocks` words each.
template <class T, class Rows, class Enter>
std::uint64_t banded_run(Rows&& rows, Enter&& enter, std::uint64_t m, std::uint64_t blocks,
                         const T* target, std::uint64_t n, std::uint64_t cutoff,
                         std::uint64_t* vp, std::uint64_t* vn) {
    using Ops = levenshtein_simd::ScalarOps;
    using namespace banded_detail;
    const std::int64_t c = static_cast<std::int64_t>(cutoff);
    const std::int64_t delta = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n);
    if (delta > c || -delta > c) return cutoff + 1;
    const std::int64_t k_lo = -((c - delta) / 2);
    const std::int64_t k_hi = (c + delta) / 2;
    const std::uint64_t last_mask =
        m % 64 == 0 ? ~std::uint64_t(0) : (std::uint64_t(1) << (m % 64)) - 1;
    const unsigned last_shift = static_cast<unsigned>((m - 1) % 64);

    const std::int64_t sm = static_cast<std::int64_t>(m);
    std::uint64_t first = 0;  // first computed word
    std::int64_t last = -1;   // last computed word, -1 before the first
    std::uint64_t score = 0;  // C(bottom row of word `last`, j)
    for (std::uint64_t j = 1; j <= n; ++j) {
        const std::int64_t sj = static_cast<std::int64_t>(j);
        const std::int64_t low_row = std::min(sm, sj + k_hi);
        if (low_row < 1) continue;  // only row 0 (D(0, j) = j) is in the band
        // Words entering the band start from column j - 1, one more per row
        // than the row above (row 0 holds j - 1 then).
        const std::int64_t want_last = (low_row - 1) / 64;
        while (last < want_last) {
            const std::uint64_t above = last < 0 ? j - 1 : score;
            ++last;
            const std::uint64_t w = static_cast<std::uint64_t>(last);
            enter(w);
            vp[w] = w + 1 == blocks ? last_mask : ~std::uint64_t(0);
            vn[w] = 0;
            score = above + (std::min(64 * (w + 1), m) - 64 * w);
        }
        const std::int64_t top_row = std::max<std::int64_t>(1, sj + k_lo);
        first = static_cast<std::uint64_t>((top_row - 1) / 64);

        const MatchRow row = rows(target[j - 1]);
        levenshtein_simd::LevCarry<Ops> carry = levenshtein_simd::LevCarry<Ops>::first();
        std::uint64_t hp = 0, hn = 0;
        const std::uint64_t end = static_cast<std::uint64_t>(last);
        for (std::uint64_t b = first; b <= end; ++b)
            levenshtein_simd::lev_word<Ops>(vp[b], vn[b], row.p[b * row.stride], carry, hp, hn);
        score = levenshtein_simd::score_step<Ops>(score, hp, hn,
                                                  end + 1 == blocks ? last_shift : 63u);

        if (j % kTestEvery == 0 && j < n) {
            const std::uint64_t bottom = std::min(64 * (end + 1), m);
            const std::int64_t lo = first == 0 ? 0 : static_cast<std::int64_t>(64 * first + 1);
            const std::int64_t at =
                std::clamp<std::int64_t>(sj + delta, lo, static_cast<std::int64_t>(bottom));
            const std::uint64_t v = value_at(static_cast<std::uint64_t>(at), bottom, score,
                                             end, vp, vn);
            const std::int64_t off = delta - (at - sj);
            if (v + static_cast<std::uint64_t>(off < 0 ? -off : off) > cutoff)
                return cutoff + 1;
        }
    }
    return score <= cutoff ? score : cutoff + 1;
}

}  // namespace kelvro::levenshtein
