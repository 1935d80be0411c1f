#pragma once
// ABIError: the one error type of the ABI engine. Reading a definition,
// building and validating an ABI, encoding, decoding and looking up a built-in
// ABI all fail with one of its variants. It wraps the binary reader's
// SerializeError, the built-in conversions' InvalidValue and the JSON reader's
// error, and is wrapped in turn by SerializeError::ABIError.

#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "../error.hpp"  // the shared error model (a plain "error.hpp" would name this file)
#include "abiserializable.hpp"
#include "bytestream.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"

namespace yelv {
class InvalidValue;
}

namespace yelv::abi {

// A JSON value held by an error: an immutable copy, shared by the copies of the error.
using JsonValueBox = std::shared_ptr<const json::Value>;

class ABIError final : public Error {
public:
    // Reading a built-in value, a count, a flag byte or a variant tag failed.
    struct DeserializeError {
        std::string what;  // the item being read: "array item", "optional discriminant", ...
        SerializeError source;
    };
    struct VersionError {
        std::string version;
    };
    struct IncompatibleVersionError {
        std::string a;
        std::string b;
    };
    struct IntegrityError {
        std::string message;
    };
    struct EncodeError {
        std::string message;
    };
    struct DecodeError {
        std::string message;
    };
    // The text is not an ABI definition.
    struct JsonError {
        json::Error source;
    };
    struct HexABIError {
        HexError source;
    };
    struct UnknownABIError {
        std::string name;
    };
    struct NoMatchingABIError {
        std::string name;
    };
    struct LeftoverDataInStream {};
    // A built-in value could not be made from its JSON value v.
    struct VariantConversionError {
        JsonValueBox v;
        Box<InvalidValue> source;
    };
    // A JSON value of the wrong kind for a type (a non-array for an array type).
    struct IncompatibleVariantTypes {
        std::string type_name;  // "typename" in the debug form
        JsonValueBox value;
    };
    YELV_ERROR_KINDS(ABIError, DeserializeError, VersionError, IncompatibleVersionError, IntegrityError, EncodeError,
                     DecodeError, JsonError, HexABIError, UnknownABIError, NoMatchingABIError, LeftoverDataInStream,
                     VariantConversionError, IncompatibleVariantTypes)

    // The variant's template with its fields filled in; nothing of the source.
    [[nodiscard]] std::string message() const override;
    // DeserializeError's SerializeError, JsonError's reader error, HexABIError's
    // decoder error and VariantConversionError's InvalidValue; none otherwise.
    [[nodiscard]] const Error* source() const noexcept override;
    // IntegrityError { message: "..." }; LeftoverDataInStream alone.
    [[nodiscard]] std::string debug() const override;
};

// VariantConversionError holding a copy of the whole JSON value (every member,
// at any depth) and the conversion's error.
[[nodiscard]] ABIError variant_conversion_error(const json::Value& value, InvalidValue&& source);

// The result of a built-in conversion from the JSON value: a success passes
// through; a failure becomes VariantConversionError, and only then is the
// value copied.
template <class T>
[[nodiscard]] std::expected<T, ABIError> or_variant_conversion_error(std::expected<T, InvalidValue>&& result,
                                                                     const json::Value& value) {
    if (result) return std::move(*result);
    return std::unexpected(variant_conversion_error(value, std::move(result.error())));
}

}  // namespace yelv::abi
