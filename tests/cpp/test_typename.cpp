/*
 * Checks TypeName's tests for the array, sized-array, optional and binary-extension suffixes on
 * ABI type text. It also checks how fundamental_type and remove_bin_extension strip suffixes,
 * always returning a view into the original string. The tests also cover the display and debug
 * forms.
 */
#include <gtest/gtest.h>

#include "abi/typename.hpp"

using yelv::abi::TypeName;

// The cases fix the rules. Array needs [] as the last two characters. Sized needs one or more
// ASCII digits between brackets; 0 and leading zeros are allowed, and "a[1]b" still counts, with
// fundamental "a". A trailing $ blocks the optional test and keeps the whole text as fundamental,
// yet "int8[4]$" still reads as sized. Stripping depth varies: x[][] loses one [], x[3]? loses
// both suffixes.
TEST(TypeName, SuffixTestsAndOneLevelOfStripping) {
    const struct {
        std::string_view text;
        bool array, sized, optional, extension;
        std::string_view fundamental;
    } cases[] = {
        {"", false, false, false, false, ""},
        {"int8", false, false, false, false, "int8"},
        {"[]", true, false, false, false, ""},
        {"x[]", true, false, false, false, "x"},
        {"x[][]", true, false, false, false, "x[]"},
        {"int8?[]", true, false, false, false, "int8?"},
        {"int8[4]", false, true, false, false, "int8"},
        {"int8[0]", false, true, false, false, "int8"},
        {"int8[007]", false, true, false, false, "int8"},
        {"int8[][4]", false, true, false, false, "int8[]"},
        {"[5]", false, true, false, false, ""},
        {"a[1]b", false, true, false, false, "a"},
        {"x[3]?", false, true, true, false, "x"},
        {"int8[4]$", false, true, false, true, "int8"},
        {"int8?", false, false, true, false, "int8"},
        {"int8[]?", false, false, true, false, "int8[]"},
        {"x[1a]", false, false, false, false, "x[1a]"},
        {"x[-1]", false, false, false, false, "x[-1]"},
        {"x]1[", false, false, false, false, "x]1["},
        {"x[ 1]", false, false, false, false, "x[ 1]"},
        {"x[]]", false, false, false, false, "x[]]"},
        {"x[\xd9\xa1]", false, false, false, false, "x[\xd9\xa1]"},  // a non-ASCII digit
        {"x?$", false, false, false, true, "x?$"},
        {"int8$", false, false, false, true, "int8$"},
    };
    for (const auto& c : cases) {
        const TypeName name(c.text);
        EXPECT_EQ(name.is_array(), c.array) << c.text;
        EXPECT_EQ(name.is_sized_array(), c.sized) << c.text;
        EXPECT_EQ(name.is_optional(), c.optional) << c.text;
        EXPECT_EQ(name.has_bin_extension(), c.extension) << c.text;
        EXPECT_EQ(name.fundamental_type().text(), c.fundamental) << c.text;
        // Every result is a view of a prefix of the same text.
        EXPECT_EQ(name.fundamental_type().text().data(), c.text.data()) << c.text;
    }
}

// Only one trailing $ is removed, so x$$ keeps one, and text without $, including empty text,
// comes back unchanged.
TEST(TypeName, RemovesExactlyOneBinaryExtension) {
    EXPECT_EQ(TypeName("x?$").remove_bin_extension().text(), "x?");
    EXPECT_EQ(TypeName("x$$").remove_bin_extension().text(), "x$");
    EXPECT_EQ(TypeName("x").remove_bin_extension().text(), "x");
    EXPECT_EQ(TypeName("").remove_bin_extension().text(), "");
}

// Formatting prints the raw text, while debug quotes it and escapes inner quotes with a backslash.
TEST(TypeName, DisplayAndDebugForms) {
    EXPECT_EQ(fmt::format("{}", TypeName("int8[]")), "int8[]");
    EXPECT_EQ(TypeName("int8[]").debug(), "\"int8[]\"");
    EXPECT_EQ(TypeName("a\"b").debug(), "\"a\\\"b\"");
}
