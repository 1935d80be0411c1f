/*
 * Checks that trim_whitespace strips each listed entry from both ends, even when repeated, while
 * text between them and each entry of the kept list survive, both inside padding and alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "whitespace.hpp"

using yelv::trim_whitespace;

TEST(Whitespace, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
    const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80",
                            "\xe2\x80\x80", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                            "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (const std::string space : spaces) {
        EXPECT_EQ(trim_whitespace(space + "a" + space), "a") << space;
        // Two copies at the front and a space inside the text: only the ends are cut.
        EXPECT_EQ(trim_whitespace(space + space + "\xc3\xa9 b" + space), "\xc3\xa9 b") << space;
        EXPECT_EQ(trim_whitespace(space), "") << space;
    }
}

TEST(Whitespace, KeepsWhatIsNotWhiteSpace) {
    // Control characters without the property, a lone byte of a longer space,
    // neighbours of the spaces' encodings, and a zero-width space.
    const std::string kept[] = {"\x1c", "\x1f", "\x85", "\xa0", "\xc2", "\xc2\x86", "\xe2\x80", "\xe2\x80\x8b",
                                "\xe3\x80\x81", "\xe1\x9a\x81", std::string(1, '\0')};
    for (const std::string& text : kept) {
        // ASCII spaces outside show that trimming stops at the kept text instead of eating it.
        const std::string padded = " " + text + "x" + text + " ";
        EXPECT_EQ(trim_whitespace(padded), text + "x" + text);
        // Alone, a kept entry must come back whole.
        EXPECT_EQ(trim_whitespace(text), text);
    }
}
