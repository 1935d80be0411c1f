#include "keys.hpp"

#include <utility>

namespace yelv::py {

KeyCache::KeyCache(const abi::ABI& abi, Lifetime lifetime)
    : slots_(std::make_unique<std::atomic<PyObject*>[]>(abi.key_count())),  // all null
      size_(abi.key_count()),
      lifetime_(lifetime) {}

KeyCache::KeyCache(KeyCache&& other) noexcept
    : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)), lifetime_(other.lifetime_) {}

KeyCache::~KeyCache() {
    // Process-lived keys are never released: the interpreter may be gone when
    // static storage is destroyed.
    if (lifetime_ == Lifetime::Process) return;
    for (std::uint32_t i = 0; i < size_; ++i) Py_XDECREF(slots_[i].load(std::memory_order_relaxed));
}

PyObject* KeyCache::make(abi::Key key) const {
    if (key.index >= size_) {
        PyErr_SetString(PyExc_SystemError, "ABI key index out of range");
        return nullptr;
    }
    PyObject* made = PyUnicode_DecodeUTF8(key.text.data(), static_cast<Py_ssize_t>(key.text.size()), "strict");
    if (made == nullptr) return nullptr;  // the slot stays empty: the next use tries again
    PyUnicode_InternInPlace(&made);
    // Threads that meet an empty slot together each make a str; the first one
    // stored is kept and the others release their own (interned, it may even
    // be the same object: each thread holds its own reference).
    PyObject* stored = nullptr;
    if (slots_[key.index].compare_exchange_strong(stored, made, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
        return made;
    }
    Py_DECREF(made);
    return stored;
}

namespace {

// One registry ABI's cache, in a list that only grows: entries are added at
// the head by compare-exchange and never removed or changed, so a reader
// walks the list without a lock. The registry holds a handful of ABIs.
struct RegistryEntry {
    const abi::ABI* abi;
    KeyCache keys;
    RegistryEntry* next;
};

std::atomic<RegistryEntry*> registry_head{nullptr};

// The entry of the ABI among those from `from` to the end, or nullptr.
RegistryEntry* find_entry(RegistryEntry* from, const abi::ABI& abi) noexcept {
    for (RegistryEntry* entry = from; entry != nullptr; entry = entry->next) {
        if (entry->abi == &abi) return entry;
    }
    return nullptr;
}

}  // namespace

const KeyCache& registry_keys(const abi::ABI& abi) {
    RegistryEntry* head = registry_head.load(std::memory_order_acquire);
    if (RegistryEntry* found = find_entry(head, abi)) return found->keys;
    // Made before it is published, so a failed allocation leaves the list as it was.
    auto made = std::make_unique<RegistryEntry>(RegistryEntry{&abi, KeyCache(abi, KeyCache::Lifetime::Process), head});
    while (!registry_head.compare_exchange_weak(made->next, made.get(), std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        // Entries were added meanwhile (made->next now holds the new head):
        // another thread may have added this ABI's.
        if (RegistryEntry* found = find_entry(made->next, abi)) return found->keys;
    }
    // Kept until the process ends, like the registry's ABIs themselves.
    return made.release()->keys;
}

}  // namespace yelv::py
