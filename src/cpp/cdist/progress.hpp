// Progress reporting of the matrix engines: the caller's progress object
// and the queue of finished units from the workers.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kelvro {

namespace nb = nanobind;

// bar.update(units), through the C API: the engines call it from a thread
// that may be ended by interpreter exit from inside the Python code it runs,
// and no frame between that code and the engine's may need unwinding
// (calling_thread.hpp).
void call_update(PyObject* bar, std::uint64_t units);

// bar.close() the same way, run where a thread that interpreter exit ends
// inside it parks instead (run_or_park).  A failure raises, or with
// `quiet` is cleared (a close while something else is being raised).
void call_close(PyObject* bar, bool quiet);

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
