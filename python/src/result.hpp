#pragma once
// Results of operations as Python objects: texts become str, byte sequences
// bytes, numbers int, truth values bool, JSON values the objects of the
// converter (util.hpp); a Ref is passed on as it is. A result
// held in std::expected raises its error instead: a library error as ValueError,
// Raised as the exception already set.

#include "python.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bytestream.hpp"
#include "errors.hpp"
#include "int128.hpp"
#include "json/value.hpp"
#include "ref.hpp"
#include "util.hpp"

namespace yelv::py {

template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

inline PyObject* to_python(Ref object) noexcept { return object.release(); }

template <class T>
    requires std::same_as<T, bool>
PyObject* to_python(T value) noexcept {
    return PyBool_FromLong(value ? 1 : 0);
}

template <class T>
    requires is_int64_like<T> && (!std::same_as<T, bool>)
PyObject* to_python(T value) noexcept {
    if constexpr (is_signed_int_like<T>) {
        return PyLong_FromLongLong(static_cast<long long>(value));
    } else {
        return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
    }
}

// Library texts are UTF-8.
template <class T>
    requires std::convertible_to<const T&, std::string_view> && (!std::same_as<T, Ref>)
PyObject* to_python(const T& text) noexcept {
    const std::string_view view = text;
    return PyUnicode_DecodeUTF8(view.data(), static_cast<Py_ssize_t>(view.size()), "strict");
}

inline PyObject* to_python(std::span<const std::uint8_t> bytes) noexcept {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<Py_ssize_t>(bytes.size()));
}
template <std::size_t N>
PyObject* to_python(const std::array<std::uint8_t, N>& bytes) noexcept {
    return to_python(std::span<const std::uint8_t>(bytes));
}
inline PyObject* to_python(const Bytes& bytes) noexcept { return to_python(bytes.view()); }

template <class T>
    requires std::same_as<T, json::Value>
PyObject* to_python(const T& value) {
    return from_json(value).release();
}

// Calls on_value with the value of a result, or raises the result's error.
template <class R, class F>
PyObject* with_value(R&& result, F&& on_value) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (is_expected<Plain>) {
        if (!result.has_value()) return raise_error(std::forward<R>(result).error());
        if constexpr (std::is_void_v<typename Plain::value_type>) {
            Py_RETURN_NONE;
        } else {
            return std::forward<F>(on_value)(*std::forward<R>(result));
        }
    } else {
        return std::forward<F>(on_value)(std::forward<R>(result));
    }
}

template <class T>
    requires is_expected<std::remove_cvref_t<T>>
PyObject* to_python(T&& result) {
    return with_value(std::forward<T>(result), [](auto&& value) { return to_python(std::forward<decltype(value)>(value)); });
}

}  // namespace yelv::py
