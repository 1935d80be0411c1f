#pragma once
// yelv.crypto.PrivateKey and yelv.crypto.PublicKey: the chain's keys as Python
// classes, made from their text forms.

#include "python.hpp"

#include "binding.hpp"
#include "types/crypto.hpp"

namespace yelv::py {

struct PyPrivateKey : Object<yelv::PrivateKey> {
    static constexpr FixedString name = "yelv.crypto.PrivateKey";
    static constexpr FixedString signature = "PrivateKey(key)";
};

struct PyPublicKey : Object<yelv::PublicKey> {
    static constexpr FixedString name = "yelv.crypto.PublicKey";
    static constexpr FixedString signature = "PublicKey(key)";
};

}  // namespace yelv::py
