// The substitution-matrix drivers of _varnel, on the striped engine:
// smith_waterman_score_matrix, needleman_wunsch_score_matrix, their affine
// forms and the *_scores_matrix batch forms of all four.  A pair is checked
// once (matrix_pair_inputs), a batch converts every target before the first
// run; the states of a call's kernel widths are lent to it (LentRungs), as
// signals are looked for between targets and within a long pair.  Scores
// whose bound needs wide lanes climb through saturating narrow lanes first
// (saturating_first.hpp): local ones from 8 bits, global ones from 16.  An
// empty side takes its closed form in 64 bits, and small pairs the scalar
// recurrence of the generic backend, which costs them less than a profile.
// An affine gap of length L scores gap_open + (L - 1) * gap_extend.
#include "core/backend.hpp"

#if defined(KELVRO_VARNEL)

#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <limits>
#include <type_traits>
#include <vector>

#include "align/alignment_drivers.hpp"
#include "align/matrix_inputs.hpp"
#include "align/matrix_profile.hpp"
#include "backend_generic/matrix_kernels.hpp"
#include "core/byte_view.hpp"
#include "core/kernel_width.hpp"
#include "farrar/closed_form.hpp"
#include "farrar/farrar_kernels.hpp"
#include "farrar/saturating_first.hpp"

namespace kelvro {

namespace {

constexpr const char* kMatrixLocalWidthMessage = "unsupported matrix-mode Farrar score width";
constexpr const char* kMatrixGlobalWidthMessage =
    "unsupported matrix-mode global Farrar score width";
constexpr const char* kMatrixGlobalAffineWidthMessage =
    "unsupported matrix-mode global affine Farrar score width";

constexpr bool is_local_op(MatrixOp op) {
    return op == MatrixOp::local || op == MatrixOp::local_batch ||
           op == MatrixOp::affine_local || op == MatrixOp::affine_local_batch;
}

// The RuntimeError of a width the kernels do not have (no matrix_width
// gives one).
constexpr const char* width_message(MatrixOp op) {
    if (is_affine_op(op)) return kMatrixGlobalAffineWidthMessage;
    return is_local_op(op) ? kMatrixLocalWidthMessage : kMatrixGlobalWidthMessage;
}

// The narrowest lane type of the operation's climbs: global runs have one
// saturating rung, of 16 bits.
template <MatrixOp Op>
using LowestRung = std::conditional_t<is_local_op(Op), std::int8_t, std::int16_t>;

// One rung of the operation's climb (saturating_first.hpp) over its filled
// state: from the matrix edge when `from` is FromEdge, else resumed at
// `column` from the state of narrower lanes the rung below left.
// `watch`: whether a global saturating rung watches its columns
// (global_band_holds).
template <MatrixOp Op, bool Saturate, class State, class From>
NarrowRun rung(State& st, const From& from, std::uint64_t column, bool watch) {
    if constexpr (is_affine_op(Op) && is_local_op(Op))
        return local_affine_rung<Saturate>(st, from, column);
    else if constexpr (is_local_op(Op))
        return local_linear_rung<Saturate>(st, from, column);
    else if constexpr (is_affine_op(Op))
        return global_affine_rung<Saturate>(st, from, column, watch);
    else
        return global_linear_rung<Saturate>(st, from, column, watch);
}

// The `ceiling` of global_band_holds for a substitution matrix: the best
// entry (0 at least) of the row of each query position, summed, or of the
// column of each target position, whichever sum is smaller.  The best entry
// of a row or column is found the first time an index needs it.
class MatrixCeiling {
public:
    MatrixCeiling(const std::int8_t* matrix, std::uint64_t stride)
        : matrix_(matrix), stride_(stride) {
        row_best_.fill(kUnknown);
        column_best_.fill(kUnknown);
    }

    std::int64_t query_sum(const std::uint8_t* query, std::uint64_t m) {
        return sum(query, m, row_best_, true);
    }
    std::int64_t target_sum(const std::uint8_t* target, std::uint64_t n) {
        return sum(target, n, column_best_, false);
    }

private:
    static constexpr std::int16_t kUnknown = -1;

    std::int64_t sum(const std::uint8_t* seq, std::uint64_t length,
                     std::array<std::int16_t, 256>& best, bool rows) {
        std::int64_t total = 0;
        for (std::uint64_t p = 0; p < length; ++p) {
            std::int16_t& b = best[seq[p]];
            if (b == kUnknown) {
                // Indices were checked against stride; an index beyond the
                // matrix (none reach here) counts as 0.
                std::int16_t top = 0;
                for (std::uint64_t k = 0; seq[p] < stride_ && k < stride_; ++k) {
                    const std::int8_t v =
                        rows ? matrix_[seq[p] * stride_ + k] : matrix_[k * stride_ + seq[p]];
                    if (v > top) top = v;
                }
                b = top;
            }
            total += b;
        }
        return total;
    }

    const std::int8_t* matrix_;
    std::uint64_t stride_;
    std::array<std::int16_t, 256> row_best_;
    std::array<std::int16_t, 256> column_best_;
};

// Whether a global saturating rung over query and target watches its
// columns (`ceiling`: the call's, which only a global climb has).
template <MatrixOp Op>
bool watch_columns(MatrixCeiling* ceiling, std::int64_t query_sum, const std::uint8_t* target,
                   std::uint64_t n, std::uint64_t m, std::int64_t gap_open,
                   std::int64_t gap_extend) {
    if constexpr (is_local_op(Op)) {
        return true;
    } else {
        const std::int64_t top = std::min(query_sum, ceiling->target_sum(target, n));
        return !global_band_holds(top, m, n, gap_open, gap_extend);
    }
}

// The query length up to which a batch with linear gaps skips the 8-bit
// rung, measured on protein and DNA batches of related and unrelated
// targets: up to 64 tokens 16-bit lanes win by 1.05x to 1.35x (the 8-bit
// lanes' carries between their 16 lanes cost more than their width saves),
// from 80 on the 8-bit rung wins on unrelated protein targets by up to
// 1.35x and is level elsewhere.  (With affine gaps the 8-bit rung wins on
// unrelated targets from 32 tokens by 1.1x to 1.5x and loses 2 to 5 per
// cent on related ones.)
constexpr std::uint64_t kLinearBatchQuery = 64;

// The narrowest lanes the operation runs first (0: the bound's alone).
// There is no width argument; matrix entries are signed bytes, so only the
// gaps, the bound's width and (global) the query length decide.
template <MatrixOp Op>
KernelWidth saturating_start(KernelWidth width, const MatrixStats& stats,
                             std::uint64_t query_length, std::int64_t gap_open,
                             std::int64_t gap_extend) {
    // A pair past the scalar road runs its short query on 8-bit lanes first
    // too: the profile of the 16-bit lanes costs more than the 8-bit rung
    // saves there (a batch builds its profile once); pair_first_rung then
    // decides from the pair itself.  A batch with linear gaps runs 16-bit
    // lanes up to kLinearBatchQuery query tokens.
    constexpr bool pair = Op == MatrixOp::local || Op == MatrixOp::affine_local;
    if constexpr (Op == MatrixOp::local_batch)
        if (query_length <= kLinearBatchQuery) query_length = std::min(query_length, kShortQuery);
    if constexpr (is_local_op(Op))
        return local_saturating_start(width, 0, stats.smallest, stats.smallest, gap_open,
                                      gap_extend,
                                      pair ? std::max(query_length, kShortQuery + 1)
                                           : query_length);
    else
        return global_saturating_start(width, 0, stats.smallest, stats.smallest, gap_open,
                                       gap_extend, query_length);
}

// Where 8-bit lanes pay on a local pair, measured on protein and DNA pairs,
// related and unrelated, of 12 to 128 tokens: only a pair whose optimum
// stays below 127 (one that passes it builds a second profile and resumes
// on 16 bits: 1.1x to 1.35x slower), and past a short query (up to
// kScatterQuery tokens, where both widths are level) only a low-scoring
// one (a pair whose optimum comes near 127, as unrelated DNA pairs under a
// matrix whose gaps cost less than its mismatches do, runs slower on
// saturating 8-bit lanes than on 16-bit ones) with a long query, from 48
// tokens with linear or affine gaps (below that 16-bit lanes win by up to
// 1.09x on unrelated protein pairs of 32; unrelated pairs of 48 to 64 run
// 1.12-1.16x quicker on 8-bit lanes, measured with the register columns of
// local_linear_kernel.cpp and local_affine_kernel.cpp).
constexpr std::uint64_t kLongMatrixQuery = 48;

// The score below which a long pair counts as low-scoring, and the target
// positions over which band_reaches looks for it: unrelated protein pairs
// stay below it there (20 to 40, now and then up to 64), related pairs pass
// 127 within about 30 positions, and unrelated DNA pairs under such a
// matrix pass 55 to 95.
constexpr std::int8_t kLowScoring = 48;
constexpr std::size_t kBandColumns = 48;

// Whether a local alignment of query against target that stays within the
// 16 diagonals around the main one (query position minus target position
// from -8 to 7) and ends within the first kBandColumns target positions
// scores `limit` or more, gaps of one token scoring `gap_once` (a gap
// beyond -127 skips none).  Every value is the score of a real alignment
// (an end reaching past the query reads 0 there, which that alignment
// without it equals or beats) held in saturating 8-bit lanes, which only
// ever lowers it (a sum clipped at -128 stays below the floor of 0 either
// way): true is a lower bound on the optimum.  `window[j + k]` is query
// position j + k - 8 (0x80 outside the query): one lookup in the column
// table's row of a target position gives the band's 16 scores there, and
// the band takes one vector step per position, four between looks at its
// best, and stops at the first look that reaches `limit`.
template <bool Gaps, bool Wide>
bool band_reaches_in(const matrix_profile_detail::ColumnTable& table,
                     const std::uint8_t* window, const std::uint8_t* target,
                     std::size_t columns, std::int64_t gap_once, std::int8_t limit) {
    const __m128i below = _mm_set1_epi8(static_cast<std::int8_t>(limit - 1));
    const __m128i zero = _mm_setzero_si128(), fifteen = _mm_set1_epi8(15);
    const __m128i gap = _mm_set1_epi8(static_cast<std::int8_t>(Gaps ? gap_once : 0));
    __m128i h = zero, before = zero, best = zero;  // before: the band one position back
    auto step = [&](std::size_t j) {
        const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + j));
        const std::int8_t* row = table.row[target[j]];
        __m128i score = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(row)), idx);
        if constexpr (Wide)
            score = _mm_blendv_epi8(
                score,
                _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(row + 16)), idx),
                _mm_cmpgt_epi8(idx, fifteen));
        __m128i next = _mm_max_epi8(_mm_adds_epi8(h, score), zero);
        if constexpr (Gaps) {
            // The query token before skipped (the lane below, one position
            // back) or the target token before (the lane above, two back).
            const __m128i with_gap = _mm_adds_epi8(score, gap);
            next = _mm_max_epi8(next, _mm_adds_epi8(_mm_slli_si128(h, 1), with_gap));
            next = _mm_max_epi8(next, _mm_adds_epi8(_mm_srli_si128(before, 1), with_gap));
        }
        before = h;
        h = next;
        best = _mm_max_epi8(best, h);
    };
    std::size_t j = 0;
    for (; j + 4 <= columns; j += 4) {
        step(j);
        step(j + 1);
        step(j + 2);
        step(j + 3);
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(best, below))) return true;
    }
    for (; j < columns; ++j) step(j);
    return _mm_movemask_epi8(_mm_cmpgt_epi8(best, below)) != 0;
}

// A gap score that band_reaches never opens: the band of diagonals alone.
constexpr std::int64_t kNoGap = std::numeric_limits<std::int64_t>::min();

bool band_reaches(const matrix_profile_detail::ColumnTable& table, const MatrixPairInputs& in,
                  std::uint64_t stride, std::int64_t gap_once, std::int8_t limit) {
    const std::size_t columns =
        static_cast<std::size_t>(std::min<std::uint64_t>(in.target.length, kBandColumns));
    alignas(16) std::uint8_t window[kBandColumns + 16];
    std::memset(window, 0x80, sizeof window);
    std::memcpy(window + 8, in.query.data,
                static_cast<std::size_t>(std::min<std::uint64_t>(in.query.length, columns + 8)));
    const std::uint8_t* target = in.target.data;
    const bool gaps = gap_once >= -127;
    if (stride > 16)
        return gaps ? band_reaches_in<true, true>(table, window, target, columns, gap_once, limit)
                    : band_reaches_in<false, true>(table, window, target, columns, 0, limit);
    return gaps ? band_reaches_in<true, false>(table, window, target, columns, gap_once, limit)
                : band_reaches_in<false, false>(table, window, target, columns, 0, limit);
}

// Whether every local alignment of the query scores below 127: the best
// entry (0 at least) of each query position's matrix row, the largest of
// the table's column of its index, summed, stays below 127.
bool query_stays_below_8_bits(const matrix_profile_detail::ColumnTable& table,
                              std::uint64_t stride, const std::uint8_t* query, std::uint64_t m) {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (std::size_t t = 0; t < stride; ++t) {
        low = _mm_max_epi8(low, _mm_load_si128(reinterpret_cast<const __m128i*>(table.row[t])));
        high = _mm_max_epi8(high,
                            _mm_load_si128(reinterpret_cast<const __m128i*>(table.row[t] + 16)));
    }
    alignas(16) std::uint8_t row_best[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(row_best), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(row_best + 16), high);
    std::uint64_t total = 0;
    for (std::uint64_t p = 0; p < m && total < 127; ++p) total += row_best[query[p]];
    return total < 127;
}

// The first rung of a local pair whose operation may start on 8 bits
// (saturating_start gave 8), from bounds on its optimum known before the
// kernel runs (see kLongMatrixQuery): 8 bits where no alignment can reach
// 127 (the largest entry times the shorter side, or the query's ceiling),
// for a short query whose band (its diagonals alone, half the steps' cost)
// stays below 127, and for a long one whose band stays below kLowScoring;
// else 16 bits (the bound's own lanes when they are 16 bits wide).  A pair
// without a column table (table_repays) keeps the 8-bit start.
template <MatrixOp Op>
KernelWidth pair_first_rung(KernelWidth start, KernelWidth width, const MatrixPairInputs& in,
                            std::uint64_t stride, MatrixColumnTable* columns,
                            std::int64_t gap_once) {
    if constexpr (!is_local_op(Op)) {
        return start;
    } else {
        const std::uint64_t m = in.query.length;
        if (start != 8 || !columns) return start;
        if (in.stats.magnitude * std::min(m, in.target.length) < 127) return start;
        const matrix_profile_detail::ColumnTable* table = columns->get();
        if (!table || query_stays_below_8_bits(*table, stride, in.query.data, m)) return start;
        const KernelWidth wide = width > 16 ? 16 : 0;
        if (m <= matrix_profile_detail::kScatterQuery)
            return band_reaches(*table, in, stride, kNoGap, 127) ? wide : start;
        if (m < kLongMatrixQuery) return wide;
        return band_reaches(*table, in, stride, gap_once, kLowScoring) ? wide : start;
    }
}

// The states of a call's climb to lanes of T, lent to it with the call's
// checkpoint.
template <MatrixOp Op, class T>
using MatrixRungs = std::conditional_t<is_affine_op(Op), LentRungs<FarrarAffineState, T>,
                                       LentRungs<FarrarLinearState, T>>;

// `st` filled with the profile of query and target.  Linear operations read
// `gap_open` as the gap.
template <MatrixOp Op, class T>
void fill_pair_state(MatrixSlotState<Op, T>& st, const MatrixPairInputs& in,
                     std::uint64_t stride, std::int64_t gap_open, std::int64_t gap_extend,
                     MatrixColumnTable* table) {
    const std::int8_t* matrix = matrix_entries(in.matrix);
    if constexpr (is_affine_op(Op))
        matrix_affine_profile_with_fill<T>(st, in.query.data, in.query.length, in.target.data,
                                           in.target.length, matrix, stride, gap_open,
                                           gap_extend, in.stats.smallest, table);
    else
        matrix_profile_with_fill<T>(st, in.query.data, in.query.length, in.target.data,
                                    in.target.length, matrix, stride, gap_open,
                                    in.stats.smallest, table);
}

// The score of a pair with an empty side, the other of `other` tokens, in 64
// bits outside the lanes: 0 (local) or one gap run over the other side
// (global, gap_run_score; linear: open == extend).  The pair's bound (below
// 2^63, matrix_width) holds it.
template <MatrixOp Op>
std::int64_t matrix_empty_side_score(std::uint64_t other, std::int64_t gap_open,
                                     std::int64_t gap_extend) {
    if constexpr (is_local_op(Op))
        return 0;
    else if constexpr (is_affine_op(Op))
        return gap_run_score(gap_open, gap_extend, other);
    else
        return gap_run_score(gap_open, gap_open, other);
}

// The sizes up to which a pair is scored by the scalar recurrence
// (ScalarRoadLimit): a global run pays for its boundary and its carries, an
// affine scalar cell is a 64-bit one, and a batch builds its query's
// profile once, so only its short queries leave the striped kernels.  A
// global pair over a small alphabet (at most kSmallAlphabet indices) builds
// its profile in one block of the column table, so the striped kernels
// repay from fewer cells (measured on 4-letter pairs: the scalar road is
// level with them at 16 x 16 linear, 14 x 14 affine, and a fifth slower
// at 20 x 20).
inline constexpr std::uint64_t kSmallAlphabet = 16;

template <MatrixOp Op>
constexpr ScalarRoadLimit scalar_limit(std::uint64_t stride) {
    const bool small = stride <= kSmallAlphabet;
    switch (Op) {
        case MatrixOp::local: return {6, 16, 48};
        case MatrixOp::global: return {8, 32, small ? 288u : 512u};
        case MatrixOp::affine_local: return {2, 11, 160};
        case MatrixOp::affine_global: return {8, 16, small ? 196u : 256u};
        case MatrixOp::local_batch: return {4, 0, 0};
        case MatrixOp::global_batch: return {8, 0, 0};
        case MatrixOp::affine_local_batch: return {0, 0, 0};
        case MatrixOp::affine_global_batch: return {6, 0, 0};
    }
    return {0, 0, 0};
}

template <MatrixOp Op>
bool scalar_pair(std::uint64_t m, std::uint64_t n, std::uint64_t stride) {
    return scalar_limit<Op>(stride).takes(m, n);
}

// The score of query against target by the scalar recurrence of the generic
// backend (backend_generic/matrix_kernels.hpp): the optimum the striped
// kernels give, linear cells at the pair's bound's width, affine ones of 64
// bits.
template <MatrixOp Op>
std::int64_t scalar_score(const std::uint8_t* q, std::size_t m, const std::uint8_t* t,
                          std::size_t n, const std::int8_t* matrix, std::uint64_t stride,
                          std::uint64_t magnitude, std::int64_t gap_open,
                          std::int64_t gap_extend) {
    // Small pairs only (scalar_pair): no checkpoint within the pair.
    if constexpr (is_affine_op(Op)) {
        if constexpr (is_local_op(Op))
            return backend_generic::matrix_local_affine_score_generic(q, m, t, n, matrix, stride,
                                                                      gap_open, gap_extend);
        else
            return backend_generic::matrix_global_affine_score_generic(q, m, t, n, matrix, stride,
                                                                       gap_open, gap_extend);
    } else {
        const KernelWidth width = matrix_width(m, n, magnitude, gap_open, gap_open);
        return visit_kernel_width(width, [&](auto cell, auto) -> std::int64_t {
            using Cell = decltype(cell);
            const Cell gap = static_cast<Cell>(gap_open);
            if constexpr (is_local_op(Op))
                return backend_generic::matrix_local_linear_kernel<Cell>(q, m, t, n, matrix,
                                                                         stride, gap);
            else
                return backend_generic::matrix_global_linear_kernel<Cell>(q, m, t, n, matrix,
                                                                          stride, gap);
        }, UnsupportedWidth{width_message(Op)});
    }
}

// Whether the profiles of a query of m tokens with `rows` rows look the
// matrix up in a column table: one of a matrix of at most
// kColumnTableIndices indices, built in one 16 x 16 block, or in four where
// the query is long (kScatterQuery) or its rows hold more than
// kScatterCells entries (writing them position by position costs about as
// much as the four blocks from there on); matrix_profile.hpp.
constexpr std::uint64_t kScatterCells = 320;

inline bool table_repays(std::uint64_t stride, std::uint64_t m, std::uint64_t rows) {
    return stride <= matrix_profile_detail::kColumnTableIndices &&
           (stride <= 16 || m > matrix_profile_detail::kScatterQuery ||
            m * std::min(rows, stride) > kScatterCells);
}

// One pair past the scalar road: the profile, then the kernel at the
// bound's width, climbing through saturating narrow lanes first from the
// rung pair_first_rung picks.  `table`: the call's column table, if the
// pair's profiles use one.
template <MatrixOp Op>
std::int64_t striped_pair_score(const MatrixPairInputs& in, std::uint64_t stride,
                                std::int64_t gap_open, std::int64_t gap_extend,
                                Checkpoint& checkpoint, MatrixColumnTable* table) {
    const KernelWidth start = pair_first_rung<Op>(
        saturating_start<Op>(in.width, in.stats, in.query.length, gap_open, gap_extend),
        in.width, in, stride, table, gap_open);
    bool watch = true;
    if (!is_local_op(Op) && start != 0) {
        MatrixCeiling ceiling(matrix_entries(in.matrix), stride);
        watch = watch_columns<Op>(&ceiling, ceiling.query_sum(in.query.data, in.query.length),
                                  in.target.data, in.target.length, in.query.length, gap_open,
                                  gap_extend);
    }
    return visit_kernel_width(in.width, [&](auto lane, auto) -> std::int64_t {
        using T = decltype(lane);
        MatrixRungs<Op, T> rungs(&checkpoint);
        return climb<T, LowestRung<Op>>(start, [&](auto u, auto from, std::uint64_t column,
                                                   auto saturate) {
            using U = decltype(u);
            auto& st = rungs.template at<U>();
            fill_pair_state<Op, U>(st, in, stride, gap_open, gap_extend, table);
            return rung<Op, decltype(saturate)::value>(st, rungs.template at<decltype(from)>(),
                                                       column, watch);
        });
    }, UnsupportedWidth{width_message(Op)});
}

// striped_pair_score with a column table of the call's own, in a frame of
// its own: the pairs that build no table keep a smaller one.
template <MatrixOp Op>
[[gnu::noinline]] std::int64_t striped_pair_score_by_table(const MatrixPairInputs& in,
                                                           std::uint64_t stride,
                                                           std::int64_t gap_open,
                                                           std::int64_t gap_extend,
                                                           Checkpoint& checkpoint) {
    MatrixColumnTable table(matrix_entries(in.matrix), stride, in.stats.smallest);
    return striped_pair_score<Op>(in, stride, gap_open, gap_extend, checkpoint, &table);
}

// One pair: an empty side by its closed form, a small pair by the scalar
// recurrence (scalar_pair), else the striped kernels, with a column table
// where it repays.
template <MatrixOp Op>
std::int64_t pair_score(const MatrixPairInputs& in, std::uint64_t stride, std::int64_t gap_open,
                        std::int64_t gap_extend, Checkpoint& checkpoint) {
    if (in.query.length == 0 || in.target.length == 0)
        return matrix_empty_side_score<Op>(in.query.length + in.target.length, gap_open,
                                           gap_extend);
    if (scalar_pair<Op>(in.query.length, in.target.length, stride))
        return scalar_score<Op>(in.query.data, in.query.length, in.target.data,
                                in.target.length, matrix_entries(in.matrix), stride,
                                in.stats.magnitude, gap_open, gap_extend);
    if (table_repays(stride, in.query.length, in.target.length))
        return striped_pair_score_by_table<Op>(in, stride, gap_open, gap_extend, checkpoint);
    return striped_pair_score<Op>(in, stride, gap_open, gap_extend, checkpoint, nullptr);
}

// `st` filled with the query's profile over every alphabet index;
// matrix_target_columns then points it at a target.  With `by_table` the
// profile reads a column table of its own, in a frame of its own (a batch
// builds one profile per width it climbs through, and its frame stays
// small for the kernels that run from it).
template <MatrixOp Op, class T>
[[gnu::noinline]] void fill_full_state(MatrixSlotState<Op, T>& st, const MatrixBatchInputs& in,
                                       std::uint64_t stride, std::int64_t gap_open,
                                       std::int64_t gap_extend, bool by_table) {
    const std::int8_t* matrix = matrix_entries(in.matrix);
    MatrixColumnTable columns(matrix, stride, in.stats.smallest);
    MatrixColumnTable* table = by_table ? &columns : nullptr;
    if constexpr (is_affine_op(Op))
        matrix_affine_profile_full_with_fill<T>(st, in.query.data, in.query.length, matrix,
                                                stride, gap_open, gap_extend, in.stats.smallest,
                                                table);
    else
        matrix_profile_full_with_fill<T>(st, in.query.data, in.query.length, matrix, stride,
                                         gap_open, in.stats.smallest, table);
}

// One query against many targets: every input converted and checked first,
// the query's profile built once at the width of the longest target, then
// the target columns and the kernel per target.  Where saturating_start
// allows it each target climbs through saturating narrow lanes, on a
// profile per width built when the first target needs it.  A target with
// an empty side takes its closed form, one that scalar_pair sends to the
// scalar recurrence that; neither builds a profile.
template <MatrixOp Op>
std::vector<std::int64_t> batch_scores(nb::handle query_indices, nb::handle targets,
                                       nb::handle matrix_buffer, std::uint64_t stride,
                                       std::int64_t gap_open, std::int64_t gap_extend,
                                       Checkpoint& checkpoint) {
    constexpr bool affine = is_affine_op(Op);
    const MatrixBatchInputs in = matrix_batch_inputs(
        query_indices.ptr(), targets.ptr(), matrix_buffer.ptr(), stride,
        affine ? kMatrixAffineBatchMessage : kMatrixBatchMessage,
        affine ? kMatrixAffineTargetMessage : kMatrixTargetMessage);
    const KernelWidth width = matrix_width(in.query.length, in.targets.longest,
                                           in.stats.magnitude, gap_open, gap_extend);
    const KernelWidth start =
        saturating_start<Op>(width, in.stats, in.query.length, gap_open, gap_extend);
    // A batch writes its profiles of short queries position by position:
    // measured, the column table repays itself on pairs but not once per
    // batch.
    const bool by_table = in.query.length > matrix_profile_detail::kScatterQuery &&
                          table_repays(stride, in.query.length, 0);
    // Only a global climb watches its columns against a ceiling.
    std::unique_ptr<MatrixCeiling> ceiling;
    std::int64_t query_sum = 0;
    if (!is_local_op(Op) && start != 0) {
        ceiling = std::make_unique<MatrixCeiling>(matrix_entries(in.matrix), stride);
        query_sum = ceiling->query_sum(in.query.data, in.query.length);
    }
    return visit_kernel_width(width, [&](auto lane, auto) {
        using T = decltype(lane);
        const auto& all = in.targets.targets;
        MatrixRungs<Op, T> rungs(&checkpoint);
        bool built[3] = {false, false, false};
        std::vector<std::int64_t> scores;
        scores.reserve(all.size());
        TargetWork work(checkpoint);
        // A local batch that starts on 8 bits starts a target on 16 bits
        // (the bound's own lanes when they are 16 bits wide) while most of
        // the targets before it passed the 8-bit maximum: a count of them
        // from 0 to 3, up for a target that scores 127 or more, down for one
        // below, and 16 bits from 2 on.  A run of related targets then skips
        // the first columns each spends on 8-bit lanes only to go on at 16
        // bits, while targets that alternate between related and unrelated
        // stay on 8 bits (following the last target alone guesses wrong on
        // every one of those).
        const KernelWidth wide = width > 16 ? 16 : 0;
        unsigned high_votes = 0;
        for (const auto& target : all) {
            work.done(pair_work(in.query.length, target.size()));
            if (in.query.length == 0 || target.empty()) {
                scores.push_back(matrix_empty_side_score<Op>(in.query.length + target.size(),
                                                             gap_open, gap_extend));
                continue;
            }
            if (scalar_pair<Op>(in.query.length, target.size(), stride)) {
                scores.push_back(scalar_score<Op>(in.query.data, in.query.length, target.data(),
                                                  target.size(), matrix_entries(in.matrix),
                                                  stride, in.stats.magnitude, gap_open,
                                                  gap_extend));
                continue;
            }
            auto step = [&](auto u, auto from, std::uint64_t column, auto saturate) {
                using U = decltype(u);
                bool& ready = built[sizeof(U) == sizeof(T) ? 2 : sizeof(U) == 1 ? 0 : 1];
                MatrixSlotState<Op, U>& st = rungs.template at<U>();
                if (!ready) fill_full_state<Op, U>(st, in, stride, gap_open, gap_extend, by_table);
                ready = true;
                matrix_target_columns(st, target.data(), target.size());
                const bool watch =
                    !decltype(saturate)::value ||
                    watch_columns<Op>(ceiling.get(), query_sum, target.data(), target.size(),
                                      in.query.length, gap_open, gap_extend);
                return rung<Op, decltype(saturate)::value>(
                    st, rungs.template at<decltype(from)>(), column, watch);
            };
            if constexpr (is_local_op(Op)) {
                const std::int64_t score =
                    climb<T, LowestRung<Op>>(start == 8 && high_votes >= 2 ? wide : start, step);
                if (score >= std::numeric_limits<std::int8_t>::max())
                    high_votes = std::min(high_votes + 1, 3u);
                else if (high_votes > 0)
                    --high_votes;
                scores.push_back(score);
            } else {
                scores.push_back(climb<T, LowestRung<Op>>(start, step));
            }
        }
        return scores;
    }, UnsupportedWidth{width_message(Op)});
}

}  // namespace

std::int64_t matrix_linear_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap, Checkpoint& checkpoint) {
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(), stride,
                           kMatrixPairMessage, gap, gap);
    if (kind == AlignmentKind::local)
        return pair_score<MatrixOp::local>(in, stride, gap, gap, checkpoint);
    return pair_score<MatrixOp::global>(in, stride, gap, gap, checkpoint);
}

std::vector<std::int64_t> matrix_linear_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap,
                                               Checkpoint& checkpoint) {
    if (kind == AlignmentKind::local)
        return batch_scores<MatrixOp::local_batch>(query_indices, targets, matrix_buffer, stride,
                                                   gap, gap, checkpoint);
    return batch_scores<MatrixOp::global_batch>(query_indices, targets, matrix_buffer, stride,
                                                gap, gap, checkpoint);
}

std::int64_t matrix_affine_score(AlignmentKind kind, nb::handle query_indices,
                                 nb::handle target_indices, nb::handle matrix_buffer,
                                 std::uint64_t stride, std::int64_t gap_open,
                                 std::int64_t gap_extend, Checkpoint& checkpoint) {
    const MatrixPairInputs in =
        matrix_pair_inputs(query_indices.ptr(), target_indices.ptr(), matrix_buffer.ptr(), stride,
                           kMatrixAffinePairMessage, gap_open, gap_extend);
    if (kind == AlignmentKind::local)
        return pair_score<MatrixOp::affine_local>(in, stride, gap_open, gap_extend, checkpoint);
    return pair_score<MatrixOp::affine_global>(in, stride, gap_open, gap_extend, checkpoint);
}

std::vector<std::int64_t> matrix_affine_scores(AlignmentKind kind, nb::handle query_indices,
                                               nb::handle targets, nb::handle matrix_buffer,
                                               std::uint64_t stride, std::int64_t gap_open,
                                               std::int64_t gap_extend, Checkpoint& checkpoint) {
    if (kind == AlignmentKind::local)
        return batch_scores<MatrixOp::affine_local_batch>(query_indices, targets, matrix_buffer,
                                                          stride, gap_open, gap_extend,
                                                          checkpoint);
    return batch_scores<MatrixOp::affine_global_batch>(query_indices, targets, matrix_buffer,
                                                       stride, gap_open, gap_extend, checkpoint);
}

}  // namespace kelvro

#endif  // KELVRO_VARNEL
