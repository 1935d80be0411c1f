#pragma once
// yelv.Name: the chain's Name as a Python class.

#include "python.hpp"

#include "binding.hpp"
#include "types/name.hpp"

namespace yelv::py {

struct PyName : Object<yelv::Name> {
    static constexpr FixedString name = "yelv.Name";
    static constexpr FixedString signature = "Name(name)";
};

}  // namespace yelv::py
