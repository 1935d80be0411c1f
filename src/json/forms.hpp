#pragma once
// The JSON forms of names and byte buffers.
//
// A Name is a JSON string of its canonical text; Bytes a JSON string of their
// lowercase hexadecimal text. Reading requires a JSON string ("invalid type:
// ..., expected a borrowed string" for a name, "... expected a string" for
// bytes); a text that Name::new_ or the hexadecimal decoder refuses fails with
// a json::Error carrying that error's message. Errors of the Value forms have
// no position; those of the Reader forms get the position where the enclosing
// record or list ends, like every record error.

#include <expected>

#include "bytestream.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "types/name.hpp"

namespace yelv::json {

[[nodiscard]] Value to_json(Name name);
[[nodiscard]] Value to_json(const Bytes& bytes);

[[nodiscard]] std::expected<Name, Error> name_from_json(const Value& value);
[[nodiscard]] std::expected<Bytes, Error> bytes_from_json(const Value& value);

[[nodiscard]] std::expected<Name, Error> read_name(Reader& reader);
[[nodiscard]] std::expected<Bytes, Error> read_bytes(Reader& reader);

}  // namespace yelv::json
