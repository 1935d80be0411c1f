/*
 * Checks the JSON writer. It covers write_double's shortest round-trip output and its switch
 * between plain and exponent notation, JSON string escaping, and the compact and pretty layouts.
 * Most cases feed the written text back through parse and require an equal value with the same
 * integer or float kind, so reader and writer have to agree on number kinds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"

using yelv::json::Array;
using yelv::json::Object;
using yelv::json::Value;

namespace {

// Wraps write_double, which appends to a string, so each case compares the whole text.
std::string double_text(double d) {
    std::string out;
    yelv::json::write_double(d, out);
    return out;
}

}  // namespace

TEST(JsonWriter, DoublesAreShortestRoundTrip) {
    // The cases pin the thresholds: plain notation up to 1234567890123456.0 and exponent from 1e16
    // upward, plain down to 0.00001 and exponent from 1e-6 downward. Integral values keep ".0" in
    // plain form, and a float widened from 0.1f shows its full double digits.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {123.456, "123.456"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e21, "1e21"},
        {1.8446744073709552e19, "1.8446744073709552e19"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        {1e-6, "1e-6"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(double_text(c.value), c.text);
        // Non-finite values are written as null, which would not parse back as a float, so only
        // finite cases take the round trip.
        if (std::isfinite(c.value)) {
            auto back = yelv::json::parse(c.text);
            ASSERT_TRUE(back) << c.text;
            // Exact equality shows the shortest text still names the same double. -0.0 == 0.0
            // holds, so the sign of negative zero is checked only by the text comparison.
            EXPECT_EQ(*back->as_f64(), c.value) << c.text;
        }
    }
}

TEST(JsonWriter, NonFiniteDoublesBecomeNull) {
    // NaN and infinities become null already when a Value is constructed, not only when written.
    EXPECT_TRUE(Value(std::numeric_limits<double>::quiet_NaN()).is_null());
    EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonWriter, StringsAreEscapedAsJsonRequires) {
    std::string out;
    yelv::json::write_string("q\" b\\ n\n t\t r\r b\b f\f \x01\x1f\x7f / \xc3\xa9\xf0\x9f\x98\x80", out);
    EXPECT_EQ(out, "\"q\\\" b\\\\ n\\n t\\t r\\r b\\b f\\f \\u0001\\u001f\x7f / \xc3\xa9\xf0\x9f\x98\x80\"");
    out.clear();
    // An explicit length keeps the NUL byte from being taken as the end of a C string.
    yelv::json::write_string(std::string_view("\0", 1), out);
    EXPECT_EQ(out, "\"\\u0000\"");
}

TEST(JsonWriter, CompactAndPrettyForms) {
    Object inner;
    inner.insert_or_assign("x", Value(nullptr));
    inner.insert_or_assign("e", Value(Array{}));
    inner.insert_or_assign("o", Value(Object{}));
    Object object;
    object.insert_or_assign("b", Value(true));
    // Keys go in out of alphabetical order, so the expected output shows that members are written
    // in insertion order.
    object.insert_or_assign("a", Value(Array{Value(1), Value(-2), Value(0.5), Value("s")}));
    object.insert_or_assign("n", Value(std::move(inner)));
    const Value value(std::move(object));

    EXPECT_EQ(yelv::json::to_string(value), R"({"b":true,"a":[1,-2,0.5,"s"],"n":{"x":null,"e":[],"o":{}}})");
    // The pretty form indents two spaces per level and puts each element on its own line. Empty
    // containers stay as [] or {} even here.
    EXPECT_EQ(yelv::json::to_string_pretty(value),
              "{\n"
              "  \"b\": true,\n"
              "  \"a\": [\n"
              "    1,\n"
              "    -2,\n"
              "    0.5,\n"
              "    \"s\"\n"
              "  ],\n"
              "  \"n\": {\n"
              "    \"x\": null,\n"
              "    \"e\": [],\n"
              "    \"o\": {}\n"
              "  }\n"
              "}");
    EXPECT_EQ(yelv::json::to_string_pretty(Value(Array{})), "[]");
    EXPECT_EQ(yelv::json::to_string_pretty(Value(Object{})), "{}");
    EXPECT_EQ(yelv::json::to_string_pretty(Value(7)), "7");

    // Both forms must parse back to an equal value and re-serialize to the same compact text.
    for (const std::string& text : {yelv::json::to_string(value), yelv::json::to_string_pretty(value)}) {
        auto back = yelv::json::parse(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, value);
        EXPECT_EQ(yelv::json::to_string(*back), yelv::json::to_string(value));
    }
}

TEST(JsonWriter, RoundTripsKeepTextAndNumberKinds) {
    // Each text is already in compact form, so parse followed by to_string must reproduce it byte
    // for byte. That covers integers at the u64 and i64 limits, 2^63 just past i64, floats like
    // 1.0 and -0.0 that keep their kind, and non-ASCII text left unescaped.
    const std::string_view texts[] = {
        R"([18446744073709551615,-9223372036854775808,9223372036854775808,1.0,-0.0,1e21,1e-7,0])",
        R"({"\"k\"":"line\nfeed\u0001","é":"😀"})",
        R"([[[]],{"a":{"b":[{}]}}])",
    };
    for (const auto text : texts) {
        auto value = yelv::json::parse(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(yelv::json::to_string(*value), text);
    }
}
