// Linear-gap tracebacks under a substitution matrix: the shared linear fill
// over 64-bit cells, scoring each cell from the query symbol's matrix row,
// and the shared linear walk (ties and end cell as described there).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "farrar/aligned_buffer.hpp"
#include "traceback/linear_traceback.hpp"
#include "traceback/matrix_traceback.hpp"

namespace kelvro {

namespace {

// Supplies the shared fill with a scorer in two stages: the outer lambda fixes the matrix row of
// query symbol i, and the lambda it returns looks up target position j in that row, so the row
// offset is not worked out again for each cell.
template <bool Local>
linear_trace::LinearFill matrix_linear_fill(const std::uint8_t* query, std::size_t m,
                                            const std::uint8_t* target, std::size_t n,
                                            std::int64_t gap, const std::int8_t* matrix,
                                            std::uint64_t stride, Checkpoint* checkpoint) {
    return linear_trace::fill_rows<Local, std::int64_t>(m, n, gap, [&](std::size_t i) {
        // The symbol is widened before the multiplication so that the offset is computed in
        // std::size_t. With stride 24, query symbol 2 starts at entry 48, and target symbol 5 then
        // reads matrix[53].
        const std::int8_t* scores = matrix + static_cast<std::size_t>(query[i]) * stride;
        // Captures by value, since scores is a local of the outer lambda and is gone by the time
        // the returned scorer runs. The signed byte is widened to the 64-bit cell type, keeping
        // negative scores negative.
        return [scores, target](std::size_t j) { return std::int64_t(scores[target[j]]); };
    }, checkpoint);
}

template <bool Local>
MatrixTraceResult matrix_linear_traceback(const std::uint8_t* query, std::size_t qlen,
                                          const std::uint8_t* target, std::size_t tlen,
                                          std::int64_t gap, const std::int8_t* matrix,
                                          std::uint64_t stride, Checkpoint* checkpoint) {
    // A local pair with an empty side has nothing to align and gets the default result without a
    // fill. A global pair must go on, since its path still has to cover the other side with gaps.
    if (Local && (qlen == 0 || tlen == 0)) return MatrixTraceResult{};
    // The fill is a temporary that lives until path_of has returned, so the walk can read it.
    return linear_trace::path_of(
        matrix_linear_fill<Local>(query, qlen, target, tlen, gap, matrix, stride, checkpoint),
        query, target);
}

}  // namespace

MatrixTraceResult matrix_local_traceback(const std::uint8_t* query, std::size_t qlen,
                                         const std::uint8_t* target, std::size_t tlen,
                                         std::int64_t gap, const std::int8_t* matrix,
                                         std::uint64_t stride, Checkpoint* checkpoint) {
    return matrix_linear_traceback<true>(query, qlen, target, tlen, gap, matrix, stride,
                                         checkpoint);
}

MatrixTraceResult matrix_global_traceback(const std::uint8_t* query, std::size_t qlen,
                                          const std::uint8_t* target, std::size_t tlen,
                                          std::int64_t gap, const std::int8_t* matrix,
                                          std::uint64_t stride, Checkpoint* checkpoint) {
    return matrix_linear_traceback<false>(query, qlen, target, tlen, gap, matrix, stride,
                                          checkpoint);
}

}  // namespace kelvro
