// The operation alphabet of every alignment and its CIGAR text.
//
// Operations: '=' equal symbols, 'X' different symbols, 'I' a target symbol
// against a gap in the query, 'D' a query symbol against a gap in the
// target.  A run vector holds (op, count) runs in the order a traceback
// pushes them, the alignment's last column first; its text is printed last
// run first, so it reads from the alignment's start to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvro {

struct CigarRun {
    char op;
    std::uint64_t count;
};

using CigarRuns = std::vector<CigarRun>;

// An empty run vector with room for 64 runs.
CigarRuns make_cigar_runs();

// Grow the last run when it has the letter `op`, else append {op, 1}.
// Inlined: a walk calls it once a step.
[[gnu::always_inline]] inline void push_op(CigarRuns& runs, char op) {
    if (!runs.empty() && runs.back().op == op) {
        ++runs.back().count;
        return;
    }
    if (runs.size() == runs.capacity()) runs.reserve(runs.empty() ? 1 : runs.size() * 2);
    runs.push_back(CigarRun{op, 1});
}
inline void push_insertion_op(CigarRuns& runs) { push_op(runs, 'I'); }
inline void push_deletion_op(CigarRuns& runs) { push_op(runs, 'D'); }

// Count-then-letter text of the runs, last run in the vector first.
std::string cigar_from_runs(const CigarRuns& runs);

// Count-then-letter text of the maximal runs of an operations string read
// first to last; any byte value forms runs.
std::string cigar_from_ops(const char* ops, std::size_t length);
inline std::string cigar_from_ops(const std::string& ops) {
    return cigar_from_ops(ops.data(), ops.size());
}

}  // namespace kelvro
