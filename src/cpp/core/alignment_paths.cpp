/*
 * Builds AlignmentPath records from a score, spans and operation letters. The CIGAR text, letter
 * counts and length are derived from the record's own stored copy of the operations, so they agree
 * with each other. The builder for an empty side writes its own operations and score, then hands
 * them to the general builder; a local alignment skips that and gets the default record.
 */
#include "core/alignment_paths.hpp"

#include <string>

#include "core/cigar_text.hpp"

namespace kelvro {

AlignmentPath make_alignment_path(std::int64_t score, std::uint64_t query_start,
                                  std::uint64_t query_end, std::uint64_t target_start,
                                  std::uint64_t target_end, std::string_view operations) {
    AlignmentPath path;
    path.score = score;
    path.query_start = query_start;
    path.query_end = query_end;
    path.target_start = target_start;
    path.target_end = target_end;
    path.operations.assign(operations.data(), operations.size());
    path.cigar = cigar_from_ops(path.operations);
    for (char op : path.operations) {
        switch (op) {
            case '=': ++path.matches; break;
            case 'X': ++path.mismatches; break;
            case 'I': ++path.insertions; break;
            case 'D': ++path.deletions; break;
            // Any other letter stays in the operations and in aligned_length but enters none of
            // the four counts.
            default: break;
        }
    }
    path.aligned_length = path.operations.size();
    return path;
}

AlignmentPath degenerate_alignment_path(std::uint64_t query_length, std::uint64_t target_length,
                                        std::int64_t gap_open, std::int64_t gap_extend,
                                        bool local) {
    if (local) return AlignmentPath{};
    // Expects at least one length to be 0, since a single length is scored. With gap_open -5,
    // gap_extend -1 and n = 4 the score is -5 + 3 * -1 = -8; with both lengths 0 the guard keeps n
    // - 1 from wrapping and the score stays 0.
    const std::uint64_t n = query_length != 0 ? query_length : target_length;
    std::int64_t score = 0;
    if (n != 0) {
        // Wrapping signed 64-bit arithmetic, done unsigned.
        const std::uint64_t s = static_cast<std::uint64_t>(gap_open) +
                                static_cast<std::uint64_t>(gap_extend) * (n - 1);
        score = static_cast<std::int64_t>(s);
    }
    std::string ops;
    ops.reserve(query_length + target_length);
    ops.append(query_length, 'D');
    ops.append(target_length, 'I');
    return make_alignment_path(score, 0, query_length, 0, target_length, ops);
}

}  // namespace kelvro
