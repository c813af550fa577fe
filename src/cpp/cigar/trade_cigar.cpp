// The trade local CIGAR: an optimal local alignment under a linear gap of
// zero or less without a matrix of the whole pair.
//
// 1. Forward pass, two rolling rows: the best score and the first cell, in
//    query-major order, that holds it (the alignment's end).
// 2. Backward pass, two rolling rows: global alignment of the reversed
//    prefixes ending at that cell; the first cell, row by row, that reaches
//    the best score gives the block [end - a, end) x [end - b, end).
// 3. The block's global score must be the best score again; the block is then
//    aligned by the divide-and-conquer traceback.
// Any other gap model, and an engine that yields no text, take the local
// CIGAR driver instead (smith_waterman_trade_cigar_impl, in each backend's
// drivers).  Every pass reaches the call's signal checkpoint (when given)
// between blocks of rows.
#include <optional>
#include <string>
#include <vector>

#include "cigar/cell_width.hpp"
#include "cigar/cigar_drivers.hpp"
#include "cigar/linear_hirschberg.hpp"
#include "core/cigar_text.hpp"
#include "farrar/aligned_buffer.hpp"
#include "farrar_preprocess.hpp"
#include "traceback/trace_codes.hpp"

namespace kelvro {

namespace {

using linear_cigar::LinearScores;
using linear_cigar::TokenSpan;

template <class Cell>
Cell times(std::uint64_t k, Cell g) {
    return static_cast<Cell>(static_cast<std::uint64_t>(k) *
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(g)));
}

template <class Cell>
struct ForwardEnd {
    Cell best = 0;
    std::uint64_t query_end = 0;
    std::uint64_t target_end = 0;
};

template <class Cell, class Tok>
ForwardEnd<Cell> trade_forward_pass(const Tok* q, std::size_t m, const Tok* t, std::size_t n,
                                    const LinearScores<Cell>& s, Checkpoint* checkpoint) {
    std::vector<Cell> prev(checked_product(n + 1, 1), Cell{0}), cur(n + 1, Cell{0});
    ForwardEnd<Cell> end;
    run_row_blocks(checkpoint, n, 1, m + 1, [&](std::size_t from, std::size_t to) {
        // Locals: a store of a narrow cell may alias anything in memory.
        const Cell match = s.match, mismatch = s.mismatch, gap = s.gap;
        const std::size_t columns = n;
        const Tok* const query = q;
        const Tok* const target = t;
        Cell* above = prev.data();
        Cell* here = cur.data();
        ForwardEnd<Cell> e = end;
        for (std::size_t i = from; i < to; ++i) {
            const Tok qi = query[i - 1];
            Cell left = 0;
            for (std::size_t j = 1; j <= columns; ++j) {
                Cell up = cell_add(above[j], gap);
                if (up < 0) up = 0;
                const Cell diag = cell_add(above[j - 1], qi == target[j - 1] ? match : mismatch);
                Cell h = up > diag ? up : diag;
                const Cell from_left = cell_add(left, gap);
                if (from_left > h) h = from_left;
                here[j] = h;
                left = h;
                if (h > e.best) e = ForwardEnd<Cell>{h, i, j};
            }
            std::swap(above, here);
        }
        // `prev` holds the last row done.
        if (above != prev.data()) prev.swap(cur);
        end = e;
        return false;
    });
    return end;
}

struct TradeBlock {
    std::uint64_t query_tokens = 0;
    std::uint64_t target_tokens = 0;
    bool found = false;
};

// Rows a = 1.. over the reversed query prefix, columns b = 1.. over the
// reversed target prefix; stops at the first cell holding `best`.
template <class Cell, class Tok>
TradeBlock trade_backward_pass(const TokenSpan<Tok>& q, const TokenSpan<Tok>& t, Cell best,
                               const LinearScores<Cell>& s, Checkpoint* checkpoint) {
    const std::uint64_t rows = q.size(), cols = t.size();
    std::vector<Cell> prev(checked_product(cols + 1, 1)), cur(cols + 1);
    for (std::uint64_t b = 0; b <= cols; ++b) prev[b] = times(b, s.gap);
    TradeBlock found;
    run_row_blocks(checkpoint, cols, 1, rows + 1, [&](std::uint64_t from, std::uint64_t to) {
        // Locals: a store of a narrow cell may alias anything in memory.
        const Cell match = s.match, mismatch = s.mismatch, gap = s.gap, target = best;
        const std::uint64_t columns = cols;
        const TokenSpan<Tok> qs = q, ts = t;
        Cell* above = prev.data();
        Cell* here = cur.data();
        for (std::uint64_t a = from; a < to; ++a) {
            here[0] = times(a, gap);
            const Tok qa = qs[a - 1];
            for (std::uint64_t b = 1; b <= columns; ++b) {
                const Cell up = cell_add(above[b], gap);
                const Cell diag = cell_add(above[b - 1], qa == ts[b - 1] ? match : mismatch);
                const Cell left = cell_add(here[b - 1], gap);
                Cell v = up > diag ? up : diag;
                if (left > v) v = left;
                here[b] = v;
                if (v == target) {
                    found = TradeBlock{a, b, true};
                    return true;
                }
            }
            std::swap(above, here);
        }
        // `prev` holds the last row done.
        if (above != prev.data()) prev.swap(cur);
        return false;
    });
    return found;
}

template <class Cell, class Tok>
std::optional<std::string> local_trade_cigar(const Tok* q, std::size_t m, const Tok* t,
                                             std::size_t n, const LinearScores<Cell>& s,
                                             Checkpoint* checkpoint) {
    if (m == 0 || n == 0) return std::string();
    const ForwardEnd<Cell> end = trade_forward_pass(q, m, t, n, s, checkpoint);
    if (end.best < 1) return std::string();
    const TradeBlock block = trade_backward_pass(TokenSpan<Tok>{q, 0, end.query_end, true},
                                                 TokenSpan<Tok>{t, 0, end.target_end, true},
                                                 end.best, s, checkpoint);
    if (!block.found) return std::nullopt;
    const TokenSpan<Tok> qb{q, end.query_end - block.query_tokens, end.query_end, false};
    const TokenSpan<Tok> tb{t, end.target_end - block.target_tokens, end.target_end, false};
    std::vector<Cell> row;
    linear_cigar::linear_last_row(qb, tb, s, row, checkpoint);
    if (row.empty() || row.back() != end.best) return std::nullopt;
    std::string ops;
    ops.reserve(checked_product(block.query_tokens + block.target_tokens, 1));
    linear_cigar::hirschberg_traceback(qb, tb, s, ops, checkpoint);
    return cigar_from_ops(ops);
}

}  // namespace

template <class Tok>
std::optional<std::string> local_trade_cigar_of(const ChannelPair<Tok>& pair, std::int64_t match,
                                                std::int64_t mismatch, std::int64_t gap,
                                                Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        const LinearScores<Cell> s{static_cast<Cell>(match), static_cast<Cell>(mismatch),
                                   static_cast<Cell>(gap)};
        return local_trade_cigar<Cell>(pair.query.data(), pair.query.size(),
                                       pair.target.data(), pair.target.size(), s, checkpoint);
    }, kUnsupportedProfileWidth);
}

#define KELVRO_LOCAL_TRADE_CIGAR_OF(Tok)                                                       \
    template std::optional<std::string> local_trade_cigar_of<Tok>(                             \
        const ChannelPair<Tok>&, std::int64_t, std::int64_t, std::int64_t, Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_LOCAL_TRADE_CIGAR_OF)
#undef KELVRO_LOCAL_TRADE_CIGAR_OF

}  // namespace kelvro
