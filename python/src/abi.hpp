#pragma once
// yelv.abi.ABI: a validated ABI built from ABI definition JSON, owned by value,
// with the Python keys of its decoded and encoded values.

#include "python.hpp"

#include "abi/abi.hpp"
#include "binding.hpp"
#include "keys.hpp"

namespace yelv::py {

// What a yelv.abi.ABI object holds: the ABI and the keys of its values. Both
// are shared by every thread using the object: the ABI never changes, and
// the key cache fills its slots atomically.
struct HeldABI {
    abi::ABI abi;
    KeyCache keys;
};

struct PyABI : Object<HeldABI> {
    static constexpr FixedString name = "yelv.abi.ABI";
    static constexpr FixedString signature = "ABI(abi_definition)";
};

}  // namespace yelv::py
