// The two public result records and their Python classes.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>

namespace kelvro {

namespace nb = nanobind;

// What smith_waterman_path / needleman_wunsch_path return: score, half-open
// spans, the two aligned rows as Python objects and the operation letters.
struct AlignmentResult {
    std::int64_t score = 0;
    std::uint64_t query_start = 0;
    std::uint64_t query_end = 0;
    std::uint64_t target_start = 0;
    std::uint64_t target_end = 0;
    nb::object aligned_query;   // never null in a live record (None at least)
    nb::object aligned_target;
    std::string operations;

    AlignmentResult() : aligned_query(nb::none()), aligned_target(nb::none()) {}
    AlignmentResult(std::int64_t score, std::uint64_t qs, std::uint64_t qe, std::uint64_t ts,
                    std::uint64_t te, nb::object aq, nb::object at, std::string ops)
        : score(score), query_start(qs), query_end(qe), target_start(ts), target_end(te),
          aligned_query(std::move(aq)), aligned_target(std::move(at)),
          operations(std::move(ops)) {}
};

// What the *_path_info functions return: no Python references, only texts
// and counts.
struct AlignmentPath {
    std::int64_t score = 0;
    std::uint64_t query_start = 0;
    std::uint64_t query_end = 0;
    std::uint64_t target_start = 0;
    std::uint64_t target_end = 0;
    std::string operations;
    std::string cigar;
    std::uint64_t matches = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t insertions = 0;
    std::uint64_t deletions = 0;
    std::uint64_t aligned_length = 0;
};

std::string alignment_result_repr(const AlignmentResult& r);
std::string alignment_path_repr(const AlignmentPath& p);

void bind_alignment_result(nb::module_& m);
void bind_alignment_path(nb::module_& m);

}  // namespace kelvro
