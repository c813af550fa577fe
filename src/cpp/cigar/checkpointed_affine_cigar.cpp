// The checkpointed affine CIGAR engine and its Python-facing width switch.
//
// Forward pass: rolling H and F rows over the whole matrix (values only),
// copying rows 0, K, 2K, ... into the store; it yields the end cell (the
// first best cell of a local alignment, (m, n) of a global one).  Traceback:
// the block of rows b + 1 .. b + K that holds the current row is recomputed
// from checkpoint b with the cell rule of the full pass, flags and all, and
// walked until the walk leaves it at the top; then the block above.  Both
// reach the call's signal checkpoint (when given) between pieces of rows,
// and a short block reports its work.
#include "cigar/checkpointed_affine_cigar.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "cigar/cell_width.hpp"
#include "cigar/checkpoint_rule.hpp"
#include "farrar/aligned_buffer.hpp"
#include "farrar_preprocess.hpp"

namespace kelvro {

namespace affine_cigar {

std::uint64_t checkpoint_interval(std::uint64_t rows, std::uint64_t cols,
                                  std::size_t cell_bytes) {
    const std::uint64_t row_length = cols + 1;
    const std::uint64_t cache_sized = std::clamp<std::uint64_t>(65536 / row_length, 16, 128);
    // Each checkpoint keeps an H and an F row.
    return std::max(cache_sized, checkpoints::balanced_interval(rows, 2 * cell_bytes));
}

std::uint64_t checkpoint_bytes(std::uint64_t rows, std::uint64_t cols, std::uint64_t stride,
                               std::size_t cell_bytes) {
    const std::uint64_t k = checkpoint_interval(rows, cols, cell_bytes);
    std::uint64_t rows_kept, cells, store, block;
    if (__builtin_add_overflow(cols, 1, &cells) ||
        __builtin_mul_overflow(rows / k + 1, cells, &rows_kept) ||
        __builtin_mul_overflow(rows_kept, 2 * cell_bytes, &store) ||
        __builtin_mul_overflow(std::min(k, rows), stride, &block) ||
        __builtin_add_overflow(store, block, &store))
        return UINT64_MAX;
    return store;
}

namespace {

// Rolling rows over the whole matrix, values only; fills the store when one
// is given.  Returns the end cell (local: the first best cell, value 0 when
// no cell is positive; global: H(m, n) at (m, n)).
template <class Cell, bool Local, class Tok>
BestCell<Cell> forward_pass(const Tok* q, std::size_t m, const Tok* t,
                            std::size_t n, const CellScores<Cell>& s,
                            CheckpointStore<Cell>* store, Checkpoint* checkpoint) {
    if (n == SIZE_MAX) throw std::bad_alloc();
    std::vector<Cell> h(n + 1), f(n + 1);
    affine_dp::edge_row<Local>(n, h.data(), f.data(), s.open, s.extend);
    if (store) store->keep(0, h.data(), f.data());
    BestCell<Cell> best;
    RowPieces pieces(checkpoint, n, m);
    affine_dp::run_rows_over<Local, false>(
        1, m, n, h.data(), f.data(), s.open, s.extend, pair_rows(q, t, s), nullptr, best,
        [&](std::size_t i) {
            if (store && i % store->interval == 0)
                store->keep(i / store->interval, h.data(), f.data());
            pieces.row_done();
        });
    if constexpr (!Local) best = BestCell<Cell>{h[n], m, n};
    return best;
}

// Rows b + 1 .. last from checkpoint b / K, their flags into `flags` (cell
// (r, j) at (r - b - 1) x n + j - 1), over the rows h and f.
template <class Cell, bool Local, class Tok>
void recompute_block(const Tok* q, const Tok* t, std::size_t n,
                     const CellScores<Cell>& s, CheckpointStore<Cell>& store, std::uint64_t b,
                     std::uint64_t last, Cell* h, Cell* f, std::uint8_t* flags,
                     Checkpoint* checkpoint) {
    store.restore(b / store.interval, h, f);
    BestCell<Cell> unused;
    RowPieces pieces(checkpoint, n, last - b);
    affine_dp::run_rows_over<Local, true>(b + 1, last, n, h, f, s.open, s.extend,
                                          pair_rows(q, t, s), flags, unused,
                                          [&](std::size_t) { pieces.row_done(); });
    // The walk runs many blocks, each maybe less than a piece.
    short_loop_done(checkpoint, n, last - b);
}

}  // namespace

template <class Cell, bool Local, class Tok>
AffineCigarResult checkpointed_cigar(const Tok* q, std::size_t m, const Tok* t, std::size_t n,
                                     const CellScores<Cell>& s, Checkpoint* checkpoint) {
    AffineCigarResult out;
    if (Local ? (m == 0 || n == 0) : (m == 0 && n == 0)) return out;
    CheckpointStore<Cell> store(m, n);
    const BestCell<Cell> end = forward_pass<Cell, Local>(q, m, t, n, s, &store, checkpoint);
    if (Local && end.i == 0) return out;
    AffineWalk w{end.i, end.j};
    const std::uint64_t block_rows = std::min<std::uint64_t>(store.interval, m);
    const auto flags =
        std::make_unique_for_overwrite<std::uint8_t[]>(checked_product(block_rows, n));
    std::vector<Cell> h(n + 1), f(n + 1);
    while (w.i > 0 && w.j > 0) {
        const std::uint64_t b = (w.i - 1) - (w.i - 1) % store.interval;
        const std::uint64_t last = std::min<std::uint64_t>(m, b + store.interval);
        recompute_block<Cell, Local>(q, t, n, s, store, b, last, h.data(), f.data(),
                                     flags.get(), checkpoint);
        const WalkEnd how = walk_flags(q, t, w, b, [&](std::uint64_t i, std::uint64_t j) -> int {
            return flags[(i - b - 1) * n + j - 1];
        });
        if (how == WalkEnd::stop) {
            if constexpr (!Local)
                throw std::logic_error("global affine traceback stopped inside the matrix");
            break;
        }
    }
    if constexpr (!Local) finish_global_walk(w);
    out.cigar = cigar_from_runs(w.runs);
    out.score = end.value;
    out.query_start = w.i;
    out.target_start = w.j;
    out.query_end = end.i;
    out.target_end = end.j;
    return out;
}

#define KELVRO_CHECKPOINTED_MEMBERS(T, Tok)                                                    \
    template AffineCigarResult checkpointed_cigar<T, true, Tok>(                               \
        const Tok*, std::size_t, const Tok*, std::size_t, const CellScores<T>&, Checkpoint*);  \
    template AffineCigarResult checkpointed_cigar<T, false, Tok>(                              \
        const Tok*, std::size_t, const Tok*, std::size_t, const CellScores<T>&, Checkpoint*);
KELVRO_FOR_CIGAR_CELLS_AND_TOKENS(KELVRO_CHECKPOINTED_MEMBERS)
#undef KELVRO_CHECKPOINTED_MEMBERS

}  // namespace affine_cigar

template <class Tok>
std::int64_t affine_optimum(AlignmentKind kind, const ChannelPair<Tok>& pair, std::int64_t match,
                            std::int64_t mismatch, std::int64_t gap_open,
                            std::int64_t gap_extend, Checkpoint* checkpoint) {
    return visit_kernel_width(pair.width, [&](auto cell, auto) -> std::int64_t {
        using Cell = decltype(cell);
        const auto s = affine_cigar::narrow_scores<Cell>(match, mismatch, gap_open, gap_extend);
        const Tok* q = pair.query.data();
        const Tok* t = pair.target.data();
        const std::size_t m = pair.query.size(), n = pair.target.size();
        return kind == AlignmentKind::local
                   ? affine_cigar::forward_pass<Cell, true>(q, m, t, n, s, nullptr, checkpoint)
                         .value
                   : affine_cigar::forward_pass<Cell, false>(q, m, t, n, s, nullptr, checkpoint)
                         .value;
    }, kUnsupportedProfileWidth);
}

#define KELVRO_AFFINE_OPTIMUM(Tok)                                                             \
    template std::int64_t affine_optimum<Tok>(AlignmentKind, const ChannelPair<Tok>&,          \
                                              std::int64_t, std::int64_t, std::int64_t,        \
                                              std::int64_t, Checkpoint*);
KELVRO_FOR_CIGAR_TOKENS(KELVRO_AFFINE_OPTIMUM)
#undef KELVRO_AFFINE_OPTIMUM

std::string checkpointed_affine_cigar_by_width(bool global, PyObject* query, PyObject* target,
                                               std::int64_t match, std::int64_t mismatch,
                                               std::int64_t gap_open, std::int64_t gap_extend,
                                               std::int32_t width, Checkpoint& checkpoint) {
    const ChannelPairU8 pair =
        preprocess_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return visit_kernel_width(pair.width, [&](auto cell, auto) {
        using Cell = decltype(cell);
        const auto s = affine_cigar::narrow_scores<Cell>(match, mismatch, gap_open, gap_extend);
        const std::uint8_t* q = pair.query.data();
        const std::uint8_t* t = pair.target.data();
        const std::size_t m = pair.query.size(), n = pair.target.size();
        return global ? affine_cigar::checkpointed_cigar<Cell, false>(q, m, t, n, s, &checkpoint)
                            .cigar
                      : affine_cigar::checkpointed_cigar<Cell, true>(q, m, t, n, s, &checkpoint)
                            .cigar;
    }, kUnsupportedProfileWidth);
}

}  // namespace kelvro
