#pragma once
// Reading a caller's lists, tuples and dicts.
//
// With the interpreter lock, a container cannot change while the module reads
// it, as long as no Python code runs meanwhile: a borrowed item and a size read
// once stay true. On the free-threaded interpreter another thread may change
// it at any moment: an item may be freed as soon as it leaves the container,
// and a list's size may change between two reads. So there each read of an
// item takes it as a strong reference inside the container's critical
// section, checking the position against the size it finds there, and a dict
// is stepped through one member at a time the same way; no section is held
// while the item is used. With the lock, all of this compiles to the plain
// reads.
//
// Tuples never change; their items live as long as the tuple.

#include "python.hpp"

#include <utility>

#include "ref.hpp"

namespace yelv::py {

// An item read from a container, valid for as long as the Item lives: a
// strong reference on the free-threaded interpreter, a borrowed one with the
// lock (where no Python code may run while it is used).
class Item {
public:
    constexpr Item() noexcept = default;
    // From a borrowed reference that is valid now.
    [[nodiscard]] static Item borrow(PyObject* object) noexcept {
#ifdef Py_GIL_DISABLED
        return Item(Ref::borrow(object));
#else
        return Item(object);
#endif
    }
#ifdef Py_GIL_DISABLED
    // From a new reference (a null result of a failed call stays null).
    [[nodiscard]] static Item steal(PyObject* object) noexcept { return Item(Ref::steal(object)); }
#endif

    [[nodiscard]] PyObject* get() const noexcept {
#ifdef Py_GIL_DISABLED
        return held_.get();
#else
        return object_;
#endif
    }
    explicit operator bool() const noexcept { return get() != nullptr; }

    // A strong reference to the item, for keeping it beyond this Item.
    [[nodiscard]] Ref hold() && noexcept {
#ifdef Py_GIL_DISABLED
        return std::move(held_);
#else
        return Ref::borrow(object_);
#endif
    }

private:
#ifdef Py_GIL_DISABLED
    explicit Item(Ref held) noexcept : held_(std::move(held)) {}
    Ref held_;
#else
    explicit constexpr Item(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
#endif
};

// An object's critical section, held while the section lives; nothing with the lock.
class CriticalSection {
public:
#ifdef Py_GIL_DISABLED
    explicit CriticalSection(PyObject* object) noexcept { PyCriticalSection_Begin(&section_, object); }
    ~CriticalSection() { PyCriticalSection_End(&section_); }
#else
    explicit CriticalSection(PyObject* /*object*/) noexcept {}
#endif
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
#ifdef Py_GIL_DISABLED
    PyCriticalSection section_;
#endif
};

// The item of a list (or list subclass) at a position, or nothing past its
// end; no exception is left set.
[[nodiscard]] inline Item list_item(PyObject* list, Py_ssize_t position) noexcept {
    // Inside the list's section, so that no other thread frees the item before
    // it is held. (PyList_GetItemRef alone reads without the lock, and in
    // CPython 3.14 a list being cleared releases its items while such a read
    // can still take one: readers and writers here ended in a corrupted heap.)
    const CriticalSection section(list);
    if (position < 0 || position >= PyList_GET_SIZE(list)) return {};
    return Item::borrow(PyList_GET_ITEM(list, position));
}

// The item of a tuple (or tuple subclass) at a position, or nothing past its end.
[[nodiscard]] inline Item tuple_item(PyObject* tuple, Py_ssize_t position) noexcept {
    if (position < 0 || position >= PyTuple_GET_SIZE(tuple)) return {};
    return Item::borrow(PyTuple_GET_ITEM(tuple, position));
}

// The item of a list or a tuple (or a subclass of either) at a position, or
// nothing past its end.
[[nodiscard]] inline Item sequence_item(PyObject* sequence, Py_ssize_t position) noexcept {
    return PyList_Check(sequence) ? list_item(sequence, position) : tuple_item(sequence, position);
}

// The number of items of a list or a tuple (or a subclass of either) now: a
// list may have another by the time its items are read.
[[nodiscard]] inline Py_ssize_t sequence_size(PyObject* sequence) noexcept {
    return PyList_Check(sequence) ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
}

// A strong reference to the item of a list at a position, or null past its
// end (no exception is left set): for an item used while Python code may run.
[[nodiscard]] inline Ref list_item_ref(PyObject* list, Py_ssize_t position) noexcept {
    return list_item(list, position).hold();
}

// The dict's value for a key, or nothing: with an exception set when the
// lookup failed (only a key of a type whose comparison runs Python code can
// fail), without one when the key is absent.
[[nodiscard]] inline Item dict_item(PyObject* dict, PyObject* key) noexcept {
#ifdef Py_GIL_DISABLED
    // Inside the dict's section, as a list's item is read.
    const CriticalSection section(dict);
    PyObject* value = nullptr;
    PyDict_GetItemRef(dict, key, &value);
    return Item::steal(value);
#else
    return Item::borrow(PyDict_GetItemWithError(dict, key));
#endif
}

// As dict_item, as a strong reference: for a value used while Python code may run.
[[nodiscard]] inline Ref dict_item_ref(PyObject* dict, PyObject* key) noexcept {
    return dict_item(dict, key).hold();
}

// Calls visit(key, value) for each member of a dict (or dict subclass), in
// order, until it returns false; whether every member was visited. A dict that
// changes meanwhile is read as it stands at each step: a member may then be
// missed or met twice, never read from freed memory.
template <class Visit>
[[gnu::always_inline]] inline bool each_member(PyObject* dict, Visit&& visit) {
    Py_ssize_t position = 0;
    for (;;) {
        Item key;
        Item value;
        {
            const CriticalSection section(dict);
            PyObject* borrowed_key = nullptr;
            PyObject* borrowed_value = nullptr;
            if (!PyDict_Next(dict, &position, &borrowed_key, &borrowed_value)) return true;
            key = Item::borrow(borrowed_key);
            value = Item::borrow(borrowed_value);
        }
        if (!visit(key.get(), value.get())) return false;
    }
}

}  // namespace yelv::py
