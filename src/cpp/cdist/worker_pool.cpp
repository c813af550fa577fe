#include "cdist/worker_pool.hpp"

#if defined(KELVRO_VARNEL)

#include <Python.h>
#include <nanobind/nanobind.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/calling_thread.hpp"

namespace kelvro::cdist_workers {

namespace {

// The worker threads of one call.  Whatever ends the frame that owns them
// (a return, an exception) cancels and joins them first.
class WorkerThreads {
public:
    explicit WorkerThreads(std::atomic<bool>& cancelled) : cancelled_(cancelled) {}
    ~WorkerThreads() { stop(); }

    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts `count` threads of fn(); a thread that cannot be started
    // throws, the ones started before it keep running.
    template <class Fn>
    void start(std::uint64_t count, Fn& fn) {
        threads_.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) threads_.emplace_back(std::ref(fn));
    }
    std::uint64_t size() const { return threads_.size(); }

    void join() noexcept {
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    void stop() noexcept {
        cancelled_.store(true);
        join();
    }

private:
    std::atomic<bool>& cancelled_;
    std::vector<std::thread> threads_;
};

}  // namespace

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

    WorkerThreads threads(control.cancelled);
    auto stop = [&]() noexcept { threads.stop(); };
    {
        ReleasedLock unlocked(stop);
        try {
            threads.start(count, worker);
        } catch (...) {
            caller_error = std::current_exception();
            control.cancelled.store(true);
        }
        // Runs fn() with the interpreter lock; an exception it raises is
        // kept for the caller.  (locked() parks the thread at interpreter
        // exit, so no forced unwind comes out of it.)
        auto with_lock = [&](auto&& fn) {
            try {
                unlocked.locked(fn);
            } catch (...) {
                caller_error = std::current_exception();
            }
        };
        SignalPoll poll;
        // Runs signal handlers when due, with `lock` let go meanwhile;
        // false once one has raised.
        auto signals_pass = [&](std::unique_lock<std::mutex>& lock) {
            if (!poll.due()) return true;
            lock.unlock();
            with_lock(check_signals);
            lock.lock();
            return !caller_error;
        };
        for (std::uint64_t taken = 0; !caller_error && taken < drain_rows; ++taken) {
            std::unique_lock<std::mutex> lock(q.mutex);
            bool interrupted = false;
            while (q.units.empty() && q.finished < threads.size()) {
                q.cv.wait_for(lock, SignalPoll::kInterval);
                if (!signals_pass(lock)) {
                    interrupted = true;
                    break;
                }
            }
            if (interrupted || q.units.empty()) break;  // stopped, or every worker ended
            const std::uint64_t units = q.units.front();
            q.units.pop_front();
            lock.unlock();
            if (bar.active && units != 0) with_lock([&] { bar.update(units); });
        }
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            while (!caller_error && q.finished < threads.size()) {
                q.cv.wait_for(lock, SignalPoll::kInterval);
                if (q.finished < threads.size() && !signals_pass(lock)) break;
            }
        }
        if (caller_error) control.cancelled.store(true);
        threads.join();
    }
    if (caller_error) std::rethrow_exception(caller_error);
    if (worker_error) std::rethrow_exception(worker_error);
}

}  // namespace kelvro::cdist_workers

#endif
