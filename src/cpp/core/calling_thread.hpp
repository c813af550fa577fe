// What the calling thread of an engine (and of a long one-to-many kernel)
// does while native work runs: it lets go of the interpreter lock, takes it
// back briefly to run signal handlers or a progress object, and takes it
// back for good at the end, in a way that survives interpreter
// finalisation.
//
// A thread that is not the one finalising the interpreter may not take the
// lock again once finalisation has begun: the interpreter ends such a thread
// from inside the attempt (on 3.12 and 3.13 by unwinding its stack, which
// no native frame of ours may see: a frame that owns worker threads would
// destroy them joinable, and the binding layer's catch-all would end the
// process; 3.14 hangs the thread instead).  Such a thread parks: it stops
// and joins what it started and then sleeps until the process exits.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/checkpoint.hpp"

namespace kelvro {

// Whether the interpreter is being finalised (the public call from 3.13 on).
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// What a thread runs before it parks: it ends and joins the threads it
// started (none: null).
using StopFn = void (*)(void*) noexcept;

// Runs stop(stop_context), then blocks this thread until the process ends.
[[noreturn]] void park_thread(StopFn stop, void* stop_context) noexcept;

// Calls fn(context); should the interpreter end this thread from inside it
// (finalisation, while fn runs Python code or takes the lock), the thread
// parks instead, after stop(stop_context).  Other exceptions pass.
void call_or_park(void (*fn)(void*), void* context, StopFn stop, void* stop_context);

template <class Fn>
void call_or_park(Fn&& fn, StopFn stop, void* stop_context) {
    auto call = [&fn] { fn(); };
    call_or_park([](void* f) { (*static_cast<decltype(call)*>(f))(); }, &call, stop,
                 stop_context);
}

// Runs fn(), which may run Python code; should the interpreter end this
// thread from inside it, the thread parks instead, after stop().
template <class Fn, class Stop>
void run_or_park(Fn&& fn, Stop& stop) {
    call_or_park(fn, [](void* s) noexcept { (*static_cast<Stop*>(s))(); }, &stop);
}

// The interpreter lock released for the lifetime of the object (taken from
// a thread that holds it) and re-taken by the destructor.  `stop`, when
// given, ends and joins the threads the caller started before this thread
// parks; it must outlive the object.
class ReleasedLock {
public:
    ReleasedLock() : ReleasedLock(nullptr, nullptr) {}
    template <class Stop>
    explicit ReleasedLock(Stop& stop)
        : ReleasedLock([](void* s) noexcept { (*static_cast<Stop*>(s))(); }, &stop) {}
    ~ReleasedLock() { relock(); }

    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

    // Runs fn() with the lock held and lets it go again, also when fn
    // throws.  A thread that may not hold the lock any more parks, also
    // when the interpreter ends it from inside fn (Python code that lets the
    // lock go and takes it back).
    template <class Fn>
    void locked(Fn&& fn) {
        relock();
        struct Release {
            ReleasedLock& owner;
            ~Release() { owner.state_ = PyEval_SaveThread(); }
        } release{*this};
        call_or_park(fn, stop_, stop_context_);
    }

private:
    ReleasedLock(StopFn stop, void* context)
        : stop_(stop), stop_context_(context), caller_finalizing_(interpreter_finalizing()),
          state_(PyEval_SaveThread()) {}

    // Takes the lock, or parks when this thread may not.
    void relock() noexcept;

    StopFn stop_;
    void* stop_context_;
    // The thread that finalises the interpreter is the only one that holds
    // the lock meanwhile: a release that starts during finalisation is its.
    bool caller_finalizing_;
    PyThreadState* state_;
};

// Runs the signal handlers that are due (the lock held); a handler that
// raised (Ctrl-C) raises here.
inline void check_signals() {
    if (PyErr_CheckSignals() != 0) throw nanobind::python_error();
}

// Whether the calling thread should look for signals: at most every
// kInterval, with the clock read at most once per kWorkPerClockRead of work
// reported (in the checkpoints' measure, core/checkpoint.hpp: some hundred
// microseconds).
class SignalPoll {
public:
    static constexpr std::chrono::milliseconds kInterval{20};
    static constexpr std::uint64_t kWorkPerClockRead = std::uint64_t(1) << 14;

    // After `work` more work.
    bool due(std::uint64_t work) {
        work_ += work;
        if (work_ < kWorkPerClockRead) return false;
        work_ = 0;
        return due();
    }
    // Now (a waiting thread).
    bool due();

private:
    std::uint64_t work_ = 0;
    std::chrono::steady_clock::time_point last_{};
    bool started_ = false;
};

// The calling thread's checkpoint: signal handlers run when `poll` says
// they are due; one that raises (Ctrl-C) raises here and stops the work.
// The lock is held throughout, or, with `unlocked`, taken back through it
// for the handlers (a thread that may not take it any more parks there).
// The poll may span several checkpoints of one call (one per stretch
// without the lock).
class SignalCheckpoint final : public Checkpoint {
public:
    explicit SignalCheckpoint(SignalPoll& poll, ReleasedLock* unlocked = nullptr)
        : poll_(poll), unlocked_(unlocked) {}

    void reached(std::uint64_t work) override {
        if (poll_.due(work)) look();
    }

private:
    [[gnu::noinline]] void look() {
        if (unlocked_)
            unlocked_->locked(check_signals);
        else
            check_signals();
    }

    SignalPoll& poll_;
    ReleasedLock* unlocked_;
};

}  // namespace kelvro
