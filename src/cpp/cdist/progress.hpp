// Progress reporting of the matrix engines: the caller's progress object
// and the queue of finished units from the workers.
#pragma once

#include <nanobind/nanobind.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kelvro {

namespace nb = nanobind;

// The progress object made by the caller's factory.
struct ProgressBar {
    nb::object bar;
    bool active = false;

    // factory(total=total) when the factory is not None.
    void start(nb::handle factory, std::uint64_t total);
    void update(std::uint64_t units) const;
    void close() const;
};

// Per-row units from the workers to the calling thread; `finished` counts
// workers that have stopped, so a waiter never waits for rows that a failed
// worker will not deliver.
struct ProgressQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::uint64_t> units;
    std::uint64_t finished = 0;
};

}  // namespace kelvro
