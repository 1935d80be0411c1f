#include "source.hpp"

#include <cmath>
#include <cstddef>
#include <expected>
#include <utility>

#include "util.hpp"

namespace yelv::py {

namespace {

bool has_utf8(PyObject* str) noexcept {
    if (PyUnicode_IS_ASCII(str)) return true;
    if (PyUnicode_AsUTF8AndSize(str, nullptr) != nullptr) return true;
    PyErr_Clear();  // lone surrogates: the converter raises for them
    return false;
}

// As the converter's int rule: -2^63 to 2^64 - 1.
bool int_in_range(PyObject* number) noexcept {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (overflow == 0) return value != -1 || PyErr_Occurred() == nullptr;
    if (overflow < 0) return false;
    if (PyLong_AsUnsignedLongLong(number) != static_cast<unsigned long long>(-1) || PyErr_Occurred() == nullptr) {
        return true;
    }
    PyErr_Clear();
    return false;
}

bool plain(PyObject* object, int depth) noexcept {
    PyTypeObject* const type = Py_TYPE(object);
    if (type == &PyUnicode_Type) return has_utf8(object);
    if (type == &PyLong_Type) return int_in_range(object);
    if (type == &PyFloat_Type) return std::isfinite(PyFloat_AS_DOUBLE(object));
    if (object == Py_None || type == &PyBool_Type) return true;
    const bool is_list = type == &PyList_Type;
    if (!is_list && type != &PyTuple_Type && type != &PyDict_Type) return false;
    // The converter's nesting limit: one level for each container.
    if (++depth > kMaxJsonDepth) return false;
    if (type == &PyDict_Type) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(object, &position, &key, &value)) {
            if (!PyUnicode_CheckExact(key) || !has_utf8(key) || !plain(value, depth)) return false;
        }
        return true;
    }
    const Py_ssize_t size = is_list ? PyList_GET_SIZE(object) : PyTuple_GET_SIZE(object);
    PyObject* const* items = is_list ? reinterpret_cast<PyListObject*>(object)->ob_item
                                     : reinterpret_cast<PyTupleObject*>(object)->ob_item;
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!plain(items[i], depth)) return false;
    }
    return true;
}

PyObject* object_of(abi::SourceValue value) noexcept {
    return const_cast<PyObject*>(static_cast<const PyObject*>(value.handle));
}
abi::SourceValue value_of(PyObject* object) noexcept { return abi::SourceValue{object}; }

std::string_view utf8_of(PyObject* str) noexcept {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);  // checked by plain_json_value
    return {data, static_cast<std::size_t>(size)};
}

// Types whose value AntelopeValue::from_variant makes from a JSON string's
// text exactly as from_str makes it from the same text.
bool made_from_text(AntelopeType type) noexcept {
    return type >= AntelopeType::Bytes && type != AntelopeType::ExtendedAsset;
}

// Reads plain_json_value objects; any failure stops, and the caller goes the old way.
class PySource final : public abi::Source {
public:
    explicit PySource(const KeyCache& keys) noexcept : keys_(keys) {}

    abi::SourceKind kind(abi::SourceValue value) override {
        PyObject* object = object_of(value);
        PyTypeObject* const type = Py_TYPE(object);
        if (object == Py_None) return abi::SourceKind::Null;
        if (type == &PyUnicode_Type) return abi::SourceKind::String;
        if (type == &PyDict_Type) return abi::SourceKind::Object;
        if (type == &PyList_Type || type == &PyTuple_Type) return abi::SourceKind::Array;
        return abi::SourceKind::Other;
    }

    abi::SourceValue null_value() override { return value_of(Py_None); }

    std::size_t size(abi::SourceValue array) override {
        PyObject* object = object_of(array);
        return static_cast<std::size_t>(PyList_Check(object) ? PyList_GET_SIZE(object) : PyTuple_GET_SIZE(object));
    }

    abi::SourceValue item(abi::SourceValue array, std::size_t position) override {
        PyObject* object = object_of(array);
        const auto i = static_cast<Py_ssize_t>(position);
        return value_of(PyList_Check(object) ? PyList_GET_ITEM(object, i) : PyTuple_GET_ITEM(object, i));
    }

    // Exact str keys hash and compare without running Python code.
    abi::Lookup member(abi::SourceValue object, abi::Key key, abi::SourceValue& found) override {
        PyObject* name = keys_.get(key);
        if (name == nullptr) return stop();
        PyObject* member = PyDict_GetItemWithError(object_of(object), name);
        if (member == nullptr) return PyErr_Occurred() != nullptr ? stop() : abi::Lookup::Absent;
        found = value_of(member);
        return abi::Lookup::Found;
    }

    std::optional<std::string_view> text(abi::SourceValue string) override { return utf8_of(object_of(string)); }

    std::expected<AntelopeValue, abi::Failure> builtin(AntelopeType type, abi::SourceValue value) override {
        PyObject* object = object_of(value);
        if (PyUnicode_CheckExact(object) && made_from_text(type)) {
            auto built = AntelopeValue::from_str(type, utf8_of(object));
            if (built) return std::move(*built);
            return std::unexpected(abi::Stopped{});
        }
        auto json = py::to_json(object);
        if (!json) {
            PyErr_Clear();
            return std::unexpected(abi::Stopped{});
        }
        auto built = AntelopeValue::from_variant(type, *json);
        if (built) return std::move(*built);
        return std::unexpected(abi::Stopped{});
    }

    std::optional<json::Value> to_json(abi::SourceValue value) override {
        auto json = py::to_json(object_of(value));
        if (json) return std::move(*json);
        PyErr_Clear();
        return std::nullopt;
    }

private:
    static abi::Lookup stop() noexcept {
        PyErr_Clear();
        return abi::Lookup::Stop;
    }

    const KeyCache& keys_;
};

}  // namespace

bool plain_json_value(PyObject* object) { return plain(object, 0); }

std::optional<Bytes> encode_from_python(const abi::ABI& abi, const KeyCache& keys, std::string_view type,
                                        PyObject* object) {
    PySource source(keys);
    Bytes out;
    if (!abi.encode_from(true, out, type, source, value_of(object))) return std::nullopt;
    return out;
}

}  // namespace yelv::py
