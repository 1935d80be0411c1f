#pragma once
// Adding attributes to the module objects: each name is appended to the
// module's __all__ before the attribute is set.

#include "python.hpp"

#include "binding.hpp"

namespace yelv::py {

// One step of a module's execution: adds one attribute; 0, or -1 with an exception set.
using Adder = int (*)(PyObject* module);

// Appends name to module.__all__ (a new list on first use), then sets the attribute.
[[nodiscard]] int add_attribute(PyObject* module, const char* name, PyObject* value);

// Adds the class object of B under its class name, building it first if needed.
template <Binding B>
int add_class(PyObject* module) {
    PyTypeObject* type = type_object<B>();
    if (type == nullptr) return -1;
    return add_attribute(module, class_name<B>(), reinterpret_cast<PyObject*>(type));
}

}  // namespace yelv::py
