/*
 * Checks parsing, JSON conversion and binary forms of the fixed-size Float128 and checksum types.
 * Hex is the only text form. Each type checks odd length, total length and characters in its own
 * order and reports the first failure. The binary form is the raw bytes, so to_bin output equals
 * the hex form, and a read from a too-short stream fails with the wanted and available byte
 * counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/value.hpp"
#include "types/float128.hpp"
#include "types/types.hpp"

using namespace yelv;

// Upper-case digits are accepted and to_hex writes lower case. Bytes keep text order, so byte 1 is
// 0x11 and byte 15 is 0xff.
TEST(Float128, FromHexTakesExactly32Digits) {
    EXPECT_EQ(Float128::from_hex(std::string(32, '0')).value(), Float128());
    const Float128 value = Float128::from_hex("00112233445566778899AABBCCDDEEFF").value();
    EXPECT_EQ(value.bytes()[1], 0x11);
    EXPECT_EQ(value.bytes()[15], 0xff);
    EXPECT_EQ(value.to_hex(), "00112233445566778899aabbccddeeff");

    // Odd length, then length, then characters.
    const struct {
        std::string text;
        const char* message;
    } failures[] = {
        {std::string(31, '0'), "Odd number of digits"},
        {std::string(30, '0'), "Invalid string length"},
        {std::string(30, 'g'), "Invalid string length"},
        {"00000g" + std::string(26, '0'), "Invalid character 'g' at position 5"},
        {"", "Invalid string length"},
    };
    // The 30 'g' case reports the length rather than a character, so characters are checked only
    // once the length is right.
    for (const auto& f : failures) {
        auto parsed = Float128::from_hex(f.text);
        ASSERT_FALSE(parsed.has_value()) << f.text;
        EXPECT_EQ(parsed.error().message(), f.message) << f.text;
    }
}

// from_str rejects every input, including the empty one, with the same not-implemented error.
TEST(Float128, DecimalTextIsNotSupported) {
    for (const char* text : {"1.5", "0", ""}) {
        auto parsed = Float128::from_str(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message(), "not implemented: no native f128 support");
    }
}

// A string goes through from_hex, and its failures are wrapped as HexDecode. Either kind of number
// gives NotImplemented, and booleans and null give IncompatibleVariantTypes naming f128.
TEST(Float128, FromVariantTakesHexTextOnly) {
    const auto from = [](const json::Value& value) { return Float128::from_variant(value); };
    EXPECT_EQ(from(json::Value(std::string(32, '0'))).value(), Float128());
    EXPECT_EQ(from(json::Value("00112233445566778899AABBCCDDEEFF")).value().to_hex(),
              "00112233445566778899aabbccddeeff");

    const struct {
        json::Value value;
        std::string message;  // the whole chain
        std::string_view variant;
    } failures[] = {
        {json::Value(std::string(31, '0')), "invalid hex representation: Odd number of digits", "HexDecode"},
        {json::Value(std::string(30, '0')), "invalid hex representation: Invalid string length", "HexDecode"},
        {json::Value("00000g" + std::string(26, '0')),
         "invalid hex representation: Invalid character 'g' at position 5", "HexDecode"},
        {json::Value(1.5), "not implemented: no native f128 support", "NotImplemented"},
        {json::Value(std::uint64_t{7}), "not implemented: no native f128 support", "NotImplemented"},
        {json::Value(true), R"(cannot convert given variant true to type "f128")", "IncompatibleVariantTypes"},
        {json::Value(), R"(cannot convert given variant null to type "f128")", "IncompatibleVariantTypes"},
    };
    for (const auto& f : failures) {
        auto converted = from(f.value);
        ASSERT_FALSE(converted.has_value()) << f.message;
        EXPECT_EQ(full_error_message(converted.error()), f.message);
        EXPECT_TRUE(converted.error().debug().starts_with(f.variant)) << converted.error().debug();
    }
    // The debug form keeps the rejected text as repr and the cause as OddLength.
    EXPECT_EQ(from(json::Value(std::string(31, '0'))).error().debug(),
              R"(HexDecode { repr: "0000000000000000000000000000000", source: OddLength })");
}

// The 15-byte stream fails with Ended (wanted 16, available 15) rather than yielding a partial
// value.
TEST(Float128, BinaryFormIsTheSixteenBytes) {
    const Float128 value = Float128::from_hex("00112233445566778899aabbccddeeff").value();
    Bytes out;
    to_bin(value, out);
    EXPECT_EQ(out.to_hex(), value.to_hex());
    ByteStream in(out.view());
    EXPECT_EQ(from_bin<Float128>(in).value(), value);

    ByteStream cut(std::span(out.data(), 15));
    auto short_read = from_bin<Float128>(cut);
    ASSERT_FALSE(short_read.has_value());
    EXPECT_EQ(short_read.error().debug(), "StreamError { source: Ended { wanted: 16, available: 15 } }");
}

// Unlike Float128, checksums check characters before length: "zz" and "00x0" report the bad
// character although their length is also wrong. Only text of even length with valid digits
// reaches the length check, as "" does. Positions count characters from zero. The 64 digits are
// the wrong length for Checksum160 and Checksum512.
TEST(Checksum, FromHexChecksOddLengthThenCharactersThenLength) {
    const std::string digits64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    EXPECT_EQ(Checksum256::from_hex(digits64).value().to_hex(), digits64);
    EXPECT_EQ(Checksum160::from_hex(std::string(40, 'A')).value().to_hex(), std::string(40, 'a'));
    EXPECT_EQ(Checksum512::from_hex(std::string(128, '7')).value().bytes()[63], 0x77);

    const struct {
        std::string text;
        const char* message;
    } failures[] = {
        {digits64.substr(0, 62), "Invalid string length"},
        {digits64 + "00", "Invalid string length"},
        {digits64.substr(0, 63), "Odd number of digits"},
        {"abc", "Odd number of digits"},
        {"zz", "Invalid character 'z' at position 0"},
        {"00x0", "Invalid character 'x' at position 2"},
        {digits64.substr(0, 63) + "g", "Invalid character 'g' at position 63"},
        {"", "Invalid string length"},
    };
    for (const auto& f : failures) {
        auto parsed = Checksum256::from_hex(f.text);
        ASSERT_FALSE(parsed.has_value()) << f.text;
        EXPECT_EQ(parsed.error().message(), f.message) << f.text;
    }
    EXPECT_EQ(Checksum160::from_hex(digits64).error().message(), "Invalid string length");
    EXPECT_EQ(Checksum512::from_hex(digits64).error().message(), "Invalid string length");
}

// debug lists all 32 bytes in decimal, which is why 17 and 255 appear followed by 29 zeros.
TEST(Checksum, BinaryAndDebugForms) {
    Checksum256::Data data{};
    data[1] = 17;
    data[2] = 255;
    const Checksum256 sum(data);
    std::string expected = "Checksum256([0, 17, 255";
    for (int i = 3; i < 32; ++i) expected += ", 0";
    EXPECT_EQ(sum.debug(), expected + "])");
    Bytes out;
    to_bin(sum, out);
    EXPECT_EQ(out.to_hex(), sum.to_hex());
    ByteStream in(out.view());
    EXPECT_EQ(from_bin<Checksum256>(in).value(), sum);
    // 19 bytes is one short of the 20 a Checksum160 needs.
    ByteStream cut(std::span(out.data(), 19));
    EXPECT_FALSE(from_bin<Checksum160>(cut).has_value());
}
