#pragma once
// Encoding Python objects in an ABI type's binary form straight from the
// objects, without converting them to a JSON value first.
//
// The fast way must never succeed where converting the whole object and
// encoding the JSON value would fail, and must give the same bytes where both
// succeed. So it takes only objects that the converter takes without a word
// (plain_json_value), reads them as the converter would, and gives up on
// anything else: the caller then goes the old way, which raises the old error.
// On the free-threaded interpreter, another thread may change the objects
// between the check and the encoding: the encoding then reads them as it finds
// them, or gives up, never reading a freed object.

#include "python.hpp"

#include <optional>
#include <string_view>

#include "abi/abi.hpp"
#include "bytestream.hpp"
#include "keys.hpp"

namespace yelv::py {

// Whether the converter (util.hpp) turns the object into a JSON value without
// an error, checked without converting: exact dicts with exact str keys,
// lists, tuples, str with a UTF-8 form, int within the JSON number ranges,
// finite float, bool and None, nested within the converter's depth. Anything
// else (subclasses included) gives false. No exception is left set.
[[nodiscard]] bool plain_json_value(PyObject* object);

// The value encoded as the type, read from the objects, with the trailing
// binary-extension fields of a struct allowed to be absent; nothing when
// encoding fails or meets what it does not read (no exception is left set).
// The object was found a plain_json_value.
[[nodiscard]] std::optional<Bytes> encode_from_python(const abi::ABI& abi, const KeyCache& keys,
                                                      std::string_view type, PyObject* object);

}  // namespace yelv::py
