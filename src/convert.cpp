/*
 * Turns JSON values into fixed-width integers, floats, strings and objects, and renders the
 * ConversionError that any failed conversion returns. Integers come from JSON numbers, decimal
 * text, or text starting with "0x". Signed targets read hex digits as the unsigned type of the
 * same width, so "0xff" gives -1 for an i8. Range checks go through int128 in narrow, and errors
 * name the target with the short names from type_name. The templates are defined here and
 * explicitly instantiated at the end for each supported type, so other files link against those
 * instances only.
 */
#include "convert.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "json/writer.hpp"

namespace yelv {

namespace {

// Builds the decimal text of an int128 for error messages. For -12, the magnitude is 12, its
// digits are written right to left into the buffer, and the result is "-12". The 41 places cover
// the 39 digits of the largest magnitude.
std::string int128_text(int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that the minimum value does not overflow.
    uint128 magnitude = negative ? uint128(0) - static_cast<uint128>(value) : static_cast<uint128>(value);
    std::array<char, 41> digits{};
    std::size_t at = digits.size();
    while (magnitude != 0) {
        digits[--at] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    }
    std::string text = negative ? "-" : "";
    text.append(digits.data() + at, digits.size() - at);
    return text;
}

// Plain positional notation with the fewest significant digits that read back
// to the same double, never an exponent; a whole number has no fraction
// (1e39 is a 1 and 39 zeros).
std::string positional_text(double value) {
    // Zero is handled first so that its sign survives as "-0". Worked example: 1.5e-3 prints as
    // "1.5e-03", giving digits "15", exponent -3 and point -2, so the last branch writes "0.0015".
    // Likewise, 123.45 gives digits "12345" and point 3, so the middle branch writes "123.45".
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    int exponent = 0;
    // from_chars does not take a leading '+', so it is skipped here; a '-' is parsed as part of
    // the exponent.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    const int point = exponent + 1;  // the value is 0.digits times 10^point
    const int n = static_cast<int>(digits.size());
    if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else if (point > 0) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    }
    return out;
}

// Gives the JSON writer's text for a double; FloatPrecision's debug field uses it.
std::string double_debug(double value) {
    std::string out;
    json::write_double(value, out);
    return out;
}

// Every variant_to_ function calls this when the JSON kind cannot become the target. The error
// keeps the value itself for its message.
std::unexpected<ConversionError> incompatible(std::string_view type_name, const json::Value& value) {
    return std::unexpected(ConversionError(ConversionError::IncompatibleVariantTypes{type_name, value}));
}

}  // namespace

// ---- errors -------------------------------------------------------------------

std::string TryFromIntError::message() const { return "out of range integral type conversion attempted"; }

std::string TryFromIntError::debug() const { return "TryFromIntError(())"; }

// IntPrecision prints its value through int128_text and FloatPrecision through positional_text, so
// large values show every digit rather than an exponent.
std::string ConversionError::message() const {
    return std::visit(
        Overloaded{
            [](const Int& e) { return fmt::format("invalid integer: {} - target type: {}", e.repr, e.target); },
            [](const HexInt& e) { return fmt::format("invalid hex integer: {} - target type: {}", e.repr, e.target); },
            [](const HexDecode&) { return std::string("invalid hex representation"); },
            [](const IntPrecision& e) {
                return fmt::format("integer out of range: cannot fit {} in a `{}`", int128_text(e.value), e.target_type);
            },
            [](const Float& e) { return fmt::format("invalid float: {}", e.repr); },
            [](const FloatPrecision& e) {
                return fmt::format("float out of range, cannot convert to f32: {}", positional_text(e.value));
            },
            [](const IncompatibleVariantTypes& e) {
                return fmt::format("cannot convert given variant {} to type \"{}\"", json::to_string(e.value),
                                   e.type_name);
            },
            [](const NotImplemented& e) { return e.message; },
        },
        kind_);
}

// HexInt, FloatPrecision, IncompatibleVariantTypes and NotImplemented carry no source and fall
// through to the generic lambda.
const Error* ConversionError::source() const noexcept {
    return std::visit(Overloaded{
                          [](const Int& e) -> const Error* { return &e.source; },
                          [](const HexDecode& e) -> const Error* { return &e.source; },
                          [](const IntPrecision& e) -> const Error* { return &e.source; },
                          [](const Float& e) -> const Error* { return &e.source; },
                          [](const auto&) -> const Error* { return nullptr; },
                      },
                      kind_);
}

std::string ConversionError::debug() const {
    return std::visit(
        Overloaded{
            [](const Int& e) {
                return debug_record("Int", {{"repr", debug_quote(e.repr)},
                                            {"target", debug_quote(e.target)},
                                            {"source", e.source.debug()}});
            },
            [](const HexInt& e) {
                return debug_record("HexInt", {{"repr", debug_quote(e.repr)}, {"target", debug_quote(e.target)}});
            },
            [](const HexDecode& e) {
                return debug_record("HexDecode", {{"repr", debug_quote(e.repr)}, {"source", e.source.debug()}});
            },
            [](const IntPrecision& e) {
                return debug_record("IntPrecision", {{"value", int128_text(e.value)},
                                                     {"target_type", debug_quote(e.target_type)},
                                                     {"source", e.source.debug()}});
            },
            [](const Float& e) {
                return debug_record("Float", {{"repr", debug_quote(e.repr)}, {"source", e.source.debug()}});
            },
            [](const FloatPrecision& e) { return debug_record("FloatPrecision", {{"value", double_debug(e.value)}}); },
            [](const IncompatibleVariantTypes& e) {
                return debug_record("IncompatibleVariantTypes",
                                    {{"typename", debug_quote(e.type_name)}, {"value", json::debug(e.value)}});
            },
            [](const NotImplemented& e) {
                return debug_record("NotImplemented", {{"message", debug_quote(e.message)}});
            },
        },
        kind_);
}

namespace convert {

template <class T>
    requires IntTarget<T> || FloatTarget<T>
std::string_view type_name() noexcept {
    // The default branch covers the 16-byte targets, int128 and uint128. These names are the ones
    // that error messages show.
    if constexpr (std::is_same_v<T, float>) {
        return "f32";
    } else if constexpr (std::is_same_v<T, double>) {
        return "f64";
    } else {
        constexpr bool is_signed = SignedTarget<T>;
        switch (sizeof(T)) {
            case 1: return is_signed ? "i8" : "u8";
            case 2: return is_signed ? "i16" : "u16";
            case 4: return is_signed ? "i32" : "u32";
            case 8: return is_signed ? "i64" : "u64";
            default: return is_signed ? "i128" : "u128";
        }
    }
}

namespace {

// The value if it lies within T's range, otherwise IntPrecision.
template <IntTarget T>
std::expected<T, ConversionError> narrow(int128 value) {
    // The 128-bit types skip the check, because every value handed to narrow already fits them:
    // int128 trivially, and uint128 only receives values from as_u64. For example,
    // narrow<std::uint8_t>(300) fails with IntPrecision{300, "u8"}.
    if constexpr (!std::is_same_v<T, int128> && !std::is_same_v<T, uint128>) {
        if (value < static_cast<int128>(std::numeric_limits<T>::min()) ||
            value > static_cast<int128>(std::numeric_limits<T>::max())) {
            return std::unexpected(ConversionError(ConversionError::IntPrecision{value, type_name<T>(), {}}));
        }
    }
    return static_cast<T>(value);
}

// The unsigned type of T's width.
template <class T>
struct UnsignedOfImpl {
    using type = std::make_unsigned_t<T>;
};
template <>
struct UnsignedOfImpl<int128> {
    using type = uint128;
};
// int128 gets uint128 through the specialization. NegativeHex parses into this type so that its
// digits can fill every bit of T.
template <class T>
using UnsignedOf = typename UnsignedOfImpl<T>::type;

// Only a lowercase "0x" counts as a hex prefix; "0X1f" is left to the decimal parser.
bool is_hex_text(std::string_view text) noexcept { return text.size() >= 2 && text.substr(0, 2) == "0x"; }

}  // namespace

template <IntTarget T>
std::expected<T, ConversionError> str_to_int(std::string_view text) {
    // On failure, the error keeps the text and the target's name, with the parser's own error as
    // its source.
    auto parsed = parse_int<T>(text, 10);
    if (!parsed) return std::unexpected(ConversionError(ConversionError::Int{std::string(text), type_name<T>(), parsed.error()}));
    return *parsed;
}

template <SignedTarget T>
std::expected<T, ConversionError> NegativeHex<T>::from_hex_str(std::string_view digits) {
    // "+" is allowed once, "-" never: the unsigned reading refuses it.
    auto bits = parse_int<UnsignedOf<T>>(digits, 16);
    if (!bits) return std::unexpected(ConversionError(ConversionError::HexInt{std::string(digits), type_name<T>()}));
    return static_cast<T>(*bits);  // two's complement: the same bits
}

template <SignedTarget T>
std::expected<T, ConversionError> variant_to_int(const json::Value& value) {
    // JSON integers come through as_i64 and are range-checked by narrow. A "0x" string has its
    // prefix dropped before the hex read, so HexInt errors here show the digits without it.
    if (const auto n = value.as_i64()) return narrow<T>(*n);
    if (const std::string* text = value.as_string()) {
        if (is_hex_text(*text)) return NegativeHex<T>::from_hex_str(std::string_view(*text).substr(2));
        return str_to_int<T>(*text);
    }
    // Floats (also whole ones), integers of 2^63 and more, and every other kind.
    return incompatible(type_name<T>(), value);
}

template <UnsignedTarget T>
std::expected<T, ConversionError> variant_to_uint(const json::Value& value) {
    // Unsigned JSON integers widen to int128 for narrow. Hex text is parsed straight into T, and
    // its HexInt error keeps the whole text, prefix included.
    if (const auto n = value.as_u64()) return narrow<T>(static_cast<int128>(*n));
    if (const std::string* text = value.as_string()) {
        if (is_hex_text(*text)) {
            auto parsed = parse_int<T>(std::string_view(*text).substr(2), 16);
            if (!parsed) return std::unexpected(ConversionError(ConversionError::HexInt{*text, type_name<T>()}));
            return *parsed;
        }
        return str_to_int<T>(*text);
    }
    // Negative integers, floats and every other kind.
    return incompatible(type_name<T>(), value);
}

template <FloatTarget T>
std::expected<T, ConversionError> variant_to_float(const json::Value& value) {
    // A double target takes the number unchanged. For a float target, 1e39 fails as
    // FloatPrecision; 3.4028235e38 lies between the largest float and the bound, so it becomes the
    // largest float; and 1.5 converts exactly.
    if (const auto n = value.as_f64()) {
        if constexpr (std::is_same_v<T, double>) {
            return *n;
        } else {
            // Doubles from this magnitude up round to infinity as floats.
            constexpr double kInfiniteFrom = 3.4028235677973366e38;  // 2^128 - 2^103
            const double magnitude = std::fabs(*n);
            if (magnitude >= kInfiniteFrom) {
                return std::unexpected(ConversionError(ConversionError::FloatPrecision{*n}));
            }
            // Between the largest float and that bound the value rounds down to the largest float.
            if (magnitude > std::numeric_limits<float>::max()) {
                return *n < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
            }
            return static_cast<float>(*n);
        }
    }
    if (const std::string* text = value.as_string()) {
        // Text is parsed by parse_float for T, and a parse failure is kept as the Float error's
        // source.
        auto parsed = parse_float<T>(*text);
        if (!parsed) return std::unexpected(ConversionError(ConversionError::Float{*text, parsed.error()}));
        return *parsed;
    }
    return incompatible(type_name<T>(), value);
}

std::expected<std::string_view, ConversionError> variant_to_str(const json::Value& value) {
    // The view points into value's string, so it is valid only while value lives.
    if (const std::string* text = value.as_string()) return std::string_view(*text);
    return incompatible("&str", value);
}

std::expected<const json::Object*, ConversionError> variant_to_object(const json::Value& value) {
    if (const json::Object* object = value.as_object()) return object;
    return incompatible("object", value);
}

// The template definitions stay in this file, and these macros instantiate them for each integer
// width so that callers elsewhere can link to them. Every width gets type_name and str_to_int;
// signed widths also get NegativeHex and variant_to_int, and unsigned widths get variant_to_uint.
// A new target type needs its own line here.
#define YELV_CONVERT_INT(T)                                                            \
    template std::string_view type_name<T>() noexcept;                                 \
    template std::expected<T, ConversionError> str_to_int<T>(std::string_view);
#define YELV_CONVERT_SIGNED(T)                                                         \
    YELV_CONVERT_INT(T)                                                                \
    template struct NegativeHex<T>;                                                    \
    template std::expected<T, ConversionError> variant_to_int<T>(const json::Value&);
#define YELV_CONVERT_UNSIGNED(T)                                                       \
    YELV_CONVERT_INT(T)                                                                \
    template std::expected<T, ConversionError> variant_to_uint<T>(const json::Value&);

YELV_CONVERT_SIGNED(std::int8_t)
YELV_CONVERT_SIGNED(std::int16_t)
YELV_CONVERT_SIGNED(std::int32_t)
YELV_CONVERT_SIGNED(std::int64_t)
YELV_CONVERT_SIGNED(int128)
YELV_CONVERT_UNSIGNED(std::uint8_t)
YELV_CONVERT_UNSIGNED(std::uint16_t)
YELV_CONVERT_UNSIGNED(std::uint32_t)
YELV_CONVERT_UNSIGNED(std::uint64_t)
YELV_CONVERT_UNSIGNED(uint128)

template std::string_view type_name<float>() noexcept;
template std::string_view type_name<double>() noexcept;
template std::expected<float, ConversionError> variant_to_float<float>(const json::Value&);
template std::expected<double, ConversionError> variant_to_float<double>(const json::Value&);

#undef YELV_CONVERT_INT
#undef YELV_CONVERT_SIGNED
#undef YELV_CONVERT_UNSIGNED

}  // namespace convert

}  // namespace yelv
