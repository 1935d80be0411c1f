#pragma once
// Python str objects for the keys an ABI's values carry (struct field names,
// variant alternatives), made and interned once per key of the ABI. Decoding
// puts them into the dicts it builds; encoding looks dict members up by them.

#include "python.hpp"

#include <vector>

#include "abi/abi.hpp"

namespace yelv::py {

class KeyCache {
public:
    // A cache whose keys are kept until the process ends (for the registry's
    // ABIs, which live as long), rather than released with the cache.
    enum class Lifetime : bool { Cache, Process };

    KeyCache() noexcept = default;
    explicit KeyCache(Lifetime lifetime) noexcept : lifetime_(lifetime) {}
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    KeyCache(KeyCache&& other) noexcept = default;
    KeyCache& operator=(KeyCache&& other) noexcept;
    ~KeyCache();

    // The interned str of a key of `abi` (borrowed: the cache holds it), or
    // nullptr with an exception set. A cache serves one ABI only.
    [[nodiscard]] PyObject* get(const abi::ABI& abi, abi::Key key) const {
        if (key.index < keys_.size() && keys_[key.index] != nullptr) return keys_[key.index];
        return make(abi, key);
    }

private:
    void release() noexcept;
    [[nodiscard]] PyObject* make(const abi::ABI& abi, abi::Key key) const;

    mutable std::vector<PyObject*> keys_;  // owned references, filled on first use
    Lifetime lifetime_ = Lifetime::Cache;
};

// The cache of one of the registry's ABIs (they are never freed).
[[nodiscard]] const KeyCache& registry_keys(const abi::ABI& abi);

}  // namespace yelv::py
