// Striped profiles built from a substitution matrix, for the Farrar kernels
// of the striped engine.
//
// Lane k of segment i of a row stands for query position p = k * segments + i
// and holds matrix[query[p] * stride + s] for the row's target index s
// (sign-extended); positions past the query end hold the fill value, the
// smallest entry of the whole matrix.  Rows lie one after another, row r at
// element r * segments * L.
//
// - Pair builders: one row per distinct symbol of the target (first-seen
//   order), the column offsets of that target; the state is ready to run.
// - Full builders: one row per alphabet index below `stride` and the
//   identity symbol_rows; matrix_target_columns then points the state at one
//   target of a batch after another.
//
// The front ends check every index against `stride` before building; the
// builders still never read outside the matrix (an index of `stride` or more
// leaves the fill value).  The width chosen from the score bound makes every
// entry and gap score fit the lane type.
#pragma once

#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "farrar/farrar_states.hpp"
#include "farrar/striped_profile.hpp"

namespace kelvro {

namespace matrix_profile_detail {

// Where a striped query index stands for a lane past the query's end
// (gather_row with Pads).
inline constexpr std::uint8_t kPadLane = 0x80;

// The lane values of one row: out[j] = entries[striped[j]] for the
// `count` striped query indices, as lane values of T, and with Pads `fill`
// where the index is kPadLane.  Entries of an alphabet of at most 32
// indices are looked up 16 lanes at a time from two 16-byte tables (8- and
// 16-bit lanes); the rest one by one.
template <class T, bool Pads>
void gather_row(T* out, const std::uint8_t* striped, std::size_t count,
                const std::int8_t* entries, std::size_t alphabet, T fill) {
    std::size_t j = 0;
    if constexpr (sizeof(T) <= 2) {
        if (alphabet <= 32) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16));
            const __m128i fifteen = _mm_set1_epi8(15);
            const __m128i fills = _mm_set1_epi8(static_cast<std::int8_t>(fill));
            for (; j + 16 <= count; j += 16) {
                const __m128i idx = _mm_load_si128(reinterpret_cast<const __m128i*>(striped + j));
                // Indices 16 .. 31 from `high`; kPadLane (negative) from
                // neither.
                __m128i v = _mm_blendv_epi8(_mm_shuffle_epi8(low, idx),
                                            _mm_shuffle_epi8(high, idx),
                                            _mm_cmpgt_epi8(idx, fifteen));
                if constexpr (Pads) v = _mm_blendv_epi8(v, fills, idx);
                if constexpr (sizeof(T) == 1) {
                    _mm_store_si128(reinterpret_cast<__m128i*>(out + j), v);
                } else {
                    _mm_store_si128(reinterpret_cast<__m128i*>(out + j), _mm_cvtepi8_epi16(v));
                    _mm_store_si128(reinterpret_cast<__m128i*>(out + j + 8),
                                    _mm_cvtepi8_epi16(_mm_srli_si128(v, 8)));
                }
            }
        }
    }
    for (; j < count; ++j)
        out[j] = Pads && striped[j] == kPadLane ? fill : static_cast<T>(entries[striped[j]]);
}

// The entries of a matrix of at most kColumnTableIndices indices by column:
// row t holds matrix[q * stride + t] for every q below stride and `fill`
// for q from stride on, so that a profile row is one lookup per lane in
// the row of its target index (gather_row).  Rows of t >= stride are
// never read.  Built by transposing blocks of 16 x 16 in registers, each
// table row written in whole halves (a lookup that loads 16 bytes written
// by smaller stores just before waits for them to drain): a few hundred
// instructions, where reading a matrix column per profile row costs a load
// and a store per entry of every row.
inline constexpr std::uint64_t kColumnTableIndices = 32;

struct ColumnTable {
    alignas(16) std::int8_t row[kColumnTableIndices][kColumnTableIndices];
};

// The 16 x 16 block of `from` at rows q0, columns t0 (rows of 32 bytes)
// transposed into `to` at rows t0, columns q0: the rows interleaved by
// bytes, pairs, fours and eights, each stage on all sixteen registers.
inline void transpose_block(const std::int8_t (*from)[kColumnTableIndices],
                            std::int8_t (*to)[kColumnTableIndices], std::size_t q0,
                            std::size_t t0) {
    auto at = [&](std::size_t k) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(&from[q0 + k][t0]));
    };
    __m128i x[16], y[16];
    for (std::size_t i = 0; i < 8; ++i) {
        const __m128i r0 = at(2 * i), r1 = at(2 * i + 1);
        x[2 * i] = _mm_unpacklo_epi8(r0, r1);
        x[2 * i + 1] = _mm_unpackhi_epi8(r0, r1);
    }
    for (std::size_t g = 0; g < 16; g += 4) {
        y[g] = _mm_unpacklo_epi16(x[g], x[g + 2]);
        y[g + 1] = _mm_unpackhi_epi16(x[g], x[g + 2]);
        y[g + 2] = _mm_unpacklo_epi16(x[g + 1], x[g + 3]);
        y[g + 3] = _mm_unpackhi_epi16(x[g + 1], x[g + 3]);
    }
    for (std::size_t g = 0; g < 16; g += 8)
        for (std::size_t i = 0; i < 4; ++i) {
            x[g + 2 * i] = _mm_unpacklo_epi32(y[g + i], y[g + i + 4]);
            x[g + 2 * i + 1] = _mm_unpackhi_epi32(y[g + i], y[g + i + 4]);
        }
    for (std::size_t i = 0; i < 8; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(&to[t0 + 2 * i][q0]),
                        _mm_unpacklo_epi64(x[i], x[i + 8]));
        _mm_store_si128(reinterpret_cast<__m128i*>(&to[t0 + 2 * i + 1][q0]),
                        _mm_unpackhi_epi64(x[i], x[i + 8]));
    }
}

// 16 entries of the matrix (`total` of them) from `at` on; those past its
// end are 0 (the last 16 moved down) or `fills`.
inline __m128i load_entries(const std::int8_t* matrix, std::size_t at, std::size_t total,
                            __m128i fills) {
    if (at + 16 <= total) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + at));
    if (total >= 16) {
        // Bytes 0 .. 15 of `last` moved down by `shift`, zero above.
        alignas(16) static constexpr std::int8_t kDown[32] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const std::size_t shift = at + 16 - total;
        const __m128i last =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + total - 16));
        return _mm_shuffle_epi8(
            last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDown + shift)));
    }
    alignas(16) std::int8_t tail[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tail), fills);
    std::memcpy(tail, matrix + at, total - at);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

// The matrix's rows copied into rows of 32 bytes: entries past a row's
// end (the next row's, or 0 past the matrix) land in columns of t >=
// stride, which nobody reads; rows from stride on, up to the end of their
// block of 16, are `fill`.
inline void copy_matrix_rows(std::int8_t (*rows)[kColumnTableIndices], const std::int8_t* matrix,
                             std::uint64_t stride, std::int8_t fill) {
    const std::size_t n = static_cast<std::size_t>(stride);
    const std::size_t total = n * n;
    const std::size_t blocks = n > 16 ? 2 : 1;
    const __m128i fills = _mm_set1_epi8(fill);
    for (std::size_t q = 0; q < 16 * blocks; ++q)
        for (std::size_t tb = 0; tb < blocks; ++tb)
            _mm_store_si128(reinterpret_cast<__m128i*>(&rows[q][16 * tb]),
                            q < n ? load_entries(matrix, q * n + 16 * tb, total, fills) : fills);
}

// The matrix's rows copied (copy_matrix_rows), then transposed block by
// block.
inline void build_column_table(ColumnTable& table, const std::int8_t* matrix,
                               std::uint64_t stride, std::int8_t fill) {
    const std::size_t blocks = stride > 16 ? 2 : 1;
    alignas(16) std::int8_t rows[kColumnTableIndices][kColumnTableIndices];
    copy_matrix_rows(rows, matrix, stride, fill);
    for (std::size_t qb = 0; qb < blocks; ++qb)
        for (std::size_t tb = 0; tb < blocks; ++tb)
            transpose_block(rows, table.row, 16 * qb, 16 * tb);
    if (blocks == 1) {
        const __m128i fills = _mm_set1_epi8(fill);
        for (std::size_t t = 0; t < 16; ++t)
            _mm_store_si128(reinterpret_cast<__m128i*>(&table.row[t][16]), fills);
    }
}

}  // namespace matrix_profile_detail

// The column table of one call's matrix (at most kColumnTableIndices
// indices; none for a larger one), built when a profile or the choice of a
// first rung first asks for it, so that every rung's profile of the call
// shares it.
class MatrixColumnTable {
public:
    MatrixColumnTable(const std::int8_t* matrix, std::uint64_t stride, std::int8_t fill)
        : matrix_(matrix), stride_(stride), fill_(fill) {}
    MatrixColumnTable(const MatrixColumnTable&) = delete;
    MatrixColumnTable& operator=(const MatrixColumnTable&) = delete;

    const matrix_profile_detail::ColumnTable* get() {
        if (stride_ > matrix_profile_detail::kColumnTableIndices) return nullptr;
        if (!ready_) {
            matrix_profile_detail::build_column_table(table_, matrix_, stride_, fill_);
            ready_ = true;
        }
        return &table_;
    }

private:
    matrix_profile_detail::ColumnTable table_;
    const std::int8_t* matrix_;
    std::uint64_t stride_;
    std::int8_t fill_;
    bool ready_ = false;
};

namespace matrix_profile_detail {

// The query length up to which fill_matrix_rows writes each position's
// entries straight into every row when the call has no column table: a read
// of one matrix column per row costs a short query more than it saves.
inline constexpr std::uint64_t kScatterQuery = 24;

// fill_matrix_rows for a short query: every lane `fill`, then each real
// position's entries from its index's matrix row, one row after another.
template <class T>
void scatter_matrix_rows(T* out, std::size_t column, const std::uint8_t* query,
                         std::uint64_t m, const std::int8_t* matrix, std::uint64_t stride,
                         const std::uint8_t* columns, std::size_t rows, T fill,
                         std::size_t segments) {
    constexpr std::size_t L = kLanes<T>;
    std::fill(out, out + rows * column, fill);
    // The rows' target indices (r itself without `columns`), those not
    // below stride left out: their rows stay `fill`.
    std::uint8_t kept_index[256];
    std::size_t kept_at[256];
    std::size_t kept = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint64_t target_index = columns ? columns[r] : r;
        if (target_index >= stride) continue;
        kept_index[kept] = static_cast<std::uint8_t>(target_index);
        kept_at[kept++] = r * column;
    }
    std::size_t segment = 0, lane = 0;
    for (std::uint64_t p = 0; p < m; ++p) {
        const std::uint64_t q = query[p];
        if (q < stride) {
            const std::int8_t* entries = matrix + q * stride;
            T* at = out + segment * L + lane;
            for (std::size_t k = 0; k < kept; ++k)
                at[kept_at[k]] = static_cast<T>(entries[kept_index[k]]);
        }
        if (++segment == segments) {
            segment = 0;
            ++lane;
        }
    }
}

// The query's indices in striped order (lane k of segment i at i * L + k
// holds position k * segments + i), `pad` in the lanes past its end: on the
// stack for queries of up to 2,048 lanes.
class StripedQuery {
public:
    StripedQuery(const std::uint8_t* query, std::uint64_t m, std::size_t segments,
                 std::size_t lanes, std::uint8_t pad) {
        const std::size_t column = segments * lanes;
        if (column > kOnStack) {
            on_heap_.set_size(column);
            data_ = on_heap_.data();
        }
        std::fill(data_, data_ + column, pad);
        for (std::size_t i = 0; i < segments && i < m; ++i) {
            std::uint8_t* out = data_ + i * lanes;
            const std::uint8_t* in = query + i;
            const std::size_t count = (static_cast<std::size_t>(m) - i + segments - 1) / segments;
            for (std::size_t k = 0; k < count; ++k) out[k] = in[k * segments];
        }
    }
    const std::uint8_t* data() const { return data_; }

private:
    static constexpr std::size_t kOnStack = 2048;
    alignas(16) std::uint8_t on_stack_[kOnStack];
    AlignedVector<std::uint8_t> on_heap_;
    std::uint8_t* data_ = on_stack_;
};

// rows * segments * L lane values: row r holds, at every real query
// position, the entry of that position's index against the row's target
// index (`columns[r]`, or r itself without `columns`), and `fill` in the
// padding lanes and wherever an index is `stride` or more.  The query is
// laid out in striped order once, and each row is then one lookup per lane
// in a table of its target index's entries: the row of the call's column
// table, when it has one (`table`, of a matrix of at most
// kColumnTableIndices indices), else one matrix column read for the row,
// where a short query (kScatterQuery) is written position by position
// instead.
template <class T>
void fill_matrix_rows(StripedProfile<T>& profile, const std::uint8_t* query, std::uint64_t m,
                      const std::int8_t* matrix, std::uint64_t stride,
                      const std::uint8_t* columns, std::size_t rows, T fill,
                      std::size_t segments, MatrixColumnTable* table) {
    constexpr std::size_t L = kLanes<T>;
    const std::size_t column = checked_product(segments, L);
    profile.set_size(checked_product(rows, column));
    if (profile.empty()) return;
    const ColumnTable* by_table = table ? table->get() : nullptr;
    if (m <= kScatterQuery && !by_table)
        return scatter_matrix_rows<T>(profile.data(), column, query, m, matrix, stride, columns,
                                      rows, fill, segments);
    std::uint8_t largest = 0;
    for (std::uint64_t p = 0; p < m; ++p) largest = std::max(largest, query[p]);
    if (by_table && largest < stride) {
        const ColumnTable& by_column = *by_table;
        const StripedQuery striped(query, m, segments, L, kPadLane);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint64_t target_index = columns ? columns[r] : r;
            T* out = profile.data() + r * column;
            if (target_index < stride)
                gather_row<T, true>(out, striped.data(), column, by_column.row[target_index],
                                    kColumnTableIndices, fill);
            else
                std::fill(out, out + column, fill);
        }
        return;
    }
    // Padding lanes read index 0 and are written over with the fill value
    // afterwards.
    const StripedQuery striped(query, m, segments, L, 0);
    const std::size_t alphabet = std::size_t(largest) + 1;
    // Where the padding lanes sit (fewer than L of them).
    std::size_t padding[kLanes<T>];
    std::size_t pads = 0;
    for (std::size_t p = static_cast<std::size_t>(m), segment = p % segments, lane = p / segments;
         p < column; ++p) {
        padding[pads++] = segment * L + lane;
        if (++segment == segments) {
            segment = 0;
            ++lane;
        }
    }
    // A table row per target index: entries of every query index it meets
    // (fill beyond the matrix), zero past them.
    alignas(16) std::int8_t entries[256] = {};
    const std::int8_t fill8 = static_cast<std::int8_t>(fill);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint64_t target_index = columns ? columns[r] : r;
        const std::size_t known = target_index < stride ? std::min<std::uint64_t>(alphabet, stride) : 0;
        for (std::size_t q = 0; q < known; ++q) entries[q] = matrix[q * stride + target_index];
        for (std::size_t q = known; q < alphabet; ++q) entries[q] = fill8;
        T* out = profile.data() + r * column;
        gather_row<T, false>(out, striped.data(), column, entries, alphabet, fill);
        for (std::size_t k = 0; k < pads; ++k) out[padding[k]] = fill;
    }
}

template <class T, class State>
void reset_work_columns(State& st, std::size_t segments) {
    const std::size_t column = checked_product(segments, kLanes<T>);
    st.h_previous.assign(column, T(0));
    st.h_current.assign(column, T(0));
    st.e_column.assign(column, T(0));
}

template <class T, class State>
void build_pair(State& st, const std::uint8_t* query, std::uint64_t m,
                const std::uint8_t* target, std::uint64_t n, const std::int8_t* matrix,
                std::uint64_t stride, T fill, MatrixColumnTable* table) {
    st.query_length = m;
    st.target_length = n;
    st.column_offsets.clear();
    if (m == 0 || n == 0) {
        st.segments = 0;
        st.symbol_rows.fill(kNoRow);
        return;
    }
    const std::size_t segments = static_cast<std::size_t>(segment_count<T>(m));
    std::array<std::uint8_t, 256> alphabet;
    const std::size_t rows = index_distinct_tokens_u8_into(target, n, st.symbol_rows, alphabet);
    st.column_offsets.reserve(n);
    fill_matrix_rows<T>(st.profile, query, m, matrix, stride, alphabet.data(), rows, fill,
                        segments, table);
    column_offsets_into<T>(st.column_offsets, target, n, st.symbol_rows, segments);
    reset_work_columns<T>(st, segments);
    st.segments = segments;
}

template <class T, class State>
void build_full(State& st, const std::uint8_t* query, std::uint64_t m,
                const std::int8_t* matrix, std::uint64_t stride, T fill,
                MatrixColumnTable* table) {
    st.query_length = m;
    for (std::size_t b = 0; b < 256; ++b) st.symbol_rows[b] = static_cast<std::uint16_t>(b);
    st.segments = 0;
    if (m == 0) return;
    const std::size_t segments = static_cast<std::size_t>(segment_count<T>(m));
    // A full profile has a row per index below stride; no byte index goes
    // past 255, so larger strides need no more rows.
    const std::size_t rows = static_cast<std::size_t>(stride < 256 ? stride : 256);
    fill_matrix_rows<T>(st.profile, query, m, matrix, stride, nullptr, rows, fill, segments,
                        table);
    reset_work_columns<T>(st, segments);
    st.segments = segments;
}

template <class T>
void set_linear(FarrarLinearState<T>& st, std::int64_t gap) {
    st.gap = static_cast<T>(gap);
    st.score_known = false;
    st.kernel_mode = 0;
}

template <class T>
void set_affine(FarrarAffineState<T>& st, std::int64_t gap_open, std::int64_t gap_extend) {
    st.gap_open = static_cast<T>(gap_open);
    st.gap_extend = static_cast<T>(gap_extend);
}

}  // namespace matrix_profile_detail

// The builders with the fill value given (the front ends scan the matrix
// once for its bound and its smallest entry) and the call's column table,
// if it has one (fill_matrix_rows).
template <class T>
void matrix_profile_with_fill(FarrarLinearState<T>& st, const std::uint8_t* query,
                              std::uint64_t m, const std::uint8_t* target, std::uint64_t n,
                              const std::int8_t* matrix, std::uint64_t stride, std::int64_t gap,
                              std::int8_t fill, MatrixColumnTable* table = nullptr) {
    matrix_profile_detail::set_linear(st, gap);
    matrix_profile_detail::build_pair<T>(st, query, m, target, n, matrix, stride, T(fill),
                                         table);
}

template <class T>
void matrix_affine_profile_with_fill(FarrarAffineState<T>& st, const std::uint8_t* query,
                                     std::uint64_t m, const std::uint8_t* target,
                                     std::uint64_t n, const std::int8_t* matrix,
                                     std::uint64_t stride, std::int64_t gap_open,
                                     std::int64_t gap_extend, std::int8_t fill,
                                     MatrixColumnTable* table = nullptr) {
    matrix_profile_detail::set_affine(st, gap_open, gap_extend);
    matrix_profile_detail::build_pair<T>(st, query, m, target, n, matrix, stride, T(fill),
                                         table);
}

template <class T>
void matrix_profile_full_with_fill(FarrarLinearState<T>& st, const std::uint8_t* query,
                                   std::uint64_t m, const std::int8_t* matrix,
                                   std::uint64_t stride, std::int64_t gap, std::int8_t fill,
                                   MatrixColumnTable* table = nullptr) {
    matrix_profile_detail::set_linear(st, gap);
    matrix_profile_detail::build_full<T>(st, query, m, matrix, stride, T(fill),
                                         table);
}

template <class T>
void matrix_affine_profile_full_with_fill(FarrarAffineState<T>& st, const std::uint8_t* query,
                                          std::uint64_t m, const std::int8_t* matrix,
                                          std::uint64_t stride, std::int64_t gap_open,
                                          std::int64_t gap_extend, std::int8_t fill,
                                          MatrixColumnTable* table = nullptr) {
    matrix_profile_detail::set_affine(st, gap_open, gap_extend);
    matrix_profile_detail::build_full<T>(st, query, m, matrix, stride, T(fill),
                                         table);
}

// Points a state whose last build was a full builder at one target.
template <class State>
void matrix_target_columns(State& st, const std::uint8_t* target, std::uint64_t n) {
    using T = std::remove_reference_t<decltype(st.h_previous[0])>;
    st.target_length = n;
    const std::uint64_t row_size = checked_product(st.segments, kLanes<T>);
    st.column_offsets.resize(n);
    std::uint64_t* out = st.column_offsets.data();
    for (std::uint64_t j = 0; j < n; ++j) out[j] = target[j] * row_size;
}

// ---- the operations ---------------------------------------------------------

// The eight matrix-mode score operations.
enum class MatrixOp : std::uint8_t {
    local,
    global,
    local_batch,
    global_batch,
    affine_local,
    affine_global,
    affine_local_batch,
    affine_global_batch,
};

inline constexpr bool is_affine_op(MatrixOp op) {
    return op == MatrixOp::affine_local || op == MatrixOp::affine_global ||
           op == MatrixOp::affine_local_batch || op == MatrixOp::affine_global_batch;
}

// The state an operation runs on, in lanes of T.
template <MatrixOp Op, class T>
using MatrixSlotState =
    std::conditional_t<is_affine_op(Op), FarrarAffineState<T>, FarrarLinearState<T>>;

}  // namespace kelvro

#endif  // KELVRO_VARNEL
