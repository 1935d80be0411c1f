#include "waiting.hpp"

#include <unistd.h>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace yelv::py {

namespace {

[[noreturn]] void wait_forever() noexcept {
    for (;;) ::pause();
}

}  // namespace

void PythonWait::begin_wait() noexcept { saved_ = PyEval_SaveThread(); }

bool PythonWait::keep_waiting() noexcept {
    if (raised_) return false;
    take_lock();
    // Runs the Python handlers of pending signals (on the main thread only).
    if (PyErr_CheckSignals() != 0) raised_ = take_exception();
    saved_ = PyEval_SaveThread();
    return !raised_;
}

void PythonWait::end_wait() noexcept { take_lock(); }

// While the interpreter shuts down, taking the lock ends the thread (before
// Python 3.14) by unwinding its stack, which cannot pass the noexcept frames of
// the call. The thread waits for the end of the process instead, as Python
// 3.14 makes such threads do.
void PythonWait::take_lock() noexcept {
#if defined(__GLIBCXX__)
    try {
        PyEval_RestoreThread(saved_);
    } catch (abi::__forced_unwind&) {
        wait_forever();
    }
#else
    PyEval_RestoreThread(saved_);
#endif
}

}  // namespace yelv::py
