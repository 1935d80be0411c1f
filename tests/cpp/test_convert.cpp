/*
 * Tests the conversions that turn JSON values into integers, floats, string views and object
 * views, checking both the values produced and the exact text of each failure. The helper json
 * parses literal text into a Value, and chain flattens a result into "ok" or its full message
 * chain, so most cases are one string comparison. Integers come either from JSON numbers, which
 * are checked first by kind and then by range, or from texts, which read "0x" hexadecimal as a bit
 * pattern and everything else as decimal. Floats from numbers must fit the target, while float
 * texts saturate to infinity or zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "convert.hpp"
#include "json/reader.hpp"
#include "parse.hpp"

using yelv::ConversionError;
using yelv::int128;
using yelv::uint128;
using yelv::json::Array;
using yelv::json::Value;
namespace convert = yelv::convert;

namespace {

// A parse failure is recorded against the text, and a default Value is returned so the test goes
// on and fails on its later expectations instead of stopping here.
Value json(std::string_view text) {
    auto value = yelv::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Value();
}

// The full message chain of a failed conversion, or "ok".
template <class R>
std::string chain(const R& result) {
    // The expected strings show the chain as the outer message followed by each source's message,
    // joined by ": ".
    return result ? std::string("ok") : yelv::full_error_message(result.error());
}

}  // namespace

// A whole JSON number that has the right kind but does not fit gives a two-part "integer out of
// range" chain; one of the wrong kind gives a single "cannot convert given variant" message.
TEST(Convert, IntegerNumbersByKindAndRange) {
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(json("127")), 127);
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(json("-128")), -128);
    EXPECT_EQ(chain(convert::variant_to_int<std::int8_t>(json("300"))),
              "integer out of range: cannot fit 300 in a `i8`: out of range integral type conversion attempted");
    EXPECT_EQ(chain(convert::variant_to_int<std::int8_t>(json("-129"))),
              "integer out of range: cannot fit -129 in a `i8`: out of range integral type conversion attempted");
    EXPECT_EQ(chain(convert::variant_to_int<std::int32_t>(json("-2147483649"))),
              "integer out of range: cannot fit -2147483649 in a `i32`: out of range integral type conversion attempted");
    // The exact lower edge of i64 converts; one below it would be out of range.
    EXPECT_EQ(convert::variant_to_int<std::int64_t>(json("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(convert::variant_to_int<int128>(json("9223372036854775807")), int128(INT64_MAX));

    // A negative number is never out of range for an unsigned type: it has the wrong kind.
    auto negative = convert::variant_to_uint<std::uint8_t>(json("-1"));
    ASSERT_FALSE(negative);
    // The failure is a kind error, not a range error.
    EXPECT_TRUE(negative.error().is<ConversionError::IncompatibleVariantTypes>());
    EXPECT_EQ(chain(negative), "cannot convert given variant -1 to type \"u8\"");

    // 18446744073709551615 is 2^64 - 1: it fits u64 and u128 but is out of range for u32.
    const Value max = json("18446744073709551615");
    EXPECT_EQ(convert::variant_to_uint<std::uint64_t>(max), UINT64_MAX);
    EXPECT_EQ(convert::variant_to_uint<uint128>(max), uint128(UINT64_MAX));
    EXPECT_EQ(chain(convert::variant_to_uint<std::uint32_t>(max)),
              "integer out of range: cannot fit 18446744073709551615 in a `u32`: out of range integral type conversion "
              "attempted");
    // For a signed target the same number is a kind error, not a range error.
    EXPECT_EQ(chain(convert::variant_to_int<std::int64_t>(max)),
              "cannot convert given variant 18446744073709551615 to type \"i64\"");
    // 9223372036854775808 is 2^63, one above INT64_MAX; although i128 could hold it, it is refused
    // as the wrong kind, so signed targets do not take this number at any width.
    EXPECT_EQ(chain(convert::variant_to_int<int128>(json("9223372036854775808"))),
              "cannot convert given variant 9223372036854775808 to type \"i128\"");
    EXPECT_EQ(convert::variant_to_uint<std::uint16_t>(json("65535")), 65535);
    EXPECT_EQ(chain(convert::variant_to_uint<std::uint16_t>(json("65536"))),
              "integer out of range: cannot fit 65536 in a `u16`: out of range integral type conversion attempted");

    // Floats are refused by every integer type, also whole ones.
    for (const char* text : {"5.0", "1e3", "-0"}) {
        const Value value = json(text);
        EXPECT_TRUE(convert::variant_to_int<std::int32_t>(value).error().is<ConversionError::IncompatibleVariantTypes>());
        EXPECT_TRUE(convert::variant_to_uint<std::uint64_t>(value).error().is<ConversionError::IncompatibleVariantTypes>());
    }
    // The message prints the value as a float, so 1e3 appears as 1000.0.
    EXPECT_EQ(chain(convert::variant_to_int<std::int32_t>(json("1e3"))), "cannot convert given variant 1000.0 to type \"i32\"");
    EXPECT_EQ(chain(convert::variant_to_uint<std::uint8_t>(json("true"))), "cannot convert given variant true to type \"u8\"");
    EXPECT_EQ(chain(convert::variant_to_int<std::int16_t>(json("null"))), "cannot convert given variant null to type \"i16\"");
    // Objects are echoed in compact JSON form inside the message.
    EXPECT_EQ(chain(convert::variant_to_uint<uint128>(json(R"({"a":[1]})"))),
              "cannot convert given variant {\"a\":[1]} to type \"u128\"");
}

// Hex texts are read as the bit pattern of the target width, so "0xff" is 255 as u8 but 11111111 =
// -1 as i8, while i32 gives 255 because its sign bit is bit 31.
TEST(Convert, IntegerTexts) {
    EXPECT_EQ(convert::variant_to_uint<std::uint8_t>(Value("0xff")), 255);
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(Value("0xff")), -1);
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(Value("0x80")), -128);
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(Value("0x7f")), 127);
    EXPECT_EQ(convert::variant_to_int<std::int16_t>(Value("0xffff")), -1);
    EXPECT_EQ(convert::variant_to_int<std::int32_t>(Value("0xff")), 255);
    // A "+" is accepted after the "0x" prefix, and leading zeros beyond the target width do not
    // count against it.
    EXPECT_EQ(convert::variant_to_uint<std::uint8_t>(Value("0x+ff")), 255);
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(Value("0x+ff")), -1);
    EXPECT_EQ(convert::variant_to_uint<std::uint8_t>(Value("0x0000ff")), 255);
    EXPECT_EQ(convert::variant_to_uint<std::uint64_t>(Value("0xFFFFFFFFFFFFFFFF")), UINT64_MAX);
    // 32 hex f's fill all 128 bits, so the signed value is -1.
    EXPECT_EQ(convert::variant_to_int<int128>(Value("0xffffffffffffffffffffffffffffffff")), int128(-1));
    EXPECT_EQ(convert::variant_to_uint<uint128>(Value("340282366920938463463374607431768211455")), ~uint128(0));
    // The i128 minimum in decimal, built as -(2^127 - 1) - 1.
    EXPECT_EQ(convert::variant_to_int<int128>(Value("-170141183460469231731687303715884105728")),
              -int128(~uint128(0) >> 1) - 1);
    EXPECT_EQ(convert::variant_to_int<std::int32_t>(Value("+12")), 12);
    EXPECT_EQ(convert::variant_to_int<std::int32_t>(Value("-0")), 0);
    // Non-hex texts are decimal, so a leading 0 does not mean octal.
    EXPECT_EQ(convert::variant_to_int<std::int32_t>(Value("007")), 7);

    // Signed hex errors show the digits after "0x" (for "0x100", the repr is "100"), while
    // unsigned ones show the whole text. "0XFF" and "+0x10" are not taken as hex and fail as
    // decimal. "-0" is an i8 zero but an invalid digit for u8, and "-129" is also an invalid digit
    // for u8 rather than too small.
    const struct {
        Value value;
        std::string u8;
        std::string i8;
    } failures[] = {
        {Value("0x100"), "invalid hex integer: 0x100 - target type: u8", "invalid hex integer: 100 - target type: i8"},
        {Value("0x"), "invalid hex integer: 0x - target type: u8", "invalid hex integer:  - target type: i8"},
        {Value("0x+"), "invalid hex integer: 0x+ - target type: u8", "invalid hex integer: + - target type: i8"},
        {Value("0x-1"), "invalid hex integer: 0x-1 - target type: u8", "invalid hex integer: -1 - target type: i8"},
        {Value("0xfg"), "invalid hex integer: 0xfg - target type: u8", "invalid hex integer: fg - target type: i8"},
        {Value("0XFF"), "invalid integer: 0XFF - target type: u8: invalid digit found in string",
         "invalid integer: 0XFF - target type: i8: invalid digit found in string"},
        {Value("+0x10"), "invalid integer: +0x10 - target type: u8: invalid digit found in string",
         "invalid integer: +0x10 - target type: i8: invalid digit found in string"},
        {Value(""), "invalid integer:  - target type: u8: cannot parse integer from empty string",
         "invalid integer:  - target type: i8: cannot parse integer from empty string"},
        {Value(" 12"), "invalid integer:  12 - target type: u8: invalid digit found in string",
         "invalid integer:  12 - target type: i8: invalid digit found in string"},
        {Value("12 "), "invalid integer: 12  - target type: u8: invalid digit found in string",
         "invalid integer: 12  - target type: i8: invalid digit found in string"},
        {Value("-0"), "invalid integer: -0 - target type: u8: invalid digit found in string", "ok"},
        {Value("256"), "invalid integer: 256 - target type: u8: number too large to fit in target type",
         "invalid integer: 256 - target type: i8: number too large to fit in target type"},
        {Value("-129"), "invalid integer: -129 - target type: u8: invalid digit found in string",
         "invalid integer: -129 - target type: i8: number too small to fit in target type"},
    };
    // Each row is checked against both u8 and i8 so the two parsing paths can be compared.
    for (const auto& f : failures) {
        EXPECT_EQ(chain(convert::variant_to_uint<std::uint8_t>(f.value)), f.u8);
        EXPECT_EQ(chain(convert::variant_to_int<std::int8_t>(f.value)), f.i8);
    }
}

// str_to_int reads only decimal, with an optional leading sign.
TEST(Convert, StrToIntIsDecimalOnly) {
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"128", "invalid integer: 128 - target type: i8: number too large to fit in target type"},
        {"-129", "invalid integer: -129 - target type: i8: number too small to fit in target type"},
        {"12a", "invalid integer: 12a - target type: i8: invalid digit found in string"},
        {"999a", "invalid integer: 999a - target type: i8: number too large to fit in target type"},
        {"0x10", "invalid integer: 0x10 - target type: i8: invalid digit found in string"},
        {"-", "invalid integer: - - target type: i8: invalid digit found in string"},
        {"", "invalid integer:  - target type: i8: cannot parse integer from empty string"},
    };
    // "999a" reports overflow, not a bad digit: reading left to right gives 9, 99 and then 999,
    // which exceeds 127 before 'a' is reached.
    for (const auto& c : cases) EXPECT_EQ(chain(convert::str_to_int<std::int8_t>(c.text)), c.message) << c.text;
    EXPECT_EQ(convert::str_to_int<std::int8_t>("-128"), -128);
    // A leading "+" is accepted; 4294967295 is UINT32_MAX.
    EXPECT_EQ(convert::str_to_int<std::uint32_t>("+4294967295"), 4294967295u);
    EXPECT_EQ(chain(convert::str_to_int<std::uint16_t>("-1")),
              "invalid integer: -1 - target type: u16: invalid digit found in string");
    // This number is 2^128, one above the u128 maximum.
    EXPECT_EQ(chain(convert::str_to_int<uint128>("340282366920938463463374607431768211456")),
              "invalid integer: 340282366920938463463374607431768211456 - target type: u128: number too large to fit in "
              "target type");

    // type_name gives the short names that appear in every message above.
    EXPECT_EQ(convert::type_name<std::int64_t>(), "i64");
    EXPECT_EQ(convert::type_name<uint128>(), "u128");
    EXPECT_EQ(convert::type_name<float>(), "f32");
}

// from_hex_str takes digits without a prefix and keeps the bits, so "80" for i8 is 10000000 =
// -128.
TEST(Convert, NegativeHexKeepsTheBits) {
    EXPECT_EQ(convert::NegativeHex<std::int8_t>::from_hex_str("7f"), 127);
    EXPECT_EQ(convert::NegativeHex<std::int8_t>::from_hex_str("80"), -128);
    EXPECT_EQ(convert::NegativeHex<std::int8_t>::from_hex_str("ff"), -1);
    EXPECT_EQ(convert::NegativeHex<std::int16_t>::from_hex_str("ffff"), -1);
    EXPECT_EQ(convert::NegativeHex<std::int64_t>::from_hex_str("8000000000000000"), INT64_MIN);
    // Nine hex digits need 33 bits, which is more than i32 holds, so this fails.
    auto failed = convert::NegativeHex<std::int32_t>::from_hex_str("100000000");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "invalid hex integer: 100000000 - target type: i32");
    // A hex error is the last link of its chain.
    EXPECT_EQ(failed.error().source(), nullptr);
}

// A number target takes JSON numbers of any kind and rounds them to the nearest representable
// value.
TEST(Convert, Floats) {
    // 2^64 - 1 has no exact double and rounds to 2^64.
    EXPECT_EQ(convert::variant_to_float<double>(json("18446744073709551615")), 18446744073709551616.0);
    EXPECT_EQ(convert::variant_to_float<double>(json("-5")), -5.0);
    EXPECT_EQ(convert::variant_to_float<double>(json("0.1")), 0.1);
    EXPECT_EQ(convert::variant_to_float<float>(json("0.1")), 0.1f);
    EXPECT_EQ(convert::variant_to_float<float>(json("3.4e38")), 3.4e38f);
    // 9007199254740993 is 2^53 + 1, which float rounds to 2^53.
    EXPECT_EQ(convert::variant_to_float<float>(json("9007199254740993")), 9007199254740992.0f);

    // From 2^128 - 2^103 up a double rounds to an infinite float: an error for a number.
    EXPECT_EQ(chain(convert::variant_to_float<float>(json("1e39"))),
              "float out of range, cannot convert to f32: 1000000000000000000000000000000000000000");
    // Exactly at the negative halfway point between -FLT_MAX and -2^128, a tie rounds to
    // -infinity, so this is rejected.
    EXPECT_EQ(chain(convert::variant_to_float<float>(json("-3.4028235677973366e38"))),
              "float out of range, cannot convert to f32: -340282356779733660000000000000000000000");
    // One double step below the halfway point rounds down to FLT_MAX instead of overflowing.
    const double below = std::nextafter(3.4028235677973366e38, 0.0);
    EXPECT_EQ(convert::variant_to_float<float>(Value(below)), std::numeric_limits<float>::max());
    EXPECT_EQ(convert::variant_to_float<float>(Value(-below)), -std::numeric_limits<float>::max());
    // The same 1e39 is in range for a double.
    EXPECT_EQ(convert::variant_to_float<double>(json("1e39")), 1e39);

    // Text: a magnitude too large is an infinity, too small is zero, without an error.
    EXPECT_TRUE(std::isinf(*convert::variant_to_float<float>(Value("1e39"))));
    EXPECT_EQ(convert::variant_to_float<double>(Value("1e39")), 1e39);
    EXPECT_TRUE(std::isinf(*convert::variant_to_float<double>(Value("-1e400"))));
    EXPECT_EQ(convert::variant_to_float<double>(Value("1e-400")), 0.0);
    // Infinity and NaN spellings are accepted in any letter case and with an optional sign.
    for (const char* text : {"inf", "-Infinity", "NaN", "+iNf", "nan"}) {
        EXPECT_TRUE(convert::variant_to_float<float>(Value(text))) << text;
        EXPECT_TRUE(convert::variant_to_float<double>(Value(text))) << text;
    }
    EXPECT_LT(*convert::variant_to_float<double>(Value("-Infinity")), 0);
    EXPECT_TRUE(std::isnan(*convert::variant_to_float<double>(Value("NaN"))));
    // Text failures chain "invalid float: <text>" with the parser's own reason.
    EXPECT_EQ(chain(convert::variant_to_float<double>(Value("abc"))), "invalid float: abc: invalid float literal");
    EXPECT_EQ(chain(convert::variant_to_float<float>(Value(""))), "invalid float: : cannot parse float from empty string");
    // Booleans and null are refused as the wrong kind for a float target.
    EXPECT_EQ(chain(convert::variant_to_float<float>(Value(true))), "cannot convert given variant true to type \"f32\"");
    EXPECT_EQ(chain(convert::variant_to_float<double>(json("null"))), "cannot convert given variant null to type \"f64\"");
}

// parse_float accepts a missing integer or fraction part, an exponent sign, leading zeros, and
// exponents of any size; with a zero mantissa or a tiny result it yields 0, and past the double
// range it yields infinity.
TEST(Convert, FloatTextRules) {
    const struct {
        const char* text;
        double value;
    } accepted[] = {
        {"1", 1}, {"1.", 1}, {".5", 0.5}, {"+1.5", 1.5}, {"-1.5", -1.5}, {"1e5", 1e5}, {"1E+5", 1e5},
        {"1e-5", 1e-5}, {"0005.50", 5.5}, {"1.7976931348623157e308", 1.7976931348623157e308}, {"2e308", INFINITY},
        {"0e999999999999999999", 0}, {"0.000000000000000000000000000001e-400", 0}, {"1000000e-1000000", 0},
    };
    for (const auto& c : accepted) {
        auto value = yelv::parse_float<double>(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
    // Each rejected text has the same message: whitespace, hex, digit separators, bare signs or
    // dots, partial words, repeated signs, and fractional exponents are all refused.
    for (const char* text : {".", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1_000", "infinit", "+", "-", "1.2.3", "--1",
                             "nan1", "1e5.0"}) {
        auto value = yelv::parse_float<double>(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().message(), "invalid float literal") << text;
    }
    // 3.4028236e38 lies above the halfway point to 2^128, so a float result is infinity.
    EXPECT_EQ(yelv::parse_float<float>("3.4028236e38"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(yelv::parse_float<float>("1e-50"), 0.0f);
    // Negative underflow gives -0.0, which compares equal to 0.0f, so the sign bit is checked
    // separately.
    EXPECT_EQ(yelv::parse_float<float>("-1e-50"), 0.0f);
    EXPECT_TRUE(std::signbit(*yelv::parse_float<float>("-1e-50")));
}

// A string or object result is a view into the Value's own storage, not a copy.
TEST(Convert, TextsAndObjectsAreViews) {
    const Value text("abc");
    auto view = convert::variant_to_str(text);
    ASSERT_TRUE(view);
    // The same data pointer shows that no copy was made.
    EXPECT_EQ(view->data(), text.as_string()->data());
    EXPECT_EQ(chain(convert::variant_to_str(Value(5))), "cannot convert given variant 5 to type \"&str\"");
    // A text holding a quote is still just a string and converts.
    EXPECT_EQ(chain(convert::variant_to_str(Value("x\"y"))), "ok");

    const Value object = json(R"({"b":1,"a":2})");
    auto members = convert::variant_to_object(object);
    ASSERT_TRUE(members);
    // The members are the Value's own object, and they keep input order: "b" stays first.
    EXPECT_EQ(*members, object.as_object());
    EXPECT_EQ((*members)->begin()->key, "b");
    EXPECT_EQ(chain(convert::variant_to_object(json("[1,2]"))), "cannot convert given variant [1,2] to type \"object\"");
    // Strings appear quoted in kind errors.
    EXPECT_EQ(chain(convert::variant_to_object(Value("s"))), "cannot convert given variant \"s\" to type \"object\"");
}

TEST(Convert, ErrorsOwnTheirDataAndShowTheirStructure) {
    // The Value is destroyed when the lambda returns, so the message below can still print the
    // array only if the error holds its own copy of it.
    ConversionError error = [] {
        const Value temporary = json(R"([1,"two"])");
        return convert::variant_to_str(temporary).error();
    }();
    EXPECT_EQ(error.message(), "cannot convert given variant [1,\"two\"] to type \"&str\"");
    // debug shows the variant name and fields, with the value written in a tagged form.
    EXPECT_EQ(error.debug(), "IncompatibleVariantTypes { typename: \"&str\", value: Array [Number(1), String(\"two\")] }");

    // Each failing path has its own debug shape: a decimal text gives Int with a parse source, a
    // signed hex text gives HexInt with no source, a number out of range gives IntPrecision, and a
    // float text gives Float.
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(Value("x")).error().debug(),
              "Int { repr: \"x\", target: \"i8\", source: ParseIntError { kind: InvalidDigit } }");
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(Value("0x100")).error().debug(),
              "HexInt { repr: \"100\", target: \"i8\" }");
    EXPECT_EQ(convert::variant_to_int<std::int8_t>(json("-300")).error().debug(),
              "IntPrecision { value: -300, target_type: \"i8\", source: TryFromIntError(()) }");
    EXPECT_EQ(convert::variant_to_float<float>(Value("x")).error().debug(),
              "Float { repr: \"x\", source: ParseFloatError { kind: Invalid } }");
    EXPECT_EQ(convert::variant_to_float<float>(json("1e39")).error().debug(), "FloatPrecision { value: 1e39 }");

    // HexDecode is made by the readers of hexadecimal values.
    const ConversionError hex(ConversionError::HexDecode{"zz", yelv::HexError::InvalidHexCharacter{'z', 0}});
    EXPECT_EQ(yelv::full_error_message(hex), "invalid hex representation: Invalid character 'z' at position 0");
    EXPECT_EQ(hex.debug(), "HexDecode { repr: \"zz\", source: InvalidHexCharacter { c: 'z', index: 0 } }");

    // FloatPrecision prints the value in plain decimal without an exponent, so -1.5e-7 becomes
    // -0.00000015.
    const ConversionError tiny(ConversionError::FloatPrecision{-1.5e-7});
    EXPECT_EQ(tiny.message(), "float out of range, cannot convert to f32: -0.00000015");
}
