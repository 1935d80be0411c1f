/*
 * Checks Name, a 64-bit value with a text form over the 32-character alphabet spelled out in the
 * rendering test. It covers parsing of canonical text and the rejections that report the
 * normalized form. It also covers the early length check, byte-exact comparison with text, and the
 * little-endian binary form with its short-read error. Two randomized tests with fixed seeds tie
 * parsing to rendering, so any failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "types/name.hpp"

using yelv::Name;

// The empty text parses to 0, and twelve dots followed by '1' give the value 1, so the thirteenth
// character sits in the lowest bits.
TEST(Name, ParsesKnownValues) {
    const struct {
        const char* text;
        std::uint64_t value;
    } cases[] = {
        {"", 0},
        {"eosio", 0x5530ea0000000000},
        {"eosio.token", 0x5530ea033482a600},
        {"active", 0x3232eda800000000},
        {"a", 0x3000000000000000},
        {"zzzzzzzzzzzzj", 0xffffffffffffffff},
        {"............1", 1},
    };
    // Each case must also render back to its text and compare equal to it.
    for (const auto& c : cases) {
        auto name = Name::new_(c.text);
        ASSERT_TRUE(name.has_value()) << c.text;
        EXPECT_EQ(name->value(), c.value) << c.text;
        EXPECT_EQ(name->text().view(), c.text);
        EXPECT_TRUE(*name == std::string_view(c.text));
    }
}

// A rejected text is reported with what its value renders to. Characters outside the alphabet,
// such as capitals or non-ASCII bytes, contribute zero bits, so "Eosio" renders with a leading
// dot. The thirteenth character has only four bits, so a final z comes back as j.
TEST(Name, RejectsNonCanonicalTextWithItsNormalizedForm) {
    const struct {
        const char* given;
        const char* normalized;
    } cases[] = {
        {"zzzzzzzzzzzzz", "zzzzzzzzzzzzj"}, {"a.", "a"},         {".", ""},
        {"EOSIO", ""},                      {"Eosio", ".osio"},  {"abcdefghijklm", "abcdefghijkl2"},
        {"A", ""},                          {"\xc3\xa9", ""},
    };
    for (const auto& c : cases) {
        auto name = Name::new_(c.given);
        ASSERT_FALSE(name.has_value()) << c.given;
        EXPECT_EQ(name.error().message(), fmt::format("Name not properly normalized (given name: \"{}\", normalized: \"{}\")",
                                                      c.given, c.normalized));
    }
}

// A text over 13 characters gets TooLong before any character is examined, even though these are
// all invalid characters.
TEST(Name, LengthIsCheckedFirst) {
    auto name = Name::new_("ABCDEFGHIJKLMN");
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message(), "Name is longer than 13 characters: \"ABCDEFGHIJKLMN\"");
    EXPECT_EQ(name.error().debug(), "TooLong { name: \"ABCDEFGHIJKLMN\" }");
    // Leading and inner dots are canonical; only trailing dots are not.
    EXPECT_TRUE(Name::new_(".a").has_value());
    EXPECT_TRUE(Name::new_("a.b").has_value());
}

TEST(Name, EqualityWithTextIsByteExact) {
    const Name eosio = *Name::new_("eosio");
    EXPECT_TRUE(eosio == std::string_view("eosio"));
    // Comparison is against the rendered text, so a trailing dot or a change of case makes it
    // unequal.
    EXPECT_FALSE(eosio == std::string_view("eosio."));
    EXPECT_FALSE(eosio == std::string_view("EOSIO"));
    EXPECT_TRUE(Name(0) == std::string_view(""));
    EXPECT_EQ(fmt::format("{}", eosio), "eosio");
}

// to_bin writes the value low byte first.
TEST(Name, BinaryFormIsLittleEndianAndAcceptsEveryValue) {
    yelv::Bytes out;
    Name::new_("eosio")->to_bin(out);
    EXPECT_EQ(out.to_hex(), "0000000000ea3055");
    out.push_back(0xAB);
    const std::uint8_t any[] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    yelv::ByteStream in(any);
    // from_bin takes any eight bytes, read low byte first, as the value.
    auto name = Name::from_bin(in);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->value(), 0xf0debc9a78563412);
    EXPECT_FALSE(name->to_string().empty());
    // The stream is now used up, so a second read fails with a stream error naming the 8 bytes
    // wanted.
    auto short_read = Name::from_bin(in);
    ASSERT_FALSE(short_read.has_value());
    EXPECT_EQ(yelv::full_error_message(short_read.error()),
              "stream error: stream ended, tried to read 8 byte(s) but only 0 available");
}

TEST(Name, ParsingAgreesWithRenderingOnRandomTexts) {
    // A text parses exactly when it is the rendering of its value; otherwise the
    // error shows that rendering.
    std::mt19937 random(13);
    // Besides alphabet characters, the pool holds bytes outside it ('0', 'A', '-') and repeats
    // some characters, so both canonical and rejected texts come up.
    const std::string_view pool = ".12345abcdefghijklmnopqrstuvwxyz.jk06A-";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 13, so TooLong never occurs and every failure must be an
        // InvalidNormalization.
        std::string text(std::uniform_int_distribution<std::size_t>(0, 13)(random), ' ');
        for (auto& c : text) c = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
        auto name = Name::new_(text);
        if (name) {
            ASSERT_EQ(name->text().view(), text);
        } else {
            const auto* error = name.error().get_if<yelv::InvalidName::InvalidNormalization>();
            ASSERT_NE(error, nullptr) << text;
            ASSERT_NE(error->normalized, text);
            // The normalized text must itself parse, so rendering always yields canonical text.
            ASSERT_TRUE(Name::new_(error->normalized).has_value()) << text;
        }
    }
}

TEST(Name, RenderingDropsExactlyTheTrailingDots) {
    std::mt19937_64 random(12);
    for (int round = 0; round < 20000; ++round) {
        // Values with runs of zero bits at the bottom, of every length.
        const std::uint64_t value = random() & (~std::uint64_t{0} << (round % 64));
        std::string full;
        std::uint64_t v = value;
        // This builds the reference rendering independently: twelve 5-bit characters from the top
        // bits, then a thirteenth from the low four bits.
        for (int i = 0; i < 12; ++i, v <<= 5) full += ".12345abcdefghijklmnopqrstuvwxyz"[v >> 59];
        full += ".12345abcdefghijklmnopqrstuvwxyz"[value & 0x0f];
        // Trailing dots are dropped. For value 0, find_last_not_of returns npos, and npos + 1
        // wraps to 0, which erases the whole string.
        full.erase(full.find_last_not_of('.') + 1);
        ASSERT_EQ(Name(value).text().view(), full) << value;
    }
    EXPECT_EQ(Name(0).text().view(), "");
}
