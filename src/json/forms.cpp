/*
 * Converts names and byte buffers to and from JSON strings, either through a built Value or
 * straight from a Reader. Both read paths end in the same text decoders, so a text that is refused
 * gives the same message whichever path read it.
 */
#include "json/forms.hpp"

namespace yelv::json {

namespace {

// These words close the invalid type message, as in "invalid type: integer `5`, expected a
// borrowed string".
constexpr std::string_view kNameExpected = "a borrowed string";
constexpr std::string_view kBytesExpected = "a string";

std::expected<Name, Error> name_from_text(std::string_view text) {
    auto name = Name::new_(text);
    // Only the message of the Name::new_ error is carried into the json::Error; the Error carries
    // no position.
    if (!name) return std::unexpected(Error(name.error().message()));
    return *name;
}

std::expected<Bytes, Error> bytes_from_text(std::string_view text) {
    auto bytes = Bytes::from_hex(text);
    if (!bytes) return std::unexpected(Error(bytes.error().message()));
    return std::move(*bytes);
}

}  // namespace

Value to_json(Name name) { return Value(name.text().view()); }

Value to_json(const Bytes& bytes) { return Value(bytes.to_hex()); }

std::expected<Name, Error> name_from_json(const Value& value) {
    const std::string* text = value.as_string();
    // A null from as_string means any kind other than a string, such as a number, which describe
    // then names in the message.
    if (text == nullptr) return std::unexpected(invalid_type(describe(value), kNameExpected));
    return name_from_text(*text);
}

std::expected<Bytes, Error> bytes_from_json(const Value& value) {
    const std::string* text = value.as_string();
    if (text == nullptr) return std::unexpected(invalid_type(describe(value), kBytesExpected));
    return bytes_from_text(*text);
}

std::expected<Name, Error> read_name(Reader& reader) {
    // The view may point into the reader's scratch buffer, which the next decoded string clears,
    // so it is converted here before any further read.
    auto text = reader.read_str(kNameExpected);
    if (!text) return std::unexpected(std::move(text.error()));
    return name_from_text(*text);
}

std::expected<Bytes, Error> read_bytes(Reader& reader) {
    auto text = reader.read_str(kBytesExpected);
    if (!text) return std::unexpected(std::move(text.error()));
    return bytes_from_text(*text);
}

}  // namespace yelv::json
