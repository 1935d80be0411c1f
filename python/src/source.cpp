#include "source.hpp"

#include <cmath>
#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "containers.hpp"
#include "ref.hpp"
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

bool plain(PyObject* object, int depth) {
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
        return each_member(object, [depth](PyObject* key, PyObject* value) {
            return PyUnicode_CheckExact(key) && has_utf8(key) && plain(value, depth);
        });
    }
    for (Py_ssize_t i = 0;; ++i) {
        const Item item = is_list ? list_item(object, i) : tuple_item(object, i);
        if (!item) return true;
        if (!plain(item.get(), depth)) return false;
    }
}

PyObject* object_of(abi::SourceValue value) noexcept {
    return const_cast<PyObject*>(static_cast<const PyObject*>(value.handle));
}
abi::SourceValue value_of(PyObject* object) noexcept { return abi::SourceValue{object}; }

// The UTF-8 text of a str, or nothing (no exception is left set). A str that
// plain_json_value checked has one, but another thread may have put a str
// without one in its place since.
std::optional<std::string_view> utf8_of(PyObject* str) noexcept {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

// Types whose value AntelopeValue::from_variant makes from a JSON string's
// text exactly as from_str makes it from the same text.
bool made_from_text(AntelopeType type) noexcept {
    return type >= AntelopeType::Bytes && type != AntelopeType::ExtendedAsset;
}

// Reads plain_json_value objects; any failure stops, and the caller goes the old way.
//
// The values it hands out point into the caller's containers. On the
// free-threaded interpreter another thread may take them out of their
// containers meanwhile, so the source holds a reference to each until it is
// done; and a list found shorter than the size it gave marks the reading as
// changed, which the caller treats as a failure.
class PySource final : public abi::Source {
public:
    explicit PySource(const KeyCache& keys) noexcept : keys_(keys) {}

    [[nodiscard]] bool changed() const noexcept { return changed_; }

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
        return static_cast<std::size_t>(sequence_size(object_of(array)));
    }

    abi::SourceValue item(abi::SourceValue array, std::size_t position) override {
        Item item = sequence_item(object_of(array), static_cast<Py_ssize_t>(position));
        if (!item) {
            changed_ = true;
            return null_value();
        }
        return keep(std::move(item));
    }

    // Exact str keys hash and compare without running Python code.
    abi::Lookup member(abi::SourceValue object, abi::Key key, abi::SourceValue& found) override {
        PyObject* name = keys_.get(key);
        if (name == nullptr) return stop();
        Item member = dict_item(object_of(object), name);
        if (!member) return PyErr_Occurred() != nullptr ? stop() : abi::Lookup::Absent;
        found = keep(std::move(member));
        return abi::Lookup::Found;
    }

    std::optional<std::string_view> text(abi::SourceValue string) override { return utf8_of(object_of(string)); }

    std::expected<AntelopeValue, abi::Failure> builtin(AntelopeType type, abi::SourceValue value) override {
        PyObject* object = object_of(value);
        if (PyUnicode_CheckExact(object) && made_from_text(type)) {
            const auto text = utf8_of(object);
            if (!text) return std::unexpected(abi::Stopped{});
            auto built = AntelopeValue::from_str(type, *text);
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

    // The item as a value, held until the source is done with it.
    abi::SourceValue keep(Item&& item) {
#ifdef Py_GIL_DISABLED
        held_.push_back(std::move(item).hold());
        return value_of(held_.back().get());
#else
        return value_of(item.get());
#endif
    }

    const KeyCache& keys_;
    bool changed_ = false;
#ifdef Py_GIL_DISABLED
    std::vector<Ref> held_;
#endif
};

}  // namespace

bool plain_json_value(PyObject* object) { return plain(object, 0); }

std::optional<Bytes> encode_from_python(const abi::ABI& abi, const KeyCache& keys, std::string_view type,
                                        PyObject* object) {
    PySource source(keys);
    Bytes out;
    if (!abi.encode_from(true, out, type, source, value_of(object)) || source.changed()) return std::nullopt;
    return out;
}

}  // namespace yelv::py
