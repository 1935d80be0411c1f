#pragma once
// Network calls that keep Python alive. While a request of the library waits on
// the network, the interpreter lock is released so that other threads run, and
// pending signals are handled about every 50 ms. An exception that a signal
// handler raises (KeyboardInterrupt for Ctrl-C) abandons the request and is
// what the call raises, unchanged.
//
// Only the wait itself runs without the lock: Python objects are converted
// before the library call and after it, and the objects the call uses stay held
// by their guards throughout.

#include "python.hpp"

#include <expected>
#include <type_traits>
#include <utility>

#include "api.hpp"
#include "errors.hpp"
#include "ref.hpp"

namespace yelv::py {

class PythonWait final : public api::WaitHandler {
public:
    PythonWait() = default;
    ~PythonWait() = default;

    void begin_wait() noexcept override;
    [[nodiscard]] bool keep_waiting() noexcept override;
    void end_wait() noexcept override;

    // The exception a signal handler raised while waiting (null if none), taken over.
    [[nodiscard]] Ref take_raised() noexcept { return std::move(raised_); }

private:
    void take_lock() noexcept;

    PyThreadState* saved_ = nullptr;
    Ref raised_;
};

// Runs a library call that may send requests, with PythonWait installed for
// them: the call's result, or Raised with a signal handler's exception set
// (whatever the call returned, since its requests were abandoned for it).
template <class F>
std::expected<std::invoke_result_t<F&>, Raised> while_waiting(F&& call) {
    PythonWait wait;
    {
        const api::WaitScope scope(wait);
        auto result = call();
        Ref raised = wait.take_raised();
        if (!raised) return result;
        restore_exception(std::move(raised));
    }
    return std::unexpected(Raised{});
}

}  // namespace yelv::py
