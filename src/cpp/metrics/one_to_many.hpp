// The roads shared by the one-query cores of the string metrics: scoring
// target by target with the query read once, running a vector kernel with
// or without the interpreter lock, and turning distances into similarities
// by the sizes the distances were computed over.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/byte_view.hpp"
#include "core/calling_thread.hpp"
#include "core/deferred.hpp"
#include "metrics/code_point_ids.hpp"
#include "metrics/match_words.hpp"
#include "metrics/pair_metric.hpp"
#include "metrics/token_query.hpp"
#include "metrics/top_k.hpp"

namespace kelvro::metrics {

namespace nb = nanobind;

// Query length times target count from which a vector road releases the
// interpreter lock.
inline constexpr std::uint64_t kReleaseLockFrom = 6001;

// The work measures and the target loop's count (core/checkpoint.hpp).
using kelvro::pair_work;
using kelvro::scan_work;
using kelvro::TargetWork;

// One value (of type R) per target, target by target, with the query read
// once per call (token_query.hpp):
//   bytes(ByteQuery&, target bytes, n) when query and target are byte-like,
//     and for a query of items with at most 255 distinct ones, as the bytes
//     of their ids against a target's ids (TokenQuery::visit);
//   tokens(const QueryTokens&, target symbols, n) on the token road, the
//     target's symbols as uint8/16/32 code points or uint64 item ids;
//   pair(query, target) for a pair the token road refuses (it raises);
// then each(i, value, sizes) with the pair's sizes (byte lengths or token
// counts), before the next target is read.  Before all of them,
// settle(target, value, sizes) may give a target's value where it reads
// the target itself (true), and no road converts it: its work counts as a
// pass over both sides.  Signal handlers run between targets when due (the
// lock is held): Ctrl-C raises there.
struct NoSettle {
    template <class R>
    bool operator()(PyObject*, R&, PairSizes&) const {
        return false;
    }
};
template <class R, class Bytes, class Tokens, class Pair, class Each, class Settle = NoSettle>
void for_each_target(PyObject* query, const TargetSequence& seq, Bytes&& bytes,
                     Tokens&& tokens, Pair&& pair, Each&& each, Settle&& settle = Settle{}) {
    SignalPoll poll;
    SignalCheckpoint checkpoint(poll);
    TargetWork work(checkpoint);
    Deferred<ByteQuery> byte_query;
    if (is_byte_compatible(query)) byte_query.emplace(view_of(query));
    TokenQuery token_query(query);
    for (std::size_t i = 0; i < seq.size; ++i) {
        PyObject* target = seq.items[i];
        PairSizes size;
        R value;
        if (settle(target, value, size)) {
            each(i, value, size);
            work.done(scan_work(size.query + size.target));
            continue;
        }
        if (byte_query && is_byte_compatible(target)) {
            const ByteView t = view_of(target);
            size = {byte_query->m, t.length};
            value = bytes(*byte_query, t.data, t.length);
        } else if (!token_query.visit(
                       target,
                       [&](ByteQuery& q, const std::uint8_t* t, std::uint64_t n) -> R {
                           size = {q.m, n};
                           return bytes(q, t, n);
                       },
                       [&](const QueryTokens& q, const auto* t, std::uint64_t n) -> R {
                           size = {q.m(), n};
                           return tokens(q, t, n);
                       },
                       value)) {
            value = pair(query, target);
        }
        each(i, value, size);
        work.done(pair_work(size.query, size.target));
    }
}

// for_each_target for distances: one int64 entry per target; each(i, d,
// sizes) and settle as there.
struct NoEach {
    void operator()(std::size_t, std::uint64_t, const PairSizes&) const {}
};
template <class Bytes, class Tokens, class Pair, class Each = NoEach, class Settle = NoSettle>
std::vector<std::int64_t> per_target_distances(PyObject* query, const TargetSequence& seq,
                                               Bytes&& bytes, Tokens&& tokens, Pair&& pair,
                                               Each&& each = Each{}, Settle&& settle = Settle{}) {
    std::vector<std::int64_t> out(seq.size);
    for_each_target<std::uint64_t>(
        query, seq, bytes, tokens, pair,
        [&](std::size_t i, std::uint64_t d, const PairSizes& size) {
            out[i] = static_cast<std::int64_t>(d);
            each(i, d, size);
        },
        settle);
    return out;
}

// Runs kernel(first, count) over targets first .. first + count - 1 of a
// chunk, run after run: a run holds at most about kRunWork word steps (the
// query's words times the targets' symbols, about a millisecond) in whole
// windows of eight targets, as the two-lane kernels pair targets within
// such windows (pair_by_length), or one long target.  The checkpoint is
// reached after each run.
inline constexpr std::uint64_t kRunWork = std::uint64_t(1) << 20;

template <class Kernel>
void run_in_runs(std::uint64_t m, const ByteChunk& c, Checkpoint& checkpoint, Kernel&& kernel) {
    for (std::size_t first = 0; first < c.count;) {
        std::size_t end = first;
        std::uint64_t work = 0;
        do {
            const std::size_t window = c.count - end < 8 ? c.count : end + 8;
            for (; end < window; ++end) work += pair_work(m, c.lengths[end]);
        } while (end < c.count && work < kRunWork);
        kernel(first, end - first);
        checkpoint.reached(work < Checkpoint::kLongPiece ? work : Checkpoint::kLongPiece);
        first = end;
    }
}

// Runs kernel(chunk, first, count, checkpoint) over every chunk of an open
// batch in runs (run_in_runs), looking for signals between runs (Ctrl-C
// raises there) and, where the kernel reaches the checkpoint, within a
// long pair.  With `release`, from kReleaseLockFrom cells (query length times
// target count) on, the runs go without the interpreter lock, which a
// checkpoint takes back for the signal handlers; the views the kernel reads
// belong to the items of the call's own tuple, which nothing can change
// meanwhile.
template <class Kernel>
void run_batch_kernel(ByteBatch& batch, const TargetSequence& seq, bool release,
                      Kernel&& kernel) {
    std::uint64_t cells;
    release = release && (__builtin_mul_overflow(batch.m(), std::uint64_t(seq.size), &cells) ||
                          cells >= kReleaseLockFrom);
    SignalPoll poll;
    for (ByteChunk c; batch.next(c);) {
        auto runs = [&](Checkpoint& checkpoint) {
            run_in_runs(batch.m(), c, checkpoint,
                        [&](std::size_t first, std::size_t count) {
                            kernel(c, first, count, checkpoint);
                        });
        };
        if (release) {
            // A daemon thread parks should the interpreter end meanwhile.
            ReleasedLock unlocked;
            SignalCheckpoint checkpoint(poll, &unlocked);
            runs(checkpoint);
        } else {
            SignalCheckpoint checkpoint(poll);
            runs(checkpoint);
        }
    }
}

// out[i] = normalized_similarity(d[i], size(query size, target i size)),
// for distances of the vector roads over a bytes or str query and targets
// (their bytes, or one id per code point), with the sizes the kernel read:
// a bytes object's length, a str's code points (view_of gives both).  A
// bytes or str subclass may answer len() with anything.
template <class Size>
std::vector<double> similarities_by_length(PyObject* query, const TargetSequence& seq,
                                           const std::vector<std::int64_t>& d, Size&& size) {
    std::vector<double> out(seq.size);
    const std::uint64_t q = view_of(query).length;
    for (std::size_t i = 0; i < seq.size; ++i)
        out[i] = normalized_similarity(static_cast<std::uint64_t>(d[i]),
                                       size(q, view_of(seq.items[i]).length));
    return out;
}

// out[i] = normalized_similarity(d, size(query size, target size)) with the
// sizes each distance was computed over (byte lengths or token counts), as
// given by per_target(each) with each(i, d, sizes).  Never len() asked
// afterwards: an item's __hash__ or __eq__ may have resized a list meanwhile.
template <class PerTarget, class Size>
std::vector<double> similarities_of(const TargetSequence& seq, PerTarget&& per_target,
                                    Size&& size) {
    std::vector<double> out(seq.size);
    per_target([&](std::size_t i, std::uint64_t d, const PairSizes& s) {
        out[i] = normalized_similarity(d, size(s.query, s.target));
    });
    return out;
}

// The larger of two sizes, what OSA and Levenshtein similarities divide by.
inline std::uint64_t larger(std::uint64_t a, std::uint64_t b) { return a > b ? a : b; }

}  // namespace kelvro::metrics
