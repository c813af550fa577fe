// _ThresholdIterator: the consumer side of a cdist_above_threshold call.
// __next__ waits for the workers' next event with the interpreter lock
// released; destroying the iterator (or the collector clearing it) stops
// and joins the workers and closes the progress object.

#include "cdist/threshold_state.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "core/calling_thread.hpp"
#include "cdist/progress.hpp"

namespace kelvro {

namespace cdist_threshold {

void State::stop_workers() noexcept {
    cancelled.store(true);
    if (queue) {
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->closed = true;
        }
        queue->not_full.notify_all();
        queue->not_empty.notify_all();
    }
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

void State::stop_and_join() {
    auto nothing_left = []() noexcept {};  // stop_workers() has joined them
    ReleasedLock unlocked(nothing_left);
    stop_workers();
}

void ThresholdIterator::clear() noexcept {
    if (!state_) return;
    // The State leaves the iterator first, so that close() (Python code)
    // cannot reach a half-cleared iterator, and nothing is closed twice.
    std::shared_ptr<State> state = std::move(state_);
    // The iterator may die while an exception is on its way (a failed call
    // that dropped it): that exception is kept aside while close() runs.
    PyObject* pending = PyErr_GetRaisedException();
    state->stop_and_join();
    if (state->has_bar) call_close(state->bar.ptr(), true);
    state.reset();
    PyErr_SetRaisedException(pending);
}

int ThresholdIterator::traverse(visitproc visit, void* arg) const {
    if (!state_) return 0;
    // Written before the workers start and read-only since: the workers
    // never touch these references.
    Py_VISIT(state_->queries.ptr());
    Py_VISIT(state_->targets.ptr());
    Py_VISIT(state_->bar.ptr());
    return 0;
}

nb::object ThresholdIterator::next() {
    if (!state_) throw nb::stop_iteration();
    State& s = *state_;
    // At interpreter exit the consumer stops the workers and parks
    // (calling_thread.hpp).
    auto stop = [&s]() noexcept { s.stop_workers(); };
    for (;;) {
        ThresholdEvent e{};
        bool end = false, interrupted = false;
        std::exception_ptr failure;
        {
            ReleasedLock unlocked(stop);
            ThresholdQueue& q = *s.queue;
            std::unique_lock<std::mutex> lock(q.mutex);
            for (;;) {
                if (s.error) {
                    // A worker failed: the stream ends with its error, once;
                    // what is still queued or on its way is dropped.
                    failure = std::exchange(s.error, nullptr);
                    q.closed = true;
                    q.events.clear();
                    break;
                }
                if (!q.events.empty()) break;
                if (s.done) {
                    end = true;
                    break;
                }
                if (q.not_empty.wait_for(lock, SignalPoll::kInterval) == std::cv_status::timeout) {
                    // Give signal handlers (Ctrl-C) a chance while waiting.
                    lock.unlock();
                    unlocked.locked([&] { interrupted = PyErr_CheckSignals() != 0; });
                    if (interrupted) break;
                    lock.lock();
                }
            }
            if (failure) {
                lock.unlock();
                q.not_full.notify_all();
            } else if (!end && !interrupted) {
                e = q.events.front();
                q.events.pop_front();
                lock.unlock();
                q.not_full.notify_one();
            }
        }
        if (failure) std::rethrow_exception(failure);
        if (interrupted) throw nb::python_error();
        if (end) throw nb::stop_iteration();
        if (e.kind == 1) {
            if (s.has_bar && e.units != 0)
                run_or_park([&] { call_update(s.bar.ptr(), e.units); }, stop);
            continue;
        }
        return nb::make_tuple(e.score, nb::handle(s.query_items[e.query]),
                              nb::handle(s.target_items[e.target]));
    }
}

}  // namespace cdist_threshold

namespace {

namespace nb = nanobind;

// An iterator kept by an object that its own references reach (a progress
// object holding its owner, a query item holding the iterator) forms a
// cycle that only the collector can free: the type takes part in it.
int threshold_iterator_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    if (!nb::inst_ready(self)) return 0;
    return nb::inst_ptr<cdist_threshold::ThresholdIterator>(self)->traverse(visit, arg);
}

int threshold_iterator_clear(PyObject* self) {
    if (nb::inst_ready(self)) nb::inst_ptr<cdist_threshold::ThresholdIterator>(self)->clear();
    return 0;
}

PyType_Slot threshold_iterator_slots[] = {
    {Py_tp_traverse, reinterpret_cast<void*>(threshold_iterator_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(threshold_iterator_clear)},
    {0, nullptr},
};

}  // namespace

void bind_class_threshold_iterator(nanobind::module_& m) {
    namespace nb = nanobind;
    using cdist_threshold::ThresholdIterator;
    nb::class_<ThresholdIterator>(m, "_ThresholdIterator",
                                  nb::type_slots(threshold_iterator_slots))
        .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
        .def("__next__", &ThresholdIterator::next);
}

}  // namespace kelvro
