/*
 * Turns each ABIError kind into text and exposes the error it wraps. message() builds a one-line
 * text from the kind's own fields only. source() hands out the wrapped lower-level error for the
 * four kinds that carry one. debug() renders a record form in which nested errors and JSON values
 * appear in their own debug form. All three dispatch on kind_ through one Overloaded visitor, so a
 * new kind needs its own lambda in message() and debug() to compile, while source() falls back to
 * null.
 */
#include "abi/error.hpp"

#include <fmt/format.h>

#include "json/writer.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::abi {

// JsonError and HexABIError give a fixed text here; their reader and decoder errors are reached
// only through source().
std::string ABIError::message() const {
    return std::visit(
        Overloaded{
            [](const DeserializeError& e) { return fmt::format("cannot deserialize {} from stream", e.what); },
            [](const VersionError& e) { return fmt::format("unsupported ABI version: \"{}\"", e.version); },
            [](const IncompatibleVersionError& e) {
                return fmt::format("incompatible versions: \"{}\" vs. \"{}\"", e.a, e.b);
            },
            [](const IntegrityError& e) { return fmt::format("integrity error: {}", e.message); },
            [](const EncodeError& e) { return fmt::format("encode error: {}", e.message); },
            [](const DecodeError& e) { return fmt::format("decode error: {}", e.message); },
            [](const JsonError&) { return std::string("cannot deserialize ABIDefinition from JSON"); },
            [](const HexABIError&) { return std::string("cannot decode hex representation for hex ABI"); },
            [](const UnknownABIError& e) { return fmt::format("unknown ABI with name: '{}'", e.name); },
            [](const NoMatchingABIError& e) { return fmt::format("no matching ABI for typename: '{}'", e.name); },
            [](const LeftoverDataInStream&) { return std::string("leftover data in stream"); },
            [](const VariantConversionError& e) {
                // The held value is written out as JSON text in full, so the message grows with
                // the size of the value that failed.
                return fmt::format("cannot convert variant to AntelopeValue: {}", json::to_string(*e.v));
            },
            [](const IncompatibleVariantTypes& e) {
                // The JSON text comes first and the type name second, the reverse of the order of
                // the struct's fields.
                return fmt::format("cannot convert given variant {} to Antelope type \"{}\"", json::to_string(*e.value),
                                   e.type_name);
            },
        },
        kind_);
}

const Error* ABIError::source() const noexcept {
    // Each pointer points into kind_, so it stays valid only while this error lives. The generic
    // lambda loses overload resolution to the exact ones and covers the nine kinds with no wrapped
    // error.
    return std::visit(Overloaded{
                          [](const DeserializeError& e) -> const Error* { return &e.source; },
                          [](const JsonError& e) -> const Error* { return &e.source; },
                          [](const HexABIError& e) -> const Error* { return &e.source; },
                          [](const VariantConversionError& e) -> const Error* { return &e.source.error(); },
                          [](const auto&) -> const Error* { return nullptr; },
                      },
                      kind_);
}

std::string ABIError::debug() const {
    return std::visit(
        Overloaded{
            [](const DeserializeError& e) {
                // Text fields go through debug_quote; a wrapped error nests its own debug() output
                // unquoted.
                return debug_record("DeserializeError", {{"what", debug_quote(e.what)}, {"source", e.source.debug()}});
            },
            [](const VersionError& e) { return debug_record("VersionError", {{"version", debug_quote(e.version)}}); },
            [](const IncompatibleVersionError& e) {
                return debug_record("IncompatibleVersionError", {{"a", debug_quote(e.a)}, {"b", debug_quote(e.b)}});
            },
            [](const IntegrityError& e) {
                return debug_record("IntegrityError", {{"message", debug_quote(e.message)}});
            },
            [](const EncodeError& e) { return debug_record("EncodeError", {{"message", debug_quote(e.message)}}); },
            [](const DecodeError& e) { return debug_record("DecodeError", {{"message", debug_quote(e.message)}}); },
            [](const JsonError& e) { return debug_record("JsonError", {{"source", e.source.debug()}}); },
            [](const HexABIError& e) { return debug_record("HexABIError", {{"source", e.source.debug()}}); },
            [](const UnknownABIError& e) { return debug_record("UnknownABIError", {{"name", debug_quote(e.name)}}); },
            [](const NoMatchingABIError& e) {
                return debug_record("NoMatchingABIError", {{"name", debug_quote(e.name)}});
            },
            [](const LeftoverDataInStream&) { return std::string("LeftoverDataInStream"); },
            [](const VariantConversionError& e) {
                return debug_record("VariantConversionError",
                                    {{"v", json::debug(*e.v)}, {"source", e.source->debug()}});
            },
            [](const IncompatibleVariantTypes& e) {
                // The type's name appears under the key "typename" here, unlike the member name
                // type_name.
                return debug_record("IncompatibleVariantTypes",
                                    {{"typename", debug_quote(e.type_name)}, {"value", json::debug(*e.value)}});
            },
        },
        kind_);
}

// Copies the whole value into one immutable shared box, so later copies of the error share it
// rather than copying the JSON again; the conversion error is moved into its Box.
ABIError variant_conversion_error(const json::Value& value, InvalidValue&& source) {
    return ABIError::VariantConversionError{std::make_shared<const json::Value>(value), Box<InvalidValue>(std::move(source))};
}

}  // namespace yelv::abi
