// Global linear-gap CIGAR members, one per cell width and token type, and
// their dispatchers.
//
// Cell rule: H(i, j) = max(diag, up, left).  Move rule: the diagonal wins
// every tie, 'D' (up) wins a tie against 'I' (left).  The split of the
// divide-and-conquer road takes the leftmost column with the best sum.
// Every pass over rows reaches the call's signal checkpoint (when given)
// between pieces or blocks of rows, and reports its work once done when it
// is one of the many short passes of a split (short_loop_done).
#include "cigar/global_linear_cigar.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "cigar/cell_width.hpp"
#include "cigar/linear_hirschberg.hpp"
#include "core/cigar_text.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

namespace linear_cigar {

namespace {

constexpr std::uint64_t kFullMatrixCells = (std::uint64_t{1} << 24) - 1;
constexpr std::uint64_t kBlockCells = 4096;

enum : std::uint8_t { kStop = 0, kDiag = 1, kUp = 2, kLeft = 3 };

// a * b as a size, MemoryError when it does not fit.
std::size_t checked_cells(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) throw std::bad_alloc();
    return static_cast<std::size_t>(a * b);
}

template <class Cell>
Cell times(std::uint64_t k, Cell g) {
    return static_cast<Cell>(static_cast<std::int64_t>(k) * static_cast<std::int64_t>(g));
}

template <class Cell>
using Scores = LinearScores<Cell>;

// The logical elements of a span as one contiguous run.
template <class Tok>
std::vector<Tok> materialise(const TokenSpan<Tok>& s) {
    std::vector<Tok> out(checked_cells(s.size(), 1));
    for (std::uint64_t k = 0; k < s.size(); ++k) out[k] = s[k];
    return out;
}

// Fills the (r + 1) x (c + 1) move matrix of two logical sequences.
template <class Cell, class Tok>
std::vector<std::uint8_t> move_matrix(const TokenSpan<Tok>& qs, const TokenSpan<Tok>& ts,
                                      Scores<Cell> s, Checkpoint* checkpoint) {
    const std::uint64_t r = qs.size(), c = ts.size();
    const std::vector<Tok> qv = materialise(qs), tv = materialise(ts);
    const Tok* __restrict t = tv.data();
    const std::size_t cols = checked_cells(c + 1, 1);
    std::vector<std::uint8_t> moves(checked_cells(r + 1, c + 1));
    std::vector<Cell> prev(cols), cur(cols);
    moves[0] = kStop;
    prev[0] = 0;
    for (std::uint64_t j = 1; j <= c; ++j) {
        prev[j] = times(j, s.gap);
        moves[j] = kLeft;
    }
    // Local restrict pointers: the byte stores into the move matrix would
    // otherwise force every score to be reloaded.
    const Cell match = s.match, mismatch = s.mismatch, gap = s.gap;
    RowPieces pieces(checkpoint, c, r);
    for (std::uint64_t i = 1; i <= r; ++i) {
        std::uint8_t* __restrict row = moves.data() + i * cols;
        const Cell* __restrict up_row = prev.data();
        Cell* __restrict out = cur.data();
        out[0] = times(i, gap);
        row[0] = kUp;
        const Tok qi = qv[i - 1];
        Cell left_cell = out[0];
        for (std::uint64_t j = 1; j <= c; ++j) {
            const Cell diag = cell_add(up_row[j - 1], qi == t[j - 1] ? match : mismatch);
            const Cell up = cell_add(up_row[j], gap);
            const Cell left = cell_add(left_cell, gap);
            const Cell gap_best = up >= left ? up : left;
            const std::uint8_t gap_move = up >= left ? kUp : kLeft;
            // Arithmetic select of the move: a branch here is unpredictable.
            const std::uint8_t not_diag = static_cast<std::uint8_t>(diag < gap_best);
            left_cell = diag < gap_best ? gap_best : diag;
            out[j] = left_cell;
            row[j] = static_cast<std::uint8_t>(kDiag + not_diag * (gap_move - kDiag));
        }
        std::swap(prev, cur);
        pieces.row_done();
    }
    // A split runs many blocks, each maybe less than a piece.
    short_loop_done(checkpoint, c, r);
    return moves;
}

// Walks the move matrix back from (r, c), handing each letter to `emit`.
template <class Seq, class Emit>
void walk_back(const std::vector<std::uint8_t>& moves, const Seq& q, std::uint64_t r,
               const Seq& t, std::uint64_t c, Emit emit) {
    const std::uint64_t cols = c + 1;
    std::uint64_t i = r, j = c;
    while (i > 0 || j > 0) {
        const std::uint8_t mv = moves[i * cols + j];
        if (mv == kStop) break;
        if (mv == kDiag) {
            emit(q[i - 1] == t[j - 1] ? '=' : 'X');
            --i;
            --j;
        } else if (mv == kUp) {
            emit('D');
            --i;
        } else {
            emit('I');
            --j;
        }
    }
}

// Operations of one block, first aligned position first.
template <class Cell, class Tok>
std::string traceback_full(const TokenSpan<Tok>& q, const TokenSpan<Tok>& t, Scores<Cell> s,
                           Checkpoint* checkpoint) {
    const std::uint64_t r = q.size(), c = t.size();
    const std::vector<std::uint8_t> moves = move_matrix(q, t, s, checkpoint);
    std::string ops;
    ops.reserve(checked_cells(r + c, 1));
    walk_back(moves, q, r, t, c, [&](char op) { ops.push_back(op); });
    std::reverse(ops.begin(), ops.end());
    return ops;
}

}  // namespace

template <class Cell, class Tok>
void linear_last_row(const TokenSpan<Tok>& q, const TokenSpan<Tok>& t,
                     const LinearScores<Cell>& s, std::vector<Cell>& out,
                     Checkpoint* checkpoint) {
    const std::uint64_t r = q.size(), c = t.size();
    out.assign(checked_cells(c + 1, 1), Cell{0});
    for (std::uint64_t j = 1; j <= c; ++j) out[j] = times(j, s.gap);
    if (r == 0) return;
    std::vector<Cell> cur(out.size());
    run_row_blocks(checkpoint, c, 1, r + 1, [&](std::uint64_t from, std::uint64_t to) {
        // Locals: a store of a narrow cell may alias anything in memory.
        const Cell match = s.match, mismatch = s.mismatch, gap = s.gap;
        const std::uint64_t columns = c;
        const TokenSpan<Tok> qs = q, ts = t;
        Cell* above = out.data();
        Cell* here = cur.data();
        for (std::uint64_t i = from; i < to; ++i) {
            here[0] = times(i, gap);
            const Tok qi = qs[i - 1];
            for (std::uint64_t j = 1; j <= columns; ++j) {
                const Cell diag = cell_add(above[j - 1], qi == ts[j - 1] ? match : mismatch);
                const Cell up = cell_add(above[j], gap);
                const Cell left = cell_add(here[j - 1], gap);
                here[j] = std::max(std::max(diag, up), left);
            }
            std::swap(above, here);
        }
        // `out` holds the last row done.
        if (above != out.data()) out.swap(cur);
        return false;
    });
    // A split runs many passes, each maybe less than a piece.
    short_loop_done(checkpoint, c, r);
}

template <class Cell, class Tok>
void hirschberg_traceback(const TokenSpan<Tok>& q, const TokenSpan<Tok>& t,
                          const LinearScores<Cell>& s, std::string& ops,
                          Checkpoint* checkpoint) {
    const std::uint64_t r = q.size(), c = t.size();
    if (r == 0) {
        ops.append(c, 'I');
        return;
    }
    if (c == 0) {
        ops.append(r, 'D');
        return;
    }
    // One query row cannot be split further: its full block needs only
    // 2 x (c + 1) move bytes.
    if (r == 1 || c <= kBlockCells / r) {
        ops += traceback_full(q, t, s, checkpoint);
        return;
    }
    const std::uint64_t half = r / 2;
    const TokenSpan<Tok> top = q.head(half), bottom = q.tail(half);
    std::vector<Cell> fwd, rev;
    linear_last_row(top, t, s, fwd, checkpoint);
    linear_last_row(bottom.flipped(), t.flipped(), s, rev, checkpoint);
    std::uint64_t split = 0;
    Cell best = cell_add(fwd[0], rev[c]);
    for (std::uint64_t k = 1; k <= c; ++k) {
        const Cell sum = cell_add(fwd[k], rev[c - k]);
        if (sum > best) {
            best = sum;
            split = k;
        }
    }
    hirschberg_traceback(top, t.head(split), s, ops, checkpoint);
    hirschberg_traceback(bottom, t.tail(split), s, ops, checkpoint);
}

#define KELVRO_HIRSCHBERG_MEMBERS(T, Tok)                                                      \
    template void linear_last_row<T, Tok>(const TokenSpan<Tok>&, const TokenSpan<Tok>&,        \
                                          const LinearScores<T>&, std::vector<T>&,             \
                                          Checkpoint*);                                        \
    template void hirschberg_traceback<T, Tok>(const TokenSpan<Tok>&, const TokenSpan<Tok>&,   \
                                               const LinearScores<T>&, std::string&,           \
                                               Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_HIRSCHBERG_MEMBERS)
#undef KELVRO_HIRSCHBERG_MEMBERS

namespace {

template <class Cell, class Tok>
std::string global_linear_cigar(const Tok* query, std::size_t m, const Tok* target,
                                std::size_t n, Cell match, Cell mismatch, Cell gap,
                                Checkpoint* checkpoint) {
    const Scores<Cell> s{match, mismatch, gap};
    const TokenSpan<Tok> q{query, 0, m, false}, t{target, 0, n, false};
    const std::uint64_t cells = static_cast<std::uint64_t>(m) * static_cast<std::uint64_t>(n);
    const bool no_overflow = m == 0 || cells / m == n;
    if ((no_overflow && cells <= kFullMatrixCells) || gap > 0) {
        const std::vector<std::uint8_t> moves = move_matrix(q, t, s, checkpoint);
        CigarRuns runs = make_cigar_runs();
        walk_back(moves, q, m, t, n, [&](char op) {
            if (op == 'D')
                push_deletion_op(runs);
            else
                push_op(runs, op);
        });
        return cigar_from_runs(runs);
    }
    std::string ops;
    ops.reserve(checked_cells(std::uint64_t{m} + n, 1));
    hirschberg_traceback(q, t, s, ops, checkpoint);
    return cigar_from_ops(ops);
}

}  // namespace

}  // namespace linear_cigar

template <class Tok>
std::string global_linear_cigar_of(const ChannelPair<Tok>& pair, std::int64_t match,
                                   std::int64_t mismatch, std::int64_t gap,
                                   Checkpoint* checkpoint) {
    const Tok* q = pair.query.data();
    const Tok* t = pair.target.data();
    const std::size_t m = pair.query.size(), n = pair.target.size();
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        return linear_cigar::global_linear_cigar<Cell>(q, m, t, n, static_cast<Cell>(match),
                                                       static_cast<Cell>(mismatch),
                                                       static_cast<Cell>(gap), checkpoint);
    }, kUnsupportedProfileWidth);
}

#define KELVRO_GLOBAL_LINEAR_CIGAR_OF(Tok)                                                     \
    template std::string global_linear_cigar_of<Tok>(const ChannelPair<Tok>&, std::int64_t,   \
                                                      std::int64_t, std::int64_t, Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_GLOBAL_LINEAR_CIGAR_OF)
#undef KELVRO_GLOBAL_LINEAR_CIGAR_OF

std::string global_linear_cigar_by_width(PyObject* query, PyObject* target, std::int64_t match,
                                         std::int64_t mismatch, std::int64_t gap,
                                         std::int32_t width, Checkpoint* checkpoint) {
    return global_linear_cigar_of(preprocess_pair(query, target, match, mismatch, gap, gap, width),
                                  match, mismatch, gap, checkpoint);
}

std::uint64_t cigar_digest(const std::string& text) {
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    std::uint64_t h = 0x14650fb0739d0383ULL;
    for (const unsigned char b : text) h = (h ^ b) * prime;
    return (h ^ static_cast<std::uint64_t>(text.size())) * prime;
}

}  // namespace kelvro
