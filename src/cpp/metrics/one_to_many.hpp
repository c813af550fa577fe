// The roads shared by the one-query cores of the bit-parallel metrics:
// scoring target by target with one match table for a short byte query,
// running a vector kernel with or without the interpreter lock, and turning
// distances into similarities by len().
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/byte_view.hpp"
#include "metrics/match_words.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/top_k.hpp"

namespace kelvro::metrics {

namespace nb = nanobind;

// Query length times target count from which a vector road releases the
// interpreter lock.
inline constexpr std::uint64_t kReleaseLockFrom = 6001;

// One distance per target, target by target.  A byte
// query of 1..64 bytes builds its match table once, and every byte target
// runs with_table(table, m, target, n); any other target runs
// pair(query, target).
template <class WithTable, class Pair>
std::vector<std::int64_t> per_target_distances(PyObject* query, TargetSequence& seq,
                                               WithTable&& with_table, Pair&& pair) {
    std::vector<std::int64_t> out(seq.size);
    std::uint64_t table[256];
    ByteView q{};
    if (is_byte_compatible(query)) q = view_of(query);
    const bool shared_table = q.length >= 1 && q.length <= 64;
    if (shared_table) fill_byte_match_table(table, q.data, q.length);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        std::uint64_t d;
        if (shared_table && is_byte_compatible(target)) {
            const ByteView t = view_of(target);
            d = with_table(static_cast<const std::uint64_t*>(table), q.length, t.data,
                           t.length);
        } else {
            d = pair(query, target);
        }
        out[i] = static_cast<std::int64_t>(d);
    }
    return out;
}

// Runs kernel() over m x seq.size cells: from kReleaseLockFrom cells on with
// the interpreter lock released.  The views the kernel reads belong to the
// items of the call's own tuple, which nothing can change meanwhile.
template <class Kernel>
void run_kernel(std::uint64_t m, TargetSequence& seq, Kernel&& kernel) {
    std::uint64_t cells;
    const bool release = __builtin_mul_overflow(m, std::uint64_t(seq.size), &cells) ||
                         cells >= kReleaseLockFrom;
    if (release) {
        nb::gil_scoped_release unlocked;
        kernel();
    } else {
        kernel();
    }
}

// out[i] = normalized_similarity(d[i], size(len(query), len(target i))).
template <class Size>
std::vector<double> similarities_by_length(PyObject* query, const TargetSequence& seq,
                                           const std::vector<std::int64_t>& d, Size&& size) {
    std::vector<double> out(seq.size);
    const std::uint64_t q = object_length(query);
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = normalized_similarity(static_cast<std::uint64_t>(d[i]),
                                       size(q, object_length(seq.items[i])));
    return out;
}

// The larger of two sizes, what OSA and Levenshtein similarities divide by.
inline std::uint64_t larger(std::uint64_t a, std::uint64_t b) { return a > b ? a : b; }

}  // namespace kelvro::metrics
