#include "keys.hpp"

#include <cstddef>
#include <unordered_map>
#include <utility>

namespace yelv::py {

KeyCache& KeyCache::operator=(KeyCache&& other) noexcept {
    if (this != &other) {
        release();
        keys_ = std::exchange(other.keys_, {});
        lifetime_ = other.lifetime_;
    }
    return *this;
}

KeyCache::~KeyCache() { release(); }

void KeyCache::release() noexcept {
    // Process-lived keys are never released: the interpreter may be gone when
    // static storage is destroyed.
    if (lifetime_ == Lifetime::Cache) {
        for (PyObject* key : keys_) Py_XDECREF(key);
    }
    keys_.clear();
}

PyObject* KeyCache::make(const abi::ABI& abi, abi::Key key) const {
    if (keys_.empty()) keys_.resize(abi.key_count(), nullptr);
    if (key.index >= keys_.size()) {
        PyErr_SetString(PyExc_SystemError, "ABI key index out of range");
        return nullptr;
    }
    PyObject*& slot = keys_[key.index];
    if (slot == nullptr) {
        PyObject* text = PyUnicode_DecodeUTF8(key.text.data(), static_cast<Py_ssize_t>(key.text.size()), "strict");
        if (text == nullptr) return nullptr;
        PyUnicode_InternInPlace(&text);
        slot = text;
    }
    return slot;
}

const KeyCache& registry_keys(const abi::ABI& abi) {
    // Under the interpreter lock; the registry holds a handful of ABIs.
    static std::unordered_map<const abi::ABI*, KeyCache> caches;
    return caches.try_emplace(&abi, KeyCache::Lifetime::Process).first->second;
}

}  // namespace yelv::py
