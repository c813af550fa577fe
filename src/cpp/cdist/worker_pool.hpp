// Worker threads of the cdist and cdist_top_k engines.  The calling thread
// starts them with the interpreter lock released, forwards the per-row
// progress units they queue to the progress object (re-taking the lock for
// each update), services Ctrl-C while it waits, and joins them.  Nothing
// escapes a worker: the first failure is recorded, the rest is cancelled,
// and the error is raised on the calling thread after the join.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "cdist/progress.hpp"

namespace kelvro::cdist_workers {

struct WorkerControl {
    std::atomic<bool> cancelled{false};
    ProgressQueue queue;
};

// How many workers serve `rows` rows when the caller asks for `requested`:
// at least one, at most one per row, and never more than the machine's
// hardware threads (more would only compete for them).
std::uint64_t worker_count(std::uint64_t requested, std::uint64_t rows);

// A worker pushes one row's units and wakes the calling thread.
void push_units(WorkerControl& control, std::uint64_t units);

// Runs `count` threads of body(control) to completion.  With `drain_rows`
// the calling thread takes that many progress entries (calling update when
// `bar` is active), then waits for every worker to end; it runs signal
// handlers every few tens of milliseconds meanwhile, and a raising handler
// (Ctrl-C) cancels the workers.  Called with the interpreter lock held;
// returns with it held; raises the first error of the workers, of thread
// start-up, of update() or of a signal handler.  At interpreter exit the
// calling thread cancels and joins the workers and parks
// (calling_thread.hpp).
void run_workers(std::uint64_t count, const std::function<void(WorkerControl&)>& body,
                 WorkerControl& control, const ProgressBar& bar, std::uint64_t drain_rows);

}  // namespace kelvro::cdist_workers
