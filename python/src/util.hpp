#pragma once
// The converter between Python objects and JSON values.
//
//     JSON              Python
//     null              None
//     true, false       True, False
//     integer number    int (from -2^63 to 2^64 - 1)
//     float number      float (NaN and the infinities have no JSON form)
//     string            str
//     array             list; tuples convert to arrays too
//     object            dict with str keys, in the order of the members
//
// Subclasses of these Python types convert as their base type does; exact
// built-in types take the fast path.

#include "python.hpp"

#include <expected>

#include "errors.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "ref.hpp"

namespace yelv::py {

// Lists, tuples and dicts may nest this deep, as deep as the JSON reader reads;
// anything deeper, and a value that contains itself, is refused, so that
// neither the converter nor the JSON value's writer and destructor recurse
// without bound.
inline constexpr int kMaxJsonDepth = json::kRecursionLimit - 1;

// The JSON value of a Python object, or Raised with the exception set:
// TypeError for an object of a type that has no JSON form or a dict key that is
// not a str, OverflowError for an int outside the 64-bit ranges, ValueError for
// a float that is NaN or infinite and for nesting beyond kMaxJsonDepth. An
// exception raised while the object is read (UnicodeEncodeError for a str with
// lone surrogates) is passed on unchanged.
[[nodiscard]] std::expected<json::Value, Raised> to_json(PyObject* object);

// A new Python object for the JSON value, or null with the exception set.
[[nodiscard]] Ref from_json(const json::Value& value);

}  // namespace yelv::py
