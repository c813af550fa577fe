// Symmetric cdist over the upper triangle, one pair of blocks at a time
// (see symmetric_blocks.hpp).  Runs on worker threads without the
// interpreter lock and touches no Python object.

#include "cdist/symmetric_blocks.hpp"

#if defined(KELVRO_VARNEL)

#include <algorithm>
#include <type_traits>

#include "cdist/group_tile.hpp"
#include "cdist/scorer_ids.hpp"
#include "cdist/stream_store.hpp"

namespace kelvro {

namespace {

constexpr std::uint64_t kBlock = kCdistTargetBlock;
// Scratch rows are a few cells longer than a block, so that a column of
// the scratch spreads over every set of the first-level cache instead of
// falling into two of them.
constexpr std::uint64_t kStride = kBlock + 8;

// The scratch's cells of block I, `rows` rows (contents kept).
template <class T>
T* block_cells(TileScratch& scratch, std::uint64_t rows) {
    return scratch.block<T>(rows * kStride);
}

// The diagonal cell of a symmetric matrix: 0, or 1.0 for a similarity id.
template <class T>
T diagonal_cell(std::int32_t scorer) {
    if constexpr (std::is_same_v<T, double>) return is_similarity_scorer(scorer) ? 1.0 : 0.0;
    return 0;
}

// Calls write(matrix) with the call's result buffer as its cell type.
template <class Write>
void with_matrix(const CdistRowContext& ctx, Write&& write) {
    if (ctx.integer_output)
        write(ctx.i64);
    else
        write(ctx.f64);
}

// The scratch of unit (I, J) holds the pair of positions (a, b) at row
// a - first(I) and column index(b) - first(J): rows in position order,
// columns in index order.

// J > I, scratch rows a0 .. a1 - 1: the matrix row of position a over
// block J is scratch row a as it is.
template <class T>
void write_rows(bool stream, T* matrix, std::uint64_t nt, const T* cells,
                const std::uint64_t* order_i, std::uint64_t a0, std::uint64_t a1,
                std::uint64_t first_j, std::uint64_t n_j) {
    for (std::uint64_t a = a0; a < a1; ++a)
        put_cells(stream, matrix + order_i[a] * nt + first_j, cells + a * kStride, n_j);
}

// I = J, every row scored: the matrix row of index first + x is scratch
// row a = lp[x] (the position of index x) with the pairs (b, a), b < a,
// taken from the rows before it (column x of row b) into its own columns,
// and its diagonal cell.  (Row a's own columns of earlier positions of its
// group hold the same pairs scored the other way round: they are
// overwritten, so each pair keeps the row that scored it in every mode.)
// Going through the rows in index order, the column read moves by one cell
// from one row to the next, so its lines stay in the first-level cache.
template <class T>
void write_diagonal_block(bool stream, T* matrix, std::uint64_t nt, T* cells,
                          std::uint64_t first, std::uint64_t n, const std::uint64_t* order,
                          const std::uint32_t* lp, T diagonal_value) {
    for (std::uint64_t x = 0; x < n; ++x) {
        const std::uint64_t a = lp[x];
        T* const row = cells + a * kStride;
        for (std::uint64_t b = 0; b < a; ++b) row[order[b] - first] = cells[b * kStride + x];
        row[x] = diagonal_value;
        put_cells(stream, matrix + (first + x) * nt + first, row, n);
    }
}

// Matrix row `to` over block I: scratch column c read down the rows, two
// cells per 16-byte store.  One row at a time keeps one stream of
// non-temporal stores going: a few rows at once run out of write-combining
// buffers and write partial lines.
template <bool Stream, class T>
void write_column(T* to, const T* const* rows, std::uint64_t c, std::uint64_t n_i) {
    auto cells_at = [&](std::uint64_t x) {  // rows x and x + 1
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[x] + c));
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low),
                                             reinterpret_cast<const double*>(rows[x + 1] + c)));
    };
    std::uint64_t x = 0;
    if (n_i > 0 && !aligned_for_two(to)) {
        put_cell<Stream>(to, rows[0][c]);
        x = 1;
    }
    for (; x + 4 <= n_i; x += 4) {
        const __m128i a = cells_at(x), b = cells_at(x + 2);
        put_two<Stream>(to + x, a);
        put_two<Stream>(to + x + 2, b);
    }
    for (; x + 1 < n_i; x += 2) put_two<Stream>(to + x, cells_at(x));
    if (x < n_i) put_cell<Stream>(to + x, rows[x][c]);
}

// J > I: the matrix row of index first(J) + c over block I is scratch
// column c read down the rows in the index order of block I (lp_i: the
// position of each index).
template <class T>
void write_columns(bool stream, T* matrix, std::uint64_t nt, const T* cells,
                   std::uint64_t first_i, std::uint64_t n_i, const std::uint32_t* lp_i,
                   std::uint64_t first_j, std::uint64_t n_j) {
    const T* rows[kBlock];
    for (std::uint64_t x = 0; x < n_i; ++x) rows[x] = cells + lp_i[x] * kStride;
    for (std::uint64_t c = 0; c < n_j; ++c) {
        T* const to = matrix + (first_j + c) * nt + first_i;
        if (stream)
            write_column<true>(to, rows, c, n_i);
        else
            write_column<false>(to, rows, c, n_i);
    }
}

}  // namespace

SymmetricBlocks::SymmetricBlocks(std::int32_t scorer, const std::vector<std::uint64_t>& lengths,
                                 const std::vector<std::uint64_t>& order)
    : n_(lengths.size()), local_position_(lengths.size()) {
    const std::uint64_t blocks = (n_ + kBlock - 1) / kBlock;
    block_groups_.reserve(blocks + 1);
    unit_first_.reserve(blocks + 1);
    std::uint64_t units = 0;
    for (std::uint64_t I = 0; I < blocks; ++I) {
        block_groups_.push_back(groups_.size());
        unit_first_.push_back(units);
        units += blocks - I;
        const std::uint64_t first = block_first(I);
        for (RowGroup g : plan_row_groups(scorer, lengths.data() + first, block_end(I) - first)) {
            g.first += first;
            groups_.push_back(g);
        }
    }
    block_groups_.push_back(groups_.size());
    unit_first_.push_back(units);
    for (std::uint64_t p = 0; p < n_; ++p)
        local_position_[order[p]] = static_cast<std::uint32_t>(p % kBlock);
}

std::pair<std::uint64_t, std::uint64_t> SymmetricBlocks::unit(std::uint64_t u) const {
    const auto next = std::upper_bound(unit_first_.begin(), unit_first_.end(), u);
    const std::uint64_t I = static_cast<std::uint64_t>(next - unit_first_.begin()) - 1;
    return {I, I + (u - unit_first_[I])};
}

void SymmetricBlocks::score_group(const CdistRowContext& ctx, std::uint64_t I, std::uint64_t J,
                                  RowGroup group, TileScratch& scratch) const {
    const std::uint64_t first_i = block_first(I), n_i = block_end(I) - first_i;
    const std::uint64_t first_j = block_first(J), end_j = block_end(J);
    const std::uint64_t a0 = group.first - first_i, a1 = a0 + group.count;
    const std::uint64_t* order_i = ctx.row_order + first_i;
    // Row a of the group at scratch row a - first(I), target b at the
    // column of its index; the targets after the group's first row.
    const std::uint64_t start = std::max(first_j, group.first + 1);
    const ByteRun rows{ctx.row_data + group.first, ctx.row_lengths + group.first, group.count};
    const ByteRun targets{ctx.target_data + start, ctx.target_lengths + start,
                          start < end_j ? end_j - start : 0};
    with_matrix(ctx, [&](auto* matrix) {
        using T = std::remove_pointer_t<decltype(matrix)>;
        T* const cells = block_cells<T>(scratch, n_i);
        const TileOut<T> out{cells + a0 * kStride, kStride, ctx.block_columns + start};
        if constexpr (std::is_same_v<T, std::int64_t>)
            distance_tile(ctx.scorer, rows, targets, out, scratch);
        else
            similarity_tile(ctx.scorer, rows, targets, ctx.params, out, scratch);
        if (I != J)
            write_rows(ctx.stream, matrix, ctx.nt, cells, order_i, a0, a1, first_j, end_j - first_j);
    });
}

void SymmetricBlocks::finish_unit(const CdistRowContext& ctx, std::uint64_t I, std::uint64_t J,
                                  TileScratch& scratch) const {
    const std::uint64_t first_i = block_first(I), n_i = block_end(I) - first_i;
    const std::uint32_t* const lp_i = local_position_.data() + first_i;
    with_matrix(ctx, [&](auto* matrix) {
        using T = std::remove_pointer_t<decltype(matrix)>;
        T* const cells = block_cells<T>(scratch, n_i);
        if (I == J) {
            write_diagonal_block(ctx.stream, matrix, ctx.nt, cells, first_i, n_i,
                                 ctx.row_order + first_i, lp_i, diagonal_cell<T>(ctx.scorer));
        } else {
            const std::uint64_t first_j = block_first(J), n_j = block_end(J) - first_j;
            write_columns(ctx.stream, matrix, ctx.nt, cells, first_i, n_i, lp_i, first_j, n_j);
        }
    });
    _mm_sfence();
}

}  // namespace kelvro

#endif
