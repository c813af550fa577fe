// The checks and statistics of substitution-matrix mode: the matrix size,
// every index against `stride`, the smallest entry and largest magnitude,
// the score bound and its cell width, and the converted inputs of a batch.
#include "align/matrix_inputs.hpp"

#include <string>

namespace kelvro {

namespace {

// Substitution-matrix inputs are checked and summarised here before a kernel looks anything up.
// The pair and batch functions borrow byte views, check the matrix size, then the indices, and
// finally scan the matrix; that order matters because an index below stride is a valid row or
// column only in a matrix of stride * stride cells. Failures raise ValueError with the offending
// numbers, and the helpers at the top keep those numbers exact at the extremes.
std::string decimal(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string digits;
    while (v != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return digits;
}

std::uint64_t magnitude_of(std::int64_t v) {
    // Subtracting in unsigned arithmetic also handles the smallest int64, giving 2^63, where a
    // signed negation would overflow.
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

void check_matrix_size(std::uint64_t matrix_length, std::uint64_t stride) {
    // The product needs 128 bits: in 64 bits a stride of 2^32 would wrap to 0 and match an empty
    // matrix.
    const unsigned __int128 cells = static_cast<unsigned __int128>(stride) * stride;
    if (cells == matrix_length) return;
    const std::string text = "matrix buffer size " + decimal(matrix_length) +
                             " does not match stride * stride = " + decimal(cells);
    raise_value_error(text.c_str());
}

void check_matrix_indices(const std::uint8_t* sequence, std::uint64_t length,
                          std::uint64_t stride, bool is_query) {
    if (length == 0 || stride > 255) return;  // nothing to look up / every byte is valid
    std::uint8_t largest = 0;
    // Finding the maximum checks every byte at once, and the error names the largest index, not
    // the first bad one: 3, 25, 21 with stride 20 reports 25.
    for (std::uint64_t i = 0; i < length; ++i) largest = sequence[i] > largest ? sequence[i] : largest;
    if (largest < stride) return;
    const std::string text = "alphabet index " + std::to_string(largest) + " in the " +
                             (is_query ? "query" : "target") + " is not below stride " +
                             std::to_string(stride);
    raise_value_error(text.c_str());
}

MatrixStats matrix_stats(const std::uint8_t* matrix, std::uint64_t entries) {
    MatrixStats stats;
    if (entries == 0) return stats;
    // Starting at the opposite extremes lets the first entry replace both.
    std::int8_t lo = 127, hi = -128;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::int8_t v = static_cast<std::int8_t>(matrix[i]);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    stats.smallest = lo;
    // Widened to int before negating, since 128, the magnitude of -128, does not fit in int8.
    const int lo_abs = lo < 0 ? -int(lo) : int(lo);
    const int hi_abs = hi < 0 ? -int(hi) : int(hi);
    stats.magnitude = static_cast<std::uint64_t>(lo_abs > hi_abs ? lo_abs : hi_abs);
    return stats;
}

std::uint64_t matrix_score_bound(std::uint64_t query_length, std::uint64_t target_length,
                                 std::uint64_t magnitude, std::int64_t gap_a,
                                 std::int64_t gap_b) {
    std::uint64_t largest = magnitude;
    if (magnitude_of(gap_a) > largest) largest = magnitude_of(gap_a);
    if (magnitude_of(gap_b) > largest) largest = magnitude_of(gap_b);
    std::uint64_t total;
    // Overflow saturates to the largest value, as a wrapped sum could look small and pick cells
    // too narrow for the scores.
    if (__builtin_add_overflow(query_length, target_length, &total)) return ~std::uint64_t(0);
    if (total == 0 || largest == 0) return 0;
    std::uint64_t bound;
    // Lengths 100 and 50 with magnitude 4 and gaps -11 and -1 give 150 * 11 = 1650.
    if (__builtin_mul_overflow(total, largest, &bound)) return ~std::uint64_t(0);
    return bound;
}

MatrixPairInputs matrix_pair_inputs(PyObject* query_indices, PyObject* target_indices,
                                    PyObject* matrix_buffer, std::uint64_t stride,
                                    const char* message, std::int64_t gap_a, std::int64_t gap_b) {
    MatrixPairInputs in;
    in.query = byte_view_or_raise(query_indices, message);
    in.target = byte_view_or_raise(target_indices, message);
    in.matrix = byte_view_or_raise(matrix_buffer, message);
    check_matrix_size(in.matrix.length, stride);
    check_pair_indices(in.query, in.target, stride);
    in.stats = matrix_stats(in.matrix.data, in.matrix.length);
    in.width = matrix_width(in.query.length, in.target.length, in.stats.magnitude, gap_a, gap_b);
    return in;
}

MatrixBatchInputs matrix_batch_inputs(PyObject* query_indices, PyObject* targets,
                                      PyObject* matrix_buffer, std::uint64_t stride,
                                      const char* batch_message, const char* target_message) {
    MatrixBatchInputs in;
    in.query = byte_view_or_raise(query_indices, batch_message);
    in.matrix = byte_view_or_raise(matrix_buffer, batch_message);
    check_matrix_size(in.matrix.length, stride);
    in.targets = target_byte_views(targets, target_message);
    if (in.query.length != 0) {
        // The query is checked only if some target is non-empty. With an empty query, or nothing
        // but empty targets, no cell is looked up and bad indices pass without an error.
        bool looked_up = false;
        for (const auto& t : in.targets.targets) looked_up = looked_up || !t.empty();
        if (looked_up) check_matrix_indices(in.query.data, in.query.length, stride, true);
        for (const auto& t : in.targets.targets)
            check_matrix_indices(t.data(), t.size(), stride, false);
    }
    // No width is derived for a batch, since the gap scores are not among the arguments.
    in.stats = matrix_stats(in.matrix.data, in.matrix.length);
    return in;
}

}  // namespace kelvro
