/*
 * Binds a call's arguments to an operation's named parameters, for vectorcalls and for the
 * tuple-and-dict calls that constructors receive. Both forms fill `out` by position first, then
 * put each keyword at the index of the parameter with its name, and finally check that no slot is
 * still empty. Each failure sets TypeError and returns false. The slots of `out` must start as
 * nullptr, because a non-null slot counts as already given.
 */
#include "arguments.hpp"

namespace yelv::py {

namespace {

// The text follows the interpreter's own wording; for count 1 and given 3 it reads "takes 1
// positional argument but 3 were given".
bool too_many(const char* function, std::size_t count, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zd positional argument%s but %zd %s given", function,
                 static_cast<Py_ssize_t>(count), count == 1 ? "" : "s", given, given == 1 ? "was" : "were");
    return false;
}

bool place_keyword(const char* function, std::span<const char* const> params, PyObject* key, PyObject* value,
                   std::span<PyObject*> out) {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", function);
        return false;
    }
    // A linear search by name; a matching slot that is already filled, by position or by an
    // earlier keyword, is a repeat, so f(1, a=2) with parameters (a) fails.
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(key, params[i]) != 0) continue;
        if (out[i] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, params[i]);
            return false;
        }
        out[i] = value;
        return true;
    }
    // %U formats the key str object itself.
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
    return false;
}

bool all_given(const char* function, std::span<const char* const> params, std::span<PyObject*> out) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (out[i] == nullptr) {
            // The position is 1-based, so a missing second parameter reports pos 2.
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", function, params[i],
                         static_cast<Py_ssize_t>(i + 1));
            return false;
        }
    }
    return true;
}

}  // namespace

bool bind_arguments(const char* function, std::span<const char* const> params, const VectorArgs& call,
                    std::span<PyObject*> out) {
    // The count is checked before any copy, so `out` is never written past its size.
    if (call.nargs > static_cast<Py_ssize_t>(params.size())) return too_many(function, params.size(), call.nargs);
    for (Py_ssize_t i = 0; i < call.nargs; ++i) out[static_cast<std::size_t>(i)] = call.args[i];
    if (call.kwnames != nullptr) {
        const Py_ssize_t keywords = PyTuple_GET_SIZE(call.kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            // The keyword values follow the positional ones: the value for kwnames[k] is
            // args[nargs + k].
            if (!place_keyword(function, params, PyTuple_GET_ITEM(call.kwnames, k), call.args[call.nargs + k], out)) {
                return false;
            }
        }
    }
    return all_given(function, params, out);
}

bool bind_arguments(const char* function, std::span<const char* const> params, const TupleArgs& call,
                    std::span<PyObject*> out) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(call.args);
    if (nargs > static_cast<Py_ssize_t>(params.size())) return too_many(function, params.size(), nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(call.args, i);
    if (call.kwargs != nullptr) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // PyDict_Next yields borrowed references, in the dict's order.
        while (PyDict_Next(call.kwargs, &position, &key, &value)) {
            if (!place_keyword(function, params, key, value, out)) return false;
        }
    }
    return all_given(function, params, out);
}

void raise_wrong_type(const char* function, const char* parameter, const char* expected, PyObject* got) noexcept {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %.200s", function, parameter, expected,
                 Py_TYPE(got)->tp_name);
}

}  // namespace yelv::py
