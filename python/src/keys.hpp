#pragma once
// Python str objects for the keys an ABI's values carry (struct field names,
// variant alternatives), made and interned once per key of the ABI. Decoding
// puts them into the dicts it builds; encoding looks dict members up by them.

#include "python.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

#include "abi/abi.hpp"

namespace yelv::py {

// Shared by every thread that uses the ABI, without a lock: the slots are made
// with the cache, one per key of the ABI (which never changes), and each is
// filled once, by an atomic compare-exchange.
class KeyCache {
public:
    // A cache whose keys are kept until the process ends (for the registry's
    // ABIs, which live as long), rather than released with the cache.
    enum class Lifetime : bool { Cache, Process };

    explicit KeyCache(const abi::ABI& abi, Lifetime lifetime = Lifetime::Cache);
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    // Moved only while no other thread can see either cache.
    KeyCache(KeyCache&& other) noexcept;
    KeyCache& operator=(KeyCache&&) = delete;
    ~KeyCache();

    // The interned str of a key of the cache's ABI (borrowed: the cache holds
    // it), or nullptr with an exception set.
    [[nodiscard]] PyObject* get(abi::Key key) const {
        if (key.index < size_) {
            // Acquire: the str a slot points to is whole before it is seen.
            if (PyObject* key_str = slots_[key.index].load(std::memory_order_acquire)) return key_str;
        }
        return make(key);
    }

private:
    [[nodiscard]] PyObject* make(abi::Key key) const;

    std::unique_ptr<std::atomic<PyObject*>[]> slots_;  // owned references, null until first use
    std::uint32_t size_ = 0;
    Lifetime lifetime_ = Lifetime::Cache;
};

// The cache of one of the registry's ABIs (they are never freed).
[[nodiscard]] const KeyCache& registry_keys(const abi::ABI& abi);

}  // namespace yelv::py
