// The interpreter lock around the engines' native work, re-taken in a way
// that survives interpreter finalisation, and the calling thread's signal
// poll (see calling_thread.hpp).

#include "cdist/calling_thread.hpp"

#include <nanobind/nanobind.h>
#include <unistd.h>

namespace kelvro {

void park_thread(void (*stop)(void*) noexcept, void* context) noexcept {
    if (stop) stop(context);
    // What this thread holds (a _ThresholdIterator its frames iterate) is
    // never released: no leak report for it when the process ends.
    nanobind::set_leak_warnings(false);
    for (;;) pause();  // a signal handler's return wakes it: sleep again
}

void ReleasedLock::relock() noexcept {
    // Finalisation started by another thread while this one ran without
    // the lock: taking it would end this thread.
    if (!caller_finalizing_ && interpreter_finalizing()) park_thread(stop_, stop_context_);
    try {
        PyEval_RestoreThread(state_);
    } catch (abi::__forced_unwind&) {
        // Finalisation began between the test above and the attempt, and
        // the interpreter is ending this thread: park inside the handler,
        // so that the unwind never reaches a frame above.
        park_thread(stop_, stop_context_);
    }
}

bool SignalPoll::due() {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
        started_ = true;
        last_ = now;
        return false;
    }
    if (now - last_ < kInterval) return false;
    last_ = now;
    return true;
}

}  // namespace kelvro
