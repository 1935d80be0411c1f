#pragma once
// yelv.api.APIClient: a shared handle to the library's node client as a Python
// class, and the preset clients that start-up adds to the module yelv.

#include "python.hpp"

#include <memory>

#include "api.hpp"
#include "binding.hpp"

namespace yelv::py {

// The handle is never null: the constructor is the only maker of the value.
struct PyAPIClient : Object<std::shared_ptr<api::APIClient>> {
    static constexpr FixedString name = "yelv.api.APIClient";
    static constexpr FixedString signature = "APIClient(endpoint)";
};

// Adders of the preset clients local, vaulta and jungle: each calls the class
// yelv.api.APIClient with its endpoint, as Python code would.
int add_local_client(PyObject* module);
int add_vaulta_client(PyObject* module);
int add_jungle_client(PyObject* module);

}  // namespace yelv::py
