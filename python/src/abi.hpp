#pragma once
// yelv.abi.ABI: a validated ABI built from ABI definition JSON, owned by value.

#include "python.hpp"

#include "abi/abi.hpp"
#include "binding.hpp"

namespace yelv::py {

struct PyABI : Object<abi::ABI> {
    static constexpr FixedString name = "yelv.abi.ABI";
    static constexpr FixedString signature = "ABI(abi_definition)";
};

}  // namespace yelv::py
