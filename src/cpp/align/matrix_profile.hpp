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
#include <type_traits>

#include "farrar/farrar_states.hpp"
#include "farrar/striped_profile.hpp"

namespace kelvro {

namespace matrix_profile_detail {

// The lane values of one row: out[j] = entries[striped[j]] for the
// `count` striped query indices, as lane values of T.  Entries of an
// alphabet of at most 32 indices are looked up 16 lanes at a time from two
// 16-byte tables (8- and 16-bit lanes); the rest one by one.
template <class T>
void gather_row(T* out, const std::uint8_t* striped, std::size_t count,
                const std::int8_t* entries, std::size_t alphabet) {
    std::size_t j = 0;
    if constexpr (sizeof(T) <= 2) {
        if (alphabet <= 32) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16));
            const __m128i fifteen = _mm_set1_epi8(15);
            for (; j + 16 <= count; j += 16) {
                const __m128i idx = _mm_load_si128(reinterpret_cast<const __m128i*>(striped + j));
                const __m128i v = _mm_blendv_epi8(_mm_shuffle_epi8(low, idx),
                                                  _mm_shuffle_epi8(high, idx),
                                                  _mm_cmpgt_epi8(idx, fifteen));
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
    for (; j < count; ++j) out[j] = static_cast<T>(entries[striped[j]]);
}

// The query length up to which fill_matrix_rows writes each position's
// entries straight into every row: a row of the table road costs a read of
// one matrix column and a table of it, which a short query does not repay.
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

// rows * segments * L lane values: row r holds, at every real query
// position, the entry of that position's index against the row's target
// index (`columns[r]`, or r itself without `columns`), and `fill` in the
// padding lanes and wherever an index is `stride` or more.  A short query
// (kScatterQuery) is written position by position; a longer one is laid out
// in striped order once, and each row is then one lookup per lane in a
// table of its target index's entries (one matrix column).
template <class T>
void fill_matrix_rows(StripedProfile<T>& profile, const std::uint8_t* query, std::uint64_t m,
                      const std::int8_t* matrix, std::uint64_t stride,
                      const std::uint8_t* columns, std::size_t rows, T fill,
                      std::size_t segments) {
    constexpr std::size_t L = kLanes<T>;
    const std::size_t column = checked_product(segments, L);
    profile.set_size(checked_product(rows, column));
    if (profile.empty()) return;
    if (m <= kScatterQuery)
        return scatter_matrix_rows<T>(profile.data(), column, query, m, matrix, stride, columns,
                                      rows, fill, segments);
    // Striped query indices (padding lanes read index 0 and are written over
    // with the fill value afterwards); on the stack for queries of up to
    // 2,048 lanes.
    constexpr std::size_t kOnStack = 2048;
    alignas(16) std::uint8_t on_stack[kOnStack];
    AlignedVector<std::uint8_t> on_heap;
    std::uint8_t* striped = on_stack;
    if (column > kOnStack) {
        on_heap.set_size(column);
        striped = on_heap.data();
    }
    std::fill(striped, striped + column, std::uint8_t(0));
    std::size_t alphabet = 1;
    {
        std::size_t segment = 0, lane = 0;
        for (std::uint64_t p = 0; p < m; ++p) {
            const std::uint8_t q = query[p];
            striped[segment * L + lane] = q;
            if (q >= alphabet) alphabet = std::size_t(q) + 1;
            if (++segment == segments) {
                segment = 0;
                ++lane;
            }
        }
    }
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
        gather_row<T>(out, striped, column, entries, alphabet);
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
                std::uint64_t stride, T fill) {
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
                        segments);
    column_offsets_into<T>(st.column_offsets, target, n, st.symbol_rows, segments);
    reset_work_columns<T>(st, segments);
    st.segments = segments;
}

template <class T, class State>
void build_full(State& st, const std::uint8_t* query, std::uint64_t m,
                const std::int8_t* matrix, std::uint64_t stride, T fill) {
    st.query_length = m;
    for (std::size_t b = 0; b < 256; ++b) st.symbol_rows[b] = static_cast<std::uint16_t>(b);
    st.segments = 0;
    if (m == 0) return;
    const std::size_t segments = static_cast<std::size_t>(segment_count<T>(m));
    // A full profile has a row per index below stride; no byte index goes
    // past 255, so larger strides need no more rows.
    const std::size_t rows = static_cast<std::size_t>(stride < 256 ? stride : 256);
    fill_matrix_rows<T>(st.profile, query, m, matrix, stride, nullptr, rows, fill, segments);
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
// once for its bound and its smallest entry).
template <class T>
void matrix_profile_with_fill(FarrarLinearState<T>& st, const std::uint8_t* query,
                              std::uint64_t m, const std::uint8_t* target, std::uint64_t n,
                              const std::int8_t* matrix, std::uint64_t stride, std::int64_t gap,
                              std::int8_t fill) {
    matrix_profile_detail::set_linear(st, gap);
    matrix_profile_detail::build_pair<T>(st, query, m, target, n, matrix, stride, T(fill));
}

template <class T>
void matrix_affine_profile_with_fill(FarrarAffineState<T>& st, const std::uint8_t* query,
                                     std::uint64_t m, const std::uint8_t* target,
                                     std::uint64_t n, const std::int8_t* matrix,
                                     std::uint64_t stride, std::int64_t gap_open,
                                     std::int64_t gap_extend, std::int8_t fill) {
    matrix_profile_detail::set_affine(st, gap_open, gap_extend);
    matrix_profile_detail::build_pair<T>(st, query, m, target, n, matrix, stride, T(fill));
}

template <class T>
void matrix_profile_full_with_fill(FarrarLinearState<T>& st, const std::uint8_t* query,
                                   std::uint64_t m, const std::int8_t* matrix,
                                   std::uint64_t stride, std::int64_t gap, std::int8_t fill) {
    matrix_profile_detail::set_linear(st, gap);
    matrix_profile_detail::build_full<T>(st, query, m, matrix, stride, T(fill));
}

template <class T>
void matrix_affine_profile_full_with_fill(FarrarAffineState<T>& st, const std::uint8_t* query,
                                          std::uint64_t m, const std::int8_t* matrix,
                                          std::uint64_t stride, std::int64_t gap_open,
                                          std::int64_t gap_extend, std::int8_t fill) {
    matrix_profile_detail::set_affine(st, gap_open, gap_extend);
    matrix_profile_detail::build_full<T>(st, query, m, matrix, stride, T(fill));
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
