#pragma once
// Python exceptions from library errors, from guard refusals and from C++
// exceptions that escape an operation (the boundary of every call).

#include "python.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error.hpp"
#include "guard.hpp"
#include "ref.hpp"

namespace yelv::py {

// The error of an operation whose Python exception is already set.
struct Raised {};

// Raises `type` with one argument, the text (decoded from UTF-8; bad bytes are replaced).
std::nullptr_t raise_text(PyObject* type, std::string_view text) noexcept;
// Raises `type` with full_error_message(error) as its one argument.
std::nullptr_t raise_error(PyObject* type, const Error& error);
// A library error returned by an operation: ValueError unless the operation says otherwise.
inline std::nullptr_t raise_error(const Error& error) { return raise_error(PyExc_ValueError, error); }
inline std::nullptr_t raise_error(Raised) noexcept { return nullptr; }
// The value of a library result, or its error raised as ValueError.
template <class V, class E>
std::expected<V, Raised> raising(std::expected<V, E>&& result) {
    if (!result) {
        raise_error(result.error());
        return std::unexpected(Raised{});
    }
    return std::move(*result);
}

// The exception being raised, taken off the thread's state (null if none).
Ref take_exception() noexcept;
// Raises a taken exception again, as it was (its traceback included).
void restore_exception(Ref exception) noexcept;

// The UTF-8 text of a str; none for a str with lone surrogates, which has no
// UTF-8 text (so it equals no library text). Any other failure is raised.
std::expected<std::optional<std::string_view>, Raised> utf8_text(PyObject* str);

// RuntimeError with the guard's text for a refused request.
std::nullptr_t raise_refusal(Guard::Mode mode) noexcept;

// Sets the Python exception for the C++ exception being handled: MemoryError for
// std::bad_alloc, SystemError with what() for any other. Call only inside a catch.
void raise_escaped_exception() noexcept;

// Runs an operation; a C++ exception that escapes it becomes a Python exception
// and the result is `failure` (nullptr for objects, -1 for status codes).
template <class F, class R = std::invoke_result_t<F&>>
R guarded(F&& operation, std::type_identity_t<R> failure) noexcept {
    try {
        return std::forward<F>(operation)();
    } catch (...) {
        raise_escaped_exception();
        return failure;
    }
}

}  // namespace yelv::py
