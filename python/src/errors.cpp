/*
 * Sets Python exceptions from texts, library errors, guard refusals and escaped C++ exceptions,
 * each setter returning nullptr so a caller can return it directly. It also moves the pending
 * exception off the thread state and back as one object, and reads a str's UTF-8 text.
 */
#include "errors.hpp"

#include <exception>
#include <new>
#include <string>

#include "ref.hpp"

namespace yelv::py {

std::nullptr_t raise_text(PyObject* type, std::string_view text) noexcept {
    // If decoding itself fails, that failure's exception stays set in place of one of `type`.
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
        // Rethrows the exception being handled so that its type can be matched below.
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_text(PyExc_SystemError, e.what());
    } catch (...) {
        raise_text(PyExc_SystemError, "unknown internal error");
    }
}

Ref take_exception() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return Ref::steal(PyErr_GetRaisedException());
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalizing makes `value` an exception instance, so the traceback can be attached to it
    // before the type and traceback references are dropped.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return Ref::steal(value);
#endif
}

void restore_exception(Ref exception) noexcept {
    if (!exception) return;
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release());
#else
    // PyErr_Restore steals all three references, so the type gets a new one here.
    PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
    PyObject* traceback = PyException_GetTraceback(exception.get());
    PyErr_Restore(type, exception.release(), traceback);
#endif
}

std::expected<std::optional<std::string_view>, Raised> utf8_text(PyObject* str) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);
    if (data != nullptr) return std::string_view(data, static_cast<std::size_t>(size));
    // A str with lone surrogates fails with UnicodeEncodeError; only that is cleared and read as
    // no text.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::unexpected(Raised{});
    PyErr_Clear();
    return std::nullopt;
}

}  // namespace yelv::py
