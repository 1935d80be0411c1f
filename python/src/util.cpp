#include "util.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "containers.hpp"

namespace yelv::py {

namespace {

// ---- Python to JSON -------------------------------------------------------------
//
// No Python code runs while an object is converted (the concrete API reads
// dicts, lists, ints, floats and strs of subclasses too without calling any
// method). Containers are read as containers.hpp describes, so a container
// that another thread changes meanwhile is converted as it is read.

bool convert(PyObject* object, int depth, json::Value& out);

bool convert_str(PyObject* object, json::Value& out) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) return false;  // lone surrogates: the encoder's exception
    out = json::Value(std::string(data, static_cast<std::size_t>(size)));
    return true;
}

bool convert_int(PyObject* object, json::Value& out) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow == 0) {
        if (value == -1 && PyErr_Occurred() != nullptr) return false;
        out = json::Value(value);
        return true;
    }
    if (overflow > 0) {
        const unsigned long long big = PyLong_AsUnsignedLongLong(object);
        if (big != static_cast<unsigned long long>(-1) || PyErr_Occurred() == nullptr) {
            out = json::Value(big);
            return true;
        }
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        PyErr_Clear();
    }
    // A JSON number holds a 64-bit integer at most; a rounded float would
    // silently change the value.
    PyErr_SetString(PyExc_OverflowError,
                    "int out of the range of JSON numbers (-9223372036854775808 to 18446744073709551615)");
    return false;
}

// True for a finite float; for NaN and the infinities, which JSON numbers
// cannot hold (and null would stand for an absent value), false with
// ValueError set: "float nan has no JSON form" ("inf", "-inf").
bool json_float_or_raise(double value) {
    if (std::isfinite(value)) return true;
    // Python's own names for the value.
    const char* shown = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    PyErr_Format(PyExc_ValueError, "float %s has no JSON form", shown);
    return false;
}

bool convert_float(double value, json::Value& out) {
    if (!json_float_or_raise(value)) return false;
    out = json::Value(value);
    return true;
}

bool enter(int& depth) {
    if (++depth <= kMaxJsonDepth) return true;
    PyErr_Format(PyExc_ValueError, "value nests deeper than %d levels of lists and dicts (or contains itself)",
                 kMaxJsonDepth);
    return false;
}

// A list or a tuple, item by item until its end as it stands at each step.
template <bool IsList>
bool convert_sequence(PyObject* sequence, int depth, json::Value& out) {
    if (!enter(depth)) return false;
    json::Array array;
    array.reserve(static_cast<std::size_t>(IsList ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence)));
    for (Py_ssize_t i = 0;; ++i) {
        const Item item = IsList ? list_item(sequence, i) : tuple_item(sequence, i);
        if (!item) break;
        if (!convert(item.get(), depth, array.emplace_back())) return false;
    }
    out = json::Value(std::move(array));
    return true;
}

bool convert_dict(PyObject* dict, int depth, json::Value& out) {
    if (!enter(depth)) return false;
    json::Object object;
    object.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    const bool converted = each_member(dict, [&](PyObject* key, PyObject* value) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "JSON object keys must be str, not '%.200s'", Py_TYPE(key)->tp_name);
            return false;
        }
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(key, &size);
        if (data == nullptr) return false;
        // Distinct str keys have distinct UTF-8 texts, so no member replaces
        // another (unless a changing dict shows a key twice: then the last value holds).
        json::Value& member = object.insert_or_assign(std::string(data, static_cast<std::size_t>(size)), nullptr);
        return convert(value, depth, member);
    });
    if (!converted) return false;
    out = json::Value(std::move(object));
    return true;
}

bool convert(PyObject* object, int depth, json::Value& out) {
    // Exact built-in types first: one pointer comparison each.
    const PyTypeObject* type = Py_TYPE(object);
    if (type == &PyUnicode_Type) return convert_str(object, out);
    if (type == &PyLong_Type) return convert_int(object, out);
    if (type == &PyFloat_Type) return convert_float(PyFloat_AS_DOUBLE(object), out);
    if (type == &PyDict_Type) return convert_dict(object, depth, out);
    if (type == &PyList_Type) return convert_sequence<true>(object, depth, out);
    if (object == Py_None) {
        out = json::Value(nullptr);
        return true;
    }
    if (type == &PyBool_Type) {  // bool cannot be subclassed; tested before int
        out = json::Value(object == Py_True);
        return true;
    }
    if (type == &PyTuple_Type) return convert_sequence<false>(object, depth, out);

    // Subclasses convert as their base type.
    if (PyUnicode_Check(object)) return convert_str(object, out);
    if (PyLong_Check(object)) return convert_int(object, out);
    if (PyFloat_Check(object)) return convert_float(PyFloat_AS_DOUBLE(object), out);
    if (PyDict_Check(object)) return convert_dict(object, depth, out);
    if (PyList_Check(object)) return convert_sequence<true>(object, depth, out);
    if (PyTuple_Check(object)) return convert_sequence<false>(object, depth, out);

    PyErr_Format(PyExc_TypeError, "'%.200s' object has no JSON form", type->tp_name);
    return false;
}

// ---- JSON to Python -------------------------------------------------------------

Ref from_text(const std::string& text) {
    return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

Ref from_array(const json::Array& array) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(array.size())));
    if (!list) return list;
    Py_ssize_t i = 0;
    for (const json::Value& element : array) {
        Ref item = from_json(element);
        if (!item) return {};  // the list's unset items are null, which its release skips
        PyList_SET_ITEM(list.get(), i++, item.release());
    }
    return list;
}

Ref from_object(const json::Object& object) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return dict;
    for (const json::Member& member : object) {
        Ref key = from_text(member.key);
        if (!key) return {};
        Ref value = from_json(member.value);
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return {};
    }
    return dict;
}

}  // namespace

std::expected<json::Value, Raised> to_json(PyObject* object) {
    json::Value out;
    if (!convert(object, 0, out)) return std::unexpected(Raised{});
    return out;
}

Ref from_json(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::Null: return Ref::borrow(Py_None);
        case json::Kind::Bool: return Ref::borrow(*value.as_bool() ? Py_True : Py_False);
        case json::Kind::Unsigned: return Ref::steal(PyLong_FromUnsignedLongLong(std::get<std::uint64_t>(value.storage())));
        case json::Kind::Signed: return Ref::steal(PyLong_FromLongLong(std::get<std::int64_t>(value.storage())));
        case json::Kind::Float: return Ref::steal(PyFloat_FromDouble(std::get<double>(value.storage())));
        case json::Kind::String: return from_text(*value.as_string());
        case json::Kind::Array: return from_array(*value.as_array());
        case json::Kind::Object: return from_object(*value.as_object());
    }
    PyErr_SetString(PyExc_SystemError, "JSON value of unknown kind");
    return {};
}

}  // namespace yelv::py
