#include "binding.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace yelv::py {

void ClassState::add(MemberGroup& group) noexcept {
    MemberGroup* head = groups_.load(std::memory_order_relaxed);
    do {
        group.next = head;
    } while (!groups_.compare_exchange_weak(head, &group, std::memory_order_release, std::memory_order_relaxed));
}

namespace {

// SystemError for a class whose groups define one member twice: a fault of the
// module itself, reported when the class object is built.
bool refuse_duplicates(const ClassSpec& spec, const std::vector<PyMethodDef>& methods,
                       const std::vector<PyGetSetDef>& getters, const std::vector<PyType_Slot>& slots) {
    std::vector<std::string_view> names;
    for (const PyMethodDef& method : methods) names.emplace_back(method.ml_name);
    for (const PyGetSetDef& getter : getters) names.emplace_back(getter.name);
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (names[i] == names[j]) {
                raise_text(PyExc_SystemError, fmt::format("{}: member {} is defined twice", spec.name, names[i]));
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        for (std::size_t j = i + 1; j < slots.size(); ++j) {
            if (slots[i].slot == slots[j].slot) {
                raise_text(PyExc_SystemError, fmt::format("{}: slot {} is defined twice", spec.name, slots[i].slot));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

PyTypeObject* ClassState::get(const ClassSpec& spec) {
    auto tables = std::make_unique<Tables>();
    std::vector<PyType_Slot> slots;
    for (const MemberGroup* group = groups_.load(std::memory_order_acquire); group != nullptr; group = group->next) {
        tables->methods.insert(tables->methods.end(), group->methods.begin(), group->methods.end());
        tables->getters.insert(tables->getters.end(), group->getters.begin(), group->getters.end());
        slots.insert(slots.end(), group->slots.begin(), group->slots.end());
    }
    if (!refuse_duplicates(spec, tables->methods, tables->getters, slots)) return nullptr;

    bool constructible = false;
    for (const PyType_Slot& slot : slots) constructible = constructible || slot.slot == Py_tp_new;
    if (!tables->methods.empty()) {
        tables->methods.push_back(PyMethodDef{});
        slots.push_back(PyType_Slot{Py_tp_methods, tables->methods.data()});
    }
    if (!tables->getters.empty()) {
        tables->getters.push_back(PyGetSetDef{});
        slots.push_back(PyType_Slot{Py_tp_getset, tables->getters.data()});
    }
    slots.push_back(PyType_Slot{Py_tp_dealloc, detail::as_slot(spec.dealloc)});
    if (spec.doc != nullptr) slots.push_back(PyType_Slot{Py_tp_doc, const_cast<char*>(spec.doc)});
    slots.push_back(PyType_Slot{0, nullptr});

    // Base object only; no subclassing, no __dict__, no weak references. A class
    // without a constructor cannot be instantiated from Python at all.
    const unsigned int flags = Py_TPFLAGS_DEFAULT | (constructible ? 0U : Py_TPFLAGS_DISALLOW_INSTANTIATION);
    PyType_Spec type_spec{spec.name, spec.basicsize, 0, flags, slots.data()};
    Ref built = Ref::steal(PyType_FromSpec(&type_spec));
    if (!built) return nullptr;

    PyTypeObject* current = nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(built.get());
    if (!type_.compare_exchange_strong(current, type, std::memory_order_acq_rel)) {
        // Another thread built the class meanwhile. Its tables stay alive for as
        // long as the discarded class object might point into them.
        static_cast<void>(tables.release());
        return current;
    }
    tables_ = std::move(tables);
    static_cast<void>(built.release());  // the class object lives as long as the process
    return type;
}

namespace detail {

namespace {
// A str attribute of a class, with the reference that keeps its UTF-8 text alive.
struct TextAttribute {
    Ref object;
    std::string_view text;
};

std::optional<TextAttribute> text_attribute(PyObject* type, const char* attribute) {
    Ref value = Ref::steal(PyObject_GetAttrString(type, attribute));
    if (!value) return std::nullopt;
    if (!PyUnicode_Check(value.get())) {
        PyErr_Format(PyExc_TypeError, "%s of a class must be str, not %.200s", attribute, Py_TYPE(value.get())->tp_name);
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.get(), &size);
    if (data == nullptr) return std::nullopt;
    return TextAttribute{std::move(value), std::string_view(data, static_cast<std::size_t>(size))};
}
}  // namespace

PyObject* common_repr(PyObject* type, std::string_view text) {
    const auto module = text_attribute(type, "__module__");
    if (!module) return nullptr;
    const auto name = text_attribute(type, "__name__");
    if (!name) return nullptr;
    const std::string_view package = module->text.substr(0, module->text.find('.'));
    fmt::memory_buffer out;
    fmt::format_to(std::back_inserter(out), "<{}.{}: {}>", package, name->text, text);
    return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "strict");
}

}  // namespace detail

}  // namespace yelv::py
