/*
 * Checks the JSON value model. It covers how constructors pick a kind from the C++ type and the
 * sign, and how the typed accessors answer for matching and mismatching kinds. It also covers how
 * Object keeps insertion order while still finding every key at every size, and that object
 * equality ignores member order. The last tests pin the exact text of debug, debug_pretty and
 * describe, so any change to those renderings must be mirrored here.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "int128.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

using yelv::json::Array;
using yelv::json::Kind;
using yelv::json::Object;
using yelv::json::Value;

// A 128-bit integer has no JSON number: no compiler may take it as a 64-bit one,
// whatever std::is_integral says for __int128 there.
static_assert(!std::is_constructible_v<Value, yelv::int128> && !std::is_constructible_v<Value, yelv::uint128>);
// The positive checks keep the negative ones from passing merely because Value could no longer be
// built from integers at all.
static_assert(std::is_constructible_v<Value, long long> && std::is_constructible_v<Value, unsigned char>);

// Non-negative integers land in Unsigned even when they come from a signed type, as the int64_t
// zero shows; only negative ones become Signed.
TEST(JsonValue, IntegersTakeTheirKindBySign) {
    EXPECT_EQ(Value(5).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(std::int64_t{0}).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(-5).kind(), Kind::Signed);
    EXPECT_EQ(Value(5u).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(5.0).kind(), Kind::Float);
    // Numbers of integer and float kind compare unequal even when they hold the same amount.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_EQ(Value(-3).as_i64(), -3);
    EXPECT_EQ(Value(-3).as_u64(), std::nullopt);
    // 2^63 fits in a u64 but is one past the int64 maximum, so as_i64 must refuse it rather than
    // wrap.
    EXPECT_EQ(Value(std::uint64_t{1} << 63).as_i64(), std::nullopt);
    // as_f64 converts integer kinds but gives nullopt for values that are not numbers.
    EXPECT_EQ(Value(3).as_f64(), 3.0);
    EXPECT_EQ(Value("x").as_f64(), std::nullopt);
}

TEST(JsonValue, AccessorsMatchTheKind) {
    const Value text("abc");
    ASSERT_NE(text.as_string(), nullptr);
    EXPECT_EQ(*text.as_string(), "abc");
    EXPECT_EQ(text.as_array(), nullptr);
    EXPECT_EQ(text.as_object(), nullptr);
    // find on a value that is not an object returns null rather than failing.
    EXPECT_EQ(text.find("a"), nullptr);
    EXPECT_EQ(Value(true).as_bool(), true);
    // A default-constructed Value is null, so as_bool has nothing to return.
    EXPECT_EQ(Value().as_bool(), std::nullopt);
    EXPECT_TRUE(Value(nullptr).is_null());
}

TEST(JsonValue, ObjectsKeepInsertionOrderAndFindEveryKey) {
    // Past the size where the index is built, lookups, replacement and copies must still agree.
    for (const int count : {3, 16, 17, 100, 3000}) {
        Object object;
        // Keys go in descending order so insertion order differs from sorted order, and begin must
        // give the first one inserted, k(count-1).
        for (int i = count - 1; i >= 0; --i) object.insert_or_assign("k" + std::to_string(i), Value(i));
        ASSERT_EQ(object.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(object.begin()->key, "k" + std::to_string(count - 1));
        // Replacing an existing key keeps the size. The replaced member stays in its slot, which
        // is the last one because k0 was inserted last.
        object.insert_or_assign("k0", Value("replaced"));
        EXPECT_EQ(object.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(object.members().back().key, "k0");
        EXPECT_EQ(*object.find("k0"), Value("replaced"));
        // The lookups run on a copy, so whatever finds keys in large objects has to survive
        // copying.
        const Object copy = object;
        // The loop starts at 1 because k0 now holds a string, which was checked above.
        for (int i = 1; i < count; ++i) {
            const Value* found = copy.find("k" + std::to_string(i));
            ASSERT_NE(found, nullptr) << count << " " << i;
            EXPECT_EQ(*found, Value(i));
        }
        // k(count) was never inserted, and the empty key is absent too.
        EXPECT_EQ(copy.find("k" + std::to_string(count)), nullptr);
        EXPECT_FALSE(copy.contains(""));
    }
}

TEST(JsonValue, ObjectEqualityIgnoresOrder) {
    Object a;
    a.insert_or_assign("x", Value(1));
    a.insert_or_assign("y", Value(2));
    Object b;
    b.insert_or_assign("y", Value(2));
    b.insert_or_assign("x", Value(1));
    EXPECT_EQ(Value(a), Value(b));
    // Changing one value after the equal comparison shows that equality compares values, not only
    // key sets.
    b.insert_or_assign("x", Value(3));
    EXPECT_NE(Value(a), Value(b));
}

TEST(JsonValue, DebugForms) {
    // The input holds every kind, string escapes and empty containers, so one parse exercises each
    // debug branch.
    auto value = yelv::json::parse(R"({"a":[1,-2,0.5,null,true],"s":"q\"\n","o":{},"e":[]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(yelv::json::debug(*value),
              R"(Object {"a": Array [Number(1), Number(-2), Number(0.5), Null, Bool(true)], "s": String("q\"\n"), )"
              R"("o": Object {}, "e": Array []})");
    EXPECT_EQ(yelv::json::debug_pretty(*value),
              "Object {\n"
              "    \"a\": Array [\n"
              "        Number(1),\n"
              "        Number(-2),\n"
              "        Number(0.5),\n"
              "        Null,\n"
              "        Bool(true),\n"
              "    ],\n"
              "    \"s\": String(\"q\\\"\\n\"),\n"
              "    \"o\": Object {},\n"
              "    \"e\": Array [],\n"
              "}");
    // Large floats keep the writer's exponent form inside Number(...).
    EXPECT_EQ(yelv::json::debug(Value(1e21)), "Number(1e21)");
}

// describe gives the phrase used in messages. Scalars appear in backticks, floats keep a ".0" and
// strings are JSON-quoted with escapes, while containers give only their kind word.
TEST(JsonValue, DescribeNamesTheFoundValue) {
    EXPECT_EQ(yelv::json::describe(Value()), "null");
    EXPECT_EQ(yelv::json::describe(Value(false)), "boolean `false`");
    EXPECT_EQ(yelv::json::describe(Value(5)), "integer `5`");
    EXPECT_EQ(yelv::json::describe(Value(-5)), "integer `-5`");
    EXPECT_EQ(yelv::json::describe(Value(5.0)), "floating point `5.0`");
    EXPECT_EQ(yelv::json::describe(Value("a\"b")), "string \"a\\\"b\"");
    EXPECT_EQ(yelv::json::describe(Value(Array{})), "sequence");
    EXPECT_EQ(yelv::json::describe(Value(Object{})), "map");
}
