// The shared state of one cdist_above_threshold call: the snapshot of the
// inputs, the bounded event queue between the workers and the iterator,
// and the worker threads; and ThresholdIterator, the iterator's native
// value, which owns one share of it.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvro::cdist_threshold {

namespace nb = nanobind;

struct ThresholdEvent {
    std::uint8_t kind;  // 0 hit, 1 progress
    double score;
    std::uint64_t query;
    std::uint64_t target;
    std::uint64_t units;
};

struct ThresholdQueue {
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<ThresholdEvent> events;
    std::uint64_t capacity = 1024;
    bool closed = false;
};

struct State {
    nb::object queries;
    nb::object targets;
    std::vector<PyObject*> query_items;
    std::vector<PyObject*> target_items;
    std::vector<const std::uint8_t*> query_data;
    std::vector<const std::uint8_t*> target_data;
    std::vector<std::uint64_t> query_lengths;
    std::vector<std::uint64_t> target_lengths;
    std::uint64_t n_queries = 0;
    std::uint64_t n_targets = 0;
    bool symmetric = false;
    double threshold = 0.0;
    std::int32_t scorer = 0;
    double prefix_weight = 0.1;
    std::uint64_t prefix_cap = 4;
    std::atomic<std::uint64_t> next_row{0};
    std::atomic<std::uint64_t> active_workers{0};
    bool done = false;  // guarded by queue->mutex
    // The first failure of a worker (an allocation, a lock), to be raised
    // by the consumer; guarded by queue->mutex.
    std::exception_ptr error;
    std::atomic<bool> cancelled{false};
    std::vector<std::thread> workers;
    std::unique_ptr<ThresholdQueue> queue;
    nb::object bar;
    bool has_bar = false;

    // Cancels the workers, closes the queue, wakes every waiter and joins
    // every joinable worker.  Safe to call more than once, and from any
    // thread but a worker.
    void stop_workers() noexcept;
    // The same, with the interpreter lock (held by the caller) released
    // meanwhile.
    void stop_and_join();
};

// The native value of a _ThresholdIterator: one share of the State, or
// nothing after a move.
class ThresholdIterator {
public:
    explicit ThresholdIterator(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ThresholdIterator(ThresholdIterator&& other) noexcept = default;
    ThresholdIterator& operator=(ThresholdIterator&&) = delete;
    ThresholdIterator(const ThresholdIterator&) = delete;
    ThresholdIterator& operator=(const ThresholdIterator&) = delete;
    ~ThresholdIterator() { clear(); }

    // The next hit as (score, query, target); StopIteration at the end.
    nb::object next();

    // The garbage collector's view: visits the Python objects the State
    // holds (the query and target tuples, the progress object).
    int traverse(visitproc visit, void* arg) const;

    // Stops and joins the workers, closes the progress object and drops
    // the State with its Python references; the iterator is then empty,
    // and clearing it again does nothing.  Raises nothing.
    void clear() noexcept;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kelvro::cdist_threshold
