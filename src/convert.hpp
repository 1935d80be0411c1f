#pragma once
// Conversions of JSON values to typed numbers and views, and of decimal text
// to integers: the one place that decides which JSON inputs an integer or float
// field accepts. Integers take JSON integers of a fitting kind, decimal text and
// "0x" hexadecimal text; floats take any JSON number and float text.
//
// Successful conversions allocate nothing: texts and objects are returned as
// views into the JSON value. Errors own copies of what they show.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "bytestream.hpp"
#include "error.hpp"
#include "int128.hpp"
#include "json/value.hpp"
#include "parse.hpp"

namespace yelv {

// A value that does not fit the integer type it is narrowed to.
class TryFromIntError final : public Error {
public:
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

class ConversionError final : public Error {
public:
    struct Int {
        std::string repr;
        std::string_view target;
        ParseIntError source;
    };
    struct HexInt {
        std::string repr;
        std::string_view target;
    };
    struct HexDecode {
        std::string repr;
        HexError source;
    };
    struct IntPrecision {
        int128 value;
        std::string_view target_type;
        TryFromIntError source;
    };
    struct Float {
        std::string repr;
        ParseFloatError source;
    };
    struct FloatPrecision {
        double value;
    };
    struct IncompatibleVariantTypes {
        std::string_view type_name;  // "typename" in messages and the debug form
        json::Value value;           // a deep copy of the value given
    };
    // A conversion the library has no native support for (a 128-bit float from
    // a JSON number); the message is the refusal's own.
    struct NotImplemented {
        std::string message;
    };
    YELV_ERROR_KINDS(ConversionError, Int, HexInt, HexDecode, IntPrecision, Float, FloatPrecision,
                     IncompatibleVariantTypes, NotImplemented)
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

namespace convert {

template <class T>
concept SignedTarget = std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
                       std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> || std::same_as<T, int128>;
template <class T>
concept UnsignedTarget = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                         std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> || std::same_as<T, uint128>;
template <class T>
concept IntTarget = SignedTarget<T> || UnsignedTarget<T>;
template <class T>
concept FloatTarget = std::same_as<T, float> || std::same_as<T, double>;

// The name of a target type in errors: "i8" ... "u128", "f32", "f64".
template <class T>
    requires IntTarget<T> || FloatTarget<T>
[[nodiscard]] std::string_view type_name() noexcept;

// Decimal text only: an optional sign ("-" for signed types), then digits.
// Failure: ConversionError::Int with the whole text.
template <IntTarget T>
[[nodiscard]] std::expected<T, ConversionError> str_to_int(std::string_view text);

// A JSON integer within the signed 64-bit range, decimal text, or "0x" text read
// as the bits of the unsigned type of T's width.
template <SignedTarget T>
[[nodiscard]] std::expected<T, ConversionError> variant_to_int(const json::Value& value);

// A non-negative JSON integer, decimal text, or "0x" text.
template <UnsignedTarget T>
[[nodiscard]] std::expected<T, ConversionError> variant_to_uint(const json::Value& value);

// Any JSON number (rounded to the nearest value of T; a number beyond the
// float range fails with FloatPrecision), or float text.
template <FloatTarget T>
[[nodiscard]] std::expected<T, ConversionError> variant_to_float(const json::Value& value);

// The text of a JSON string, as a view into the value.
[[nodiscard]] std::expected<std::string_view, ConversionError> variant_to_str(const json::Value& value);

// The members of a JSON object (never null on success), as a view into the value.
[[nodiscard]] std::expected<const json::Object*, ConversionError> variant_to_object(const json::Value& value);

// Hexadecimal digits (after "0x") read as the unsigned type of T's width and
// taken as T by two's complement: for i8, "7f" is 127 and "ff" is -1.
template <SignedTarget T>
struct NegativeHex {
    [[nodiscard]] static std::expected<T, ConversionError> from_hex_str(std::string_view digits);
};

}  // namespace convert

}  // namespace yelv
