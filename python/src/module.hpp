#pragma once
// Adding attributes to the module objects: each name is appended to the
// module's __all__ before the attribute is set.

#include "python.hpp"

#include "binding.hpp"
#include "ref.hpp"
#include "signature.hpp"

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

// Adds a function under the name of its text signature. Its __module__ is the
// module's __name__ (the short name for a submodule).
template <FixedString S, auto Fn>
int add_function(PyObject* module) {
    using Sig = Signature<S>;
    static PyMethodDef def{Sig::name.data(), detail::as_method(&StaticMethodEntry<S, Fn>::call), detail::kCallFlags,
                           Sig::doc.data()};
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return -1;
    Ref function = Ref::steal(PyCFunction_NewEx(&def, nullptr, module_name.get()));
    if (!function) return -1;
    return add_attribute(module, Sig::name.data(), function.get());
}

}  // namespace yelv::py
