#include "cdist/worker_pool.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvro::cdist_workers {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool SignalPoll::due() {
    const std::int64_t t = now_ms();
    if (last_ms_ < 0) last_ms_ = t;
    if (t - last_ms_ < 100) return false;
    last_ms_ = t;
    return true;
}

std::uint64_t worker_count(std::uint64_t requested, std::uint64_t rows) {
    const std::uint64_t hardware =
        std::max<std::uint64_t>(1, std::thread::hardware_concurrency());
    return std::max<std::uint64_t>(1, std::min({requested, rows, hardware}));
}

void push_units(WorkerControl& control, std::uint64_t units) {
    {
        std::lock_guard<std::mutex> lock(control.queue.mutex);
        control.queue.units.push_back(units);
    }
    control.queue.cv.notify_one();
}

void run_workers(std::uint64_t count, const std::function<void(WorkerControl&)>& body,
                 WorkerControl& control, const ProgressBar& bar, std::uint64_t drain_rows) {
    ProgressQueue& q = control.queue;
    std::mutex error_mutex;
    std::exception_ptr worker_error;  // a C++ failure on a worker (no Python object)
    std::exception_ptr caller_error;  // start-up, update() or a signal; lock held to drop

    auto worker = [&]() noexcept {
        try {
            body(control);
        } catch (...) {
            std::lock_guard<std::mutex> lock(error_mutex);
            if (!worker_error) worker_error = std::current_exception();
            control.cancelled.store(true);
        }
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            ++q.finished;
        }
        q.cv.notify_all();
    };

    std::vector<std::thread> threads;
    {
        nb::gil_scoped_release unlocked;
        try {
            threads.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) threads.emplace_back(worker);
        } catch (...) {
            caller_error = std::current_exception();
            control.cancelled.store(true);
        }
        SignalPoll poll;
        // Runs signal handlers when due, with `lock` let go meanwhile;
        // false once one has raised.
        auto signals_pass = [&](std::unique_lock<std::mutex>& lock) {
            if (!poll.due()) return true;
            lock.unlock();
            bool raised = false;
            {
                nb::gil_scoped_acquire locked;
                if (PyErr_CheckSignals() != 0) {
                    try {
                        throw nb::python_error();
                    } catch (...) {
                        caller_error = std::current_exception();
                    }
                    raised = true;
                }
            }
            lock.lock();
            return !raised;
        };
        for (std::uint64_t taken = 0; !caller_error && taken < drain_rows; ++taken) {
            std::unique_lock<std::mutex> lock(q.mutex);
            bool interrupted = false;
            while (q.units.empty() && q.finished < threads.size()) {
                q.cv.wait_for(lock, std::chrono::milliseconds(100));
                if (!signals_pass(lock)) {
                    interrupted = true;
                    break;
                }
            }
            if (interrupted || q.units.empty()) break;  // stopped, or every worker ended
            const std::uint64_t units = q.units.front();
            q.units.pop_front();
            lock.unlock();
            if (bar.active && units != 0) {
                nb::gil_scoped_acquire locked;
                try {
                    bar.update(units);
                } catch (...) {
                    caller_error = std::current_exception();
                }
            }
        }
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            while (!caller_error && q.finished < threads.size()) {
                q.cv.wait_for(lock, std::chrono::milliseconds(100));
                if (q.finished < threads.size() && !signals_pass(lock)) break;
            }
        }
        if (caller_error) control.cancelled.store(true);
        for (std::thread& t : threads) t.join();
    }
    if (caller_error) std::rethrow_exception(caller_error);
    if (worker_error) std::rethrow_exception(worker_error);
}

}  // namespace kelvro::cdist_workers

#endif
