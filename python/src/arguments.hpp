#pragma once
// Binding call arguments to parameters: by position or by keyword, every
// parameter required. Each failure raises TypeError naming the function and,
// where there is one, the parameter.

#include "python.hpp"

#include <span>

namespace yelv::py {

// A vectorcall: positional arguments, then the values of the keywords named in kwnames.
struct VectorArgs {
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;  // a tuple of str, or nullptr
};

// A call with a tuple and a dict (how constructors are called).
struct TupleArgs {
    PyObject* args;    // a tuple
    PyObject* kwargs;  // a dict, or nullptr
};

// Places each argument at the index of its parameter in `out` (borrowed
// references; out.size() == params.size()). False with TypeError set for a
// surplus positional argument, an unexpected or repeated keyword, or a missing argument.
[[nodiscard]] bool bind_arguments(const char* function, std::span<const char* const> params, const VectorArgs& call,
                                  std::span<PyObject*> out);
[[nodiscard]] bool bind_arguments(const char* function, std::span<const char* const> params, const TupleArgs& call,
                                  std::span<PyObject*> out);

// TypeError: "f() argument 'p' must be <expected>, not <type of got>".
void raise_wrong_type(const char* function, const char* parameter, const char* expected, PyObject* got) noexcept;

}  // namespace yelv::py
