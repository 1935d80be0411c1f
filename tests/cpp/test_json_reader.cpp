/*
 * Drives the JSON parser through its error messages, number kinds, string decoding, UTF-8 checks,
 * nesting limit, key order and a large round trip. Each failure is compared as one whole message:
 * a reason followed by the line and column where reading stopped. error_of turns a success into
 * "parsed: " plus the written form, so a single string comparison covers both outcomes. The string
 * tests also run the Reader's read_str, check_str and skip_value over the same texts. Those
 * readers must agree with the parser in text, error and position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"

using yelv::json::Kind;
using yelv::json::parse;
using yelv::json::Value;

namespace {

// Gives the reason and position on failure. A text that wrongly parses comes back as its
// serialized value behind "parsed: ", so the mismatch still shows readably.
std::string error_of(std::string_view text) {
    auto value = parse(text);
    if (value) return "parsed: " + yelv::json::to_string(*value);
    return value.error().message();
}

}  // namespace

TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {".5", "expected value at line 1 column 1"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1.5.3", "trailing characters at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"[1e999999999999999999999]", "number out of range at line 1 column 24"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
        {"{\"a\":\r\n[1,\n\n 2,,]}", "expected value at line 4 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonReader, ErrorKeepsReasonAndPositionApart) {
    auto value = parse("[1,\n  x]");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().reason(), "expected value");
    EXPECT_EQ(value.error().line(), 2u);
    EXPECT_EQ(value.error().column(), 3u);
    // Reason, line and column can also be read one by one: message joins them as "at line L column
    // C", and debug renders the same parts in a different form. source is null for this syntax
    // error.
    EXPECT_EQ(value.error().debug(), "Error(\"expected value\", line: 2, column: 3)");
    EXPECT_EQ(value.error().source(), nullptr);
    // Without a position the message is the reason alone.
    EXPECT_EQ(yelv::json::missing_field("version").message(), "missing field `version`");
}

TEST(JsonReader, NumbersTakeTheirKindAtTheEdges) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::string_view text;
        Value expected;
    } cases[] = {
        {"0", Value(std::uint64_t{0})},
        {"9223372036854775807", Value(std::uint64_t{9223372036854775807u})},
        {"9223372036854775808", Value(std::uint64_t{9223372036854775808u})},
        {"18446744073709551615", Value(u64_max)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-1", Value(std::int64_t{-1})},
        {"-9223372036854775808", Value(i64_min)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"-18446744073709551616", Value(-18446744073709551616.0)},
        {"5.0", Value(5.0)},
        {"1e3", Value(1000.0)},
        {"1E-2", Value(0.01)},
        {"1e-400", Value(0.0)},
        {"123456789012345678901234567890", Value(1.2345678901234568e29)},
        {"0.1", Value(0.1)},
    };
    // The kind is compared as well as the value, so the integer/double split is part of each
    // check. Non-negative integers stay unsigned up to 18446744073709551615 and become a double
    // one past it. Negative integers stay signed down to -9223372036854775808 and become a double
    // one below it. The cases with a fraction or exponent give doubles, and 1e-400 underflows to
    // 0.0 while 1e400 is an error.
    for (const auto& c : cases) {
        auto value = parse(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message();
        EXPECT_EQ(value->kind(), c.expected.kind()) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
    // -0 is the double -0.0, not an integer.
    auto negative_zero = parse("-0");
    ASSERT_TRUE(negative_zero);
    ASSERT_TRUE(negative_zero->is_float());
    EXPECT_TRUE(std::signbit(*negative_zero->as_f64()));
}

TEST(JsonReader, StringsDecodeEscapesAndSurrogatePairs) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
        {R"("a\u0000b")", std::string_view("a\0b", 3)},
        {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    };
    // Escapes decode to UTF-8: a surrogate pair becomes one four-byte character, and an escaped
    // NUL stays inside the string. The expected text for that case is given an explicit length of
    // 3, since a plain literal would end at the NUL. Raw UTF-8 passes through unchanged.
    for (const auto& c : cases) {
        auto value = parse(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message();
        ASSERT_TRUE(value->is_string());
        EXPECT_EQ(*value->as_string(), c.expected) << c.text;
    }
}

TEST(JsonReader, InvalidUtf8IsAnError) {
    const std::string_view cases[] = {
        "\"\xff\"",              // never a UTF-8 byte
        "\"\x80\"",              // continuation without a lead
        "\"\xc3\"",              // cut short
        "\"\xc0\xaf\"",          // overlong
        "\"\xed\xa0\x80\"",      // a surrogate
        "\"\xf4\x90\x80\x80\"",  // above U+10FFFF
    };
    for (const auto text : cases) {
        // Each case ends with its closing quote, and the expected column equals the whole text's
        // length. Bad bytes are therefore reported at the closing quote rather than where they
        // sit. For example, a quote, two bytes and a quote give column 4. Wrapped as a key after
        // "{", the column grows by one.
        const std::string column = std::to_string(text.size());
        EXPECT_EQ(error_of(text), "invalid unicode code point at line 1 column " + column);
        // Also inside keys and inside values that a record reader reads over.
        EXPECT_EQ(error_of("{" + std::string(text) + ":1}"), "invalid unicode code point at line 1 column " +
                                                                  std::to_string(text.size() + 1));
    }
    // Outside strings a non-ASCII byte is no value at all.
    EXPECT_EQ(error_of("\xff"), "expected value at line 1 column 1");
}

TEST(JsonReader, StringsAreCheckedForUtf8WhereverTheirBytesFall) {
    // Strings are scanned in blocks: every short byte sequence, at every offset
    // around a block boundary, before a closing quote, an escape or more text,
    // is accepted exactly when it is UTF-8.
    const unsigned char interesting[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                         0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // Builds every one-, two- and three-byte sequence over the 24 listed bytes: 24 + 576 + 13824 =
    // 14424 sequences.
    std::vector<std::string> sequences;
    for (const unsigned char a : interesting) {
        sequences.emplace_back(1, static_cast<char>(a));
        for (const unsigned char b : interesting) {
            sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
            for (const unsigned char c : interesting) {
                sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
            }
        }
    }
    // Each sequence follows `offset` padding letters and comes before one of three tails, all
    // ahead of the closing quote: nothing, a simple escape, or further text holding non-ASCII
    // bytes.
    for (const std::string tail : {"", "\\n", "x\xc3\xa9yz"}) {
        for (std::size_t offset : {0, 1, 12, 13, 14, 15, 16, 17, 30, 31}) {
            for (const std::string& bytes : sequences) {
                const std::string text = "\"" + std::string(offset, 'a') + bytes + tail + "\"";
                // The expectation comes from validate_utf8 over the sequence alone. The padding
                // and tails are valid and begin with ASCII, so the parse must succeed exactly when
                // the sequence does.
                const bool utf8 = yelv::validate_utf8(bytes).has_value();
                auto value = parse(text);
                ASSERT_EQ(value.has_value(), utf8) << "offset " << offset << ", tail " << tail << ": " << text;
            }
        }
    }
    // Four-byte characters, whole and cut, across a block boundary.
    for (std::size_t offset = 10; offset < 20; ++offset) {
        // Offsets 10 to 19 slide each four-byte sequence across the block boundary. Whole
        // characters must pass. A character cut to three bytes, one with an extra continuation
        // byte, and one beyond the top code point must each fail.
        const std::string pad(offset, 'a');
        EXPECT_TRUE(parse("\"" + pad + "\xf0\x9f\x98\x80\""));
        EXPECT_TRUE(parse("\"" + pad + "\xf4\x8f\xbf\xbf\""));
        EXPECT_FALSE(parse("\"" + pad + "\xf0\x9f\x98\""));
        EXPECT_FALSE(parse("\"" + pad + "\xf0\x9f\x98\x80\x80\""));
        EXPECT_FALSE(parse("\"" + pad + "\xf4\x90\x80\x80\""));
    }
}

namespace {

// What a string reader made of the whole text: the string's text, or the
// first error message.
template <class Read>
std::string string_outcome(std::string_view text, Read read) {
    // Reads one string with the given method. finish must then find the end of the text, so
    // trailing text or an unclosed quote surfaces as the same error the parser gives.
    yelv::json::Reader reader(text);
    auto result = read(reader);
    if (!result) return result.error().message();
    std::string outcome = "read";
    // read_str yields the string, which is appended to "read". check_str and skip_value yield
    // nothing and report just "read".
    if constexpr (!std::is_void_v<typename decltype(result)::value_type>) outcome += ": " + std::string(*result);
    if (auto end = reader.finish(); !end) return end.error().message();
    return outcome;
}

}  // namespace

TEST(JsonReader, EveryStringReaderAgreesWithTheValueParser) {
    // read_str takes short plain strings whole, check_str and skip_value pass
    // simple escapes inside the block scan: the texts, errors and positions are
    // those of the parser, at every offset around a block boundary.
    std::vector<std::string> sequences = {"", "\xf0\x9f\x98\x80", "\xf0\x9f\x98", "\xe4\xb8\xad\xe6\x96\x87"};
    const unsigned char interesting[] = {0x41, 0x22, 0x5C, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4, 0xFF};
    for (const unsigned char a : interesting) {
        sequences.emplace_back(1, static_cast<char>(a));
        for (const unsigned char b : interesting) sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    // Tails after the bytes; the last ones have no closing quote.
    const std::string tails[] = {"\"",       "\\n\"",      "\\\"x\\/\"", "\\u00e9\"", "\\ud800\"", "\\q\"",
                                 "x\xc3\xa9yz\"", "\\t\xc3\"", "\\",          "\\n",         ""};
    for (const std::string& tail : tails) {
        for (std::size_t offset : {0, 1, 13, 14, 15, 16, 17, 31}) {
            for (const std::string& bytes : sequences) {
                const std::string text = "\"" + std::string(offset, 'a') + bytes + tail;
                // The parser's outcome is the reference. On success its serialized form is
                // replaced by the decoded string, the text read_str must give.
                std::string parsed = error_of(text);
                if (parsed.starts_with("parsed: ")) {
                    // substr(0) copies the decoded text into a std::string so it can be
                    // concatenated.
                    parsed = "read: " + parse(text)->as_string()->substr(0);
                }
                // check_str and skip_value give no text, so any success becomes "read", while
                // their errors must match the parser word for word.
                const std::string checked = parsed.starts_with("read: ") ? "read" : parsed;
                ASSERT_EQ(string_outcome(text, [](auto& r) { return r.read_str(); }), parsed) << text;
                ASSERT_EQ(string_outcome(text, [](auto& r) { return r.check_str(); }), checked) << text;
                // Read over, a string differs only in its \\u escapes, which are not decoded.
                if (tail.find("\\u") == std::string::npos) {
                    ASSERT_EQ(string_outcome(text, [](auto& r) { return r.skip_value(); }), checked) << text;
                }
            }
        }
    }
}

TEST(JsonReader, NestingIsLimitedWithoutExhaustingTheStack) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(ok));
    // 127 levels parse, and the 128th opening bracket fails at column 128. A million open brackets
    // fail at the same column, so the limit is checked as each level opens, not after the whole
    // input is read.
    EXPECT_EQ(error_of(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(error_of(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 200; ++i) objects += "{\"a\":";
    // Each {"a": is five characters, so the 128th opening brace is character 127 × 5 + 1 = 636,
    // the reported column.
    EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, ObjectsKeepOrderAndTheLastOfRepeatedKeys) {
    auto value = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(value);
    // The repeated key b keeps its first position but takes the last value, 3. find gives null for
    // an absent key.
    EXPECT_EQ(yelv::json::to_string(*value), R"({"b":3,"a":2})");
    EXPECT_EQ(*value->find("b"), Value(3));
    EXPECT_EQ(value->find("c"), nullptr);
}

TEST(JsonReader, LargeDocumentsRoundTrip) {
    std::string text = "{";
    for (int i = 0; i < 5000; ++i) {
        if (i > 0) text += ',';
        text += "\"key" + std::to_string(i) + "\":[" + std::to_string(i) + ",\"v\",-" + std::to_string(i + 1) + ",0.5]";
    }
    text += "}";
    auto value = parse(text);
    ASSERT_TRUE(value);
    // Written back, the 5000-member object must equal the input byte for byte, so member order,
    // negative integers and 0.5 all survive unchanged.
    EXPECT_EQ(yelv::json::to_string(*value), text);
    ASSERT_NE(value->find("key4999"), nullptr);
    EXPECT_EQ(value->find("key4999")->as_array()->at(0), Value(4999));
}
