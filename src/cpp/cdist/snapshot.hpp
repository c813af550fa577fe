// Byte snapshots of the engines' inputs, read by worker threads without
// the interpreter lock, and the input checks made while taking them.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#if defined(KELVRO_VARNEL)

namespace kelvro {

namespace nb = nanobind;

struct SequenceSnapshot {
    nb::object tuple;
    std::vector<PyObject*> items;
    std::vector<const std::uint8_t*> data;
    std::vector<std::uint64_t> lengths;
};

// The tuple of `seq` and byte views of its elements (bytes or one-byte
// str); false when `seq` is not iterable or an element is not byte-like.
// An error raised while `seq` is iterated is thrown as itself.
bool snapshot(nb::handle seq, SequenceSnapshot& out);

// The messages of one engine's input checks.
struct SnapshotMessages {
    const char* queries_bytes;
    const char* targets_bytes;
    const char* query_cap;    // %zu index, length, cap
    const char* target_cap;
    const char* hamming_query;   // %zu reference, index, length
    const char* hamming_target;
};

// Snapshots both sides (the target side is the query side in symmetric
// mode) and runs the cap and, when `hamming`, the equal-length checks.
void snapshot_inputs(nb::handle queries, nb::handle targets, bool symmetric, bool hamming,
                     const SnapshotMessages& messages, SequenceSnapshot& q, SequenceSnapshot& t);

// Sum of the progress units of the pairs to compute, max(len_q, 1) x
// max(len_t, 1) a pair (in symmetric mode the target lengths are the query
// lengths, and a query pairs with the ones after it).
std::uint64_t total_units(const std::vector<std::uint64_t>& query_lengths,
                          const std::vector<std::uint64_t>& target_lengths, bool symmetric);

// The progress reach of each row: max(len_t, 1) summed over the targets the
// row pairs with, all of them, or in symmetric mode (rows and targets in the
// same order) the ones after it.  A row's units are max(len_q, 1) times its
// reach.
std::vector<std::uint64_t> row_reach(const std::vector<std::uint64_t>& target_lengths,
                                     std::size_t rows, bool symmetric);

}  // namespace kelvro

#endif
