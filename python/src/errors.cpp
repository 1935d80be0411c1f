#include "errors.hpp"

#include <exception>
#include <new>
#include <string>

#include "ref.hpp"

namespace yelv::py {

std::nullptr_t raise_text(PyObject* type, std::string_view text) noexcept {
    Ref value = Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (value) PyErr_SetObject(type, value.get());
    return nullptr;
}

std::nullptr_t raise_error(PyObject* type, const Error& error) {
    return raise_text(type, full_error_message(error));
}

std::nullptr_t raise_refusal(Guard::Mode mode) noexcept {
    return raise_text(PyExc_RuntimeError, Guard::refusal(mode));
}

void raise_escaped_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_text(PyExc_SystemError, e.what());
    } catch (...) {
        raise_text(PyExc_SystemError, "unknown internal error");
    }
}

std::expected<std::optional<std::string_view>, Raised> utf8_text(PyObject* str) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);
    if (data != nullptr) return std::string_view(data, static_cast<std::size_t>(size));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::unexpected(Raised{});
    PyErr_Clear();
    return std::nullopt;
}

}  // namespace yelv::py
