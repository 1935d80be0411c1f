/*
 * Implements the text forms of SerializeError and the length-prefixed helpers for text and bytes.
 * message, source and debug each visit the error's kind. The writers call write_length first, so a
 * sequence that is too long writes nothing. read_string_view reads the prefix and then that many
 * bytes, and checks them as UTF-8 only after both reads succeed; read_string builds on it.
 */
#include "abiserializable.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace yelv {

// Only InvalidTag and InvalidData carry text of their own. Every other kind gives a fixed phrase
// and leaves its cause to source().
std::string SerializeError::message() const {
    return std::visit(Overloaded{
                          [](const StreamError&) { return std::string("stream error"); },
                          [](const InvalidSymbol&) { return std::string("invalid symbol"); },
                          [](const InvalidAsset&) { return std::string("invalid asset"); },
                          [](const Utf8Error&) { return std::string("cannot decode bytes as utf-8"); },
                          [](const InvalidCryptoData&) { return std::string("invalid crypto data"); },
                          [](const InvalidBool&) { return std::string("cannot parse bool from stream"); },
                          [](const InvalidTag& e) {
                              return fmt::format("invalid tag (discriminant): {} for variant type `{}`", e.tag,
                                                 e.variant);
                          },
                          [](const InvalidData& e) { return e.message; },
                          [](const ABIError&) { return std::string("ABI error"); },
                      },
                      kind_);
}

// Boxed kinds reach through error() to the inner error; StreamError and Utf8Error give their
// stored value. InvalidBool, InvalidTag and InvalidData fall to the generic case and have no
// cause.
const Error* SerializeError::source() const noexcept {
    return std::visit(Overloaded{
                          [](const StreamError& e) -> const Error* { return &e.source; },
                          [](const InvalidSymbol& e) -> const Error* { return &e.source.error(); },
                          [](const InvalidAsset& e) -> const Error* { return &e.source.error(); },
                          [](const Utf8Error& e) -> const Error* { return &e.source; },
                          [](const InvalidCryptoData& e) -> const Error* { return &e.source.error(); },
                          [](const ABIError& e) -> const Error* { return &e.source.error(); },
                          [](const auto&) -> const Error* { return nullptr; },
                      },
                      kind_);
}

// Unlike message, this names each kind and nests the cause's own debug form. InvalidBool has no
// fields, so it is just the bare name.
std::string SerializeError::debug() const {
    return std::visit(Overloaded{
                          [](const StreamError& e) { return debug_record("StreamError", {{"source", e.source.debug()}}); },
                          [](const InvalidSymbol& e) {
                              return debug_record("InvalidSymbol", {{"source", e.source.error().debug()}});
                          },
                          [](const InvalidAsset& e) {
                              return debug_record("InvalidAsset", {{"source", e.source.error().debug()}});
                          },
                          [](const Utf8Error& e) { return debug_record("Utf8Error", {{"source", e.source.debug()}}); },
                          [](const InvalidCryptoData& e) {
                              return debug_record("InvalidCryptoData", {{"source", e.source.error().debug()}});
                          },
                          [](const InvalidBool&) { return std::string("InvalidBool"); },
                          [](const InvalidTag& e) {
                              return debug_record("InvalidTag",
                                                  {{"tag", std::to_string(e.tag)}, {"variant", debug_quote(e.variant)}});
                          },
                          [](const InvalidData& e) {
                              return debug_record("InvalidData", {{"message", debug_quote(e.message)}});
                          },
                          [](const ABIError& e) { return debug_record("ABIError", {{"source", e.source.error().debug()}}); },
                      },
                      kind_);
}

// Only builds the error; write_length returns it before anything is written.
SerializeError length_too_large(std::size_t length) {
    return SerializeError::InvalidData{fmt::format("length or count too large for the chain's 32-bit form: {} > {}",
                                                   length, std::numeric_limits<std::uint32_t>::max())};
}

std::expected<void, SerializeError> write_length(std::size_t length, Bytes& out) {
    // The check comes before the write, so a refused length leaves out unchanged; 4294967295
    // itself is still accepted.
    if (length > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(length_too_large(length));
    out.write_var_u32(static_cast<std::uint32_t>(length));
    return {};
}

std::expected<void, SerializeError> write_string(std::string_view text, Bytes& out) {
    // The chars are viewed as bytes, so the prefix counts bytes, not characters: a two-byte UTF-8
    // character adds 2.
    return write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), out);
}

std::expected<void, SerializeError> write_bytes(std::span<const std::uint8_t> bytes, Bytes& out) {
    // A failed prefix returns before the append, so no bytes are written without their prefix.
    if (auto length = write_length(bytes.size(), out); !length) return length;
    out.append(bytes);
    return {};
}

std::expected<std::span<const std::uint8_t>, SerializeError> read_bytes_view(ByteStream& in) {
    // Failures of the prefix or the bytes are StreamErrors, turned into SerializeError by its
    // converting constructor.
    auto length = in.read_var_u32();
    if (!length) return std::unexpected(length.error());
    auto bytes = in.read_bytes(*length);
    if (!bytes) return std::unexpected(bytes.error());
    return *bytes;
}

std::expected<bool, SerializeError> read_bool(ByteStream& in) {
    const auto byte = in.read_byte();
    if (!byte) return std::unexpected(SerializeError(byte.error()));
    // Only 0 and 1 are accepted; a byte from 2 to 255 is InvalidBool rather than true.
    if (*byte > 1) return std::unexpected(SerializeError(SerializeError::InvalidBool{}));
    return *byte == 1;
}

std::expected<std::string_view, SerializeError> read_string_view(ByteStream& in) {
    auto bytes = read_bytes_view(in);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Invalid UTF-8 gives Utf8Error, kept apart from a stream failure to read the bytes.
    if (auto valid = validate_utf8(*bytes); !valid) return std::unexpected(SerializeError::Utf8Error{valid.error()});
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::expected<std::string, SerializeError> read_string(ByteStream& in) {
    // Copies the viewed text into an owned string, so the result no longer depends on the stream's
    // data.
    auto text = read_string_view(in);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::string(*text);
}

}  // namespace yelv
