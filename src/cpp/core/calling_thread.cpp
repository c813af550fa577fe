// The interpreter lock around the engines' native work, re-taken in a way
// that survives interpreter finalisation, and the calling thread's signal
// poll (see calling_thread.hpp).

#include "core/calling_thread.hpp"

#include <cxxabi.h>
#include <nanobind/nanobind.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kelvro {

namespace {

// The frames below a handler of a forced unwind were left without their
// epilogues, and the address sanitizer still sees the guard zones of their
// locals: they are cleared before this thread calls anything there.  (The
// sanitizer's own hook for functions that do not return would trip over
// them.)  The frames left are a few dozen, of a few kilobytes.
inline void forget_unwound_frames() {
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kUnwound = std::size_t(256) << 10;
    char* const here = static_cast<char*>(__builtin_frame_address(0));
    __asan_unpoison_memory_region(here - kUnwound, kUnwound);
#endif
}

}  // namespace

void park_thread(StopFn stop, void* stop_context) noexcept {
    if (stop) stop(stop_context);
    for (;;) pause();  // a signal handler's return wakes it: sleep again
}

// The reference that a handler of a forced unwind binds is null (the
// exception is not a C++ object), which the undefined-behaviour sanitizer
// would report.
__attribute__((no_sanitize("null"))) void call_or_park(void (*fn)(void*), void* context,
                                                       StopFn stop, void* stop_context) {
    try {
        fn(context);
    } catch (abi::__forced_unwind&) {
        // The interpreter is ending this thread by unwinding its stack:
        // park inside the handler, so that the unwind never reaches a frame
        // above.
        forget_unwound_frames();
        park_thread(stop, stop_context);
    }
}

void ReleasedLock::relock() noexcept {
    // Finalisation started by another thread while this one ran without
    // the lock: taking it would end this thread.
    if (!caller_finalizing_ && interpreter_finalizing()) park_thread(stop_, stop_context_);
    // Finalisation may begin between the test and the attempt.
    auto take = [this] { PyEval_RestoreThread(state_); };
    call_or_park(take, stop_, stop_context_);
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
