/*
 * Tests Symbol and SymbolCode: reading the "precision,CODE" text, the error kind and message for
 * each kind of bad text, checking a raw u64, and the binary form. The u64 holds the precision in
 * its lowest byte and the letters in the bytes above it, first letter lowest. So "4,EOS" is
 * 0x534f4504 and is written to binary as 04 45 4f 53 followed by four zero bytes.
 */
#include <gtest/gtest.h>

#include "types/symbol.hpp"

using namespace yelv;

TEST(Symbol, ParsesPrecisionCommaAndCode) {
    // Outer whitespace, a leading plus and leading zeros in the precision are accepted and left
    // out of the canonical text. 18, stored as 0x12, is the largest precision.
    const struct {
        const char* text;
        std::uint64_t value;
        const char* canonical;
    } cases[] = {
        {"4,EOS", 0x534f4504, "4,EOS"},
        {"  4,EOS  ", 0x534f4504, "4,EOS"},
        {"\t\n4,EOS\r", 0x534f4504, "4,EOS"},
        {"\xc2\xa0" "4,EOS\xe3\x80\x80", 0x534f4504, "4,EOS"},  // no-break and ideographic space
        {"+4,EOS", 0x534f4504, "4,EOS"},
        {"04,EOS", 0x534f4504, "4,EOS"},
        {"0,A", 0x4100, "0,A"},
        {"18,EOS", 0x534f4512, "18,EOS"},
        {"4,ABCDEFG", 0x47464544434241'04, "4,ABCDEFG"},
    };
    for (const auto& c : cases) {
        auto symbol = Symbol::new_(c.text);
        ASSERT_TRUE(symbol.has_value()) << c.text << ": " << symbol.error().message();
        EXPECT_EQ(symbol->value(), c.value) << c.text;
        EXPECT_EQ(symbol->to_string(), c.canonical);
    }
}

TEST(Symbol, ParseFailuresAndTheirMessages) {
    // The whole text is trimmed once, so "4," has empty letters, and "4 ,EOS" puts the space into
    // the precision. The precision is read as an unsigned byte, so 256 overflows and -1 is a bad
    // digit; 255 parses and then fails the limit of 18.
    const struct {
        const char* text;
        const char* message;  // the whole chain
        const char* debug;
    } cases[] = {
        {"", "creating symbol from empty string", "Empty"},
        {"   ", "creating symbol from empty string", "Empty"},
        {"4,", "creating symbol from empty string", "Empty"},
        {"EOS", "missing comma in symbol", "MissingComma"},
        {",EOS", "could not parse precision for symbol: cannot parse integer from empty string",
         "ParsePrecisionError { source: ParseIntError { kind: Empty } }"},
        {"4 ,EOS", "could not parse precision for symbol: invalid digit found in string",
         "ParsePrecisionError { source: ParseIntError { kind: InvalidDigit } }"},
        {"-1,EOS", "could not parse precision for symbol: invalid digit found in string",
         "ParsePrecisionError { source: ParseIntError { kind: InvalidDigit } }"},
        {"256,EOS", "could not parse precision for symbol: number too large to fit in target type",
         "ParsePrecisionError { source: ParseIntError { kind: PosOverflow } }"},
        {"19,EOS", "given precision 19 should be <= max precision 18", "PrecisionError { given: 19, max: 18 }"},
        {"255,EOS", "given precision 255 should be <= max precision 18", "PrecisionError { given: 255, max: 18 }"},
        {"4,ABCDEFGH", "symbol name longer than 7 characters: \"ABCDEFGH\"", "TooLong { name: \"ABCDEFGH\" }"},
        {"4, EOS", "invalid char ' ' in symbol \" EOS\"", "CharError { symbol: \" EOS\", c: ' ' }"},
        {"4,eos", "invalid char 'e' in symbol \"eos\"", "CharError { symbol: \"eos\", c: 'e' }"},
        {"4,EO,S", "invalid char ',' in symbol \"EO,S\"", "CharError { symbol: \"EO,S\", c: ',' }"},
        // A multi-byte character shows its first byte as the code point of that value.
        {"4,E\xc3\xa9", "invalid char '\xc3\x83' in symbol \"E\xc3\xa9\"", "CharError { symbol: \"E\xc3\xa9\", c: '\xc3\x83' }"},
        {"4,A'", "invalid char ''' in symbol \"A'\"", "CharError { symbol: \"A'\", c: '\\'' }"},
    };
    for (const auto& c : cases) {
        auto symbol = Symbol::new_(c.text);
        ASSERT_FALSE(symbol.has_value()) << c.text;
        // full_error_message follows the source chain, which is why precision failures end with
        // the integer parser's own message after a colon.
        EXPECT_EQ(full_error_message(symbol.error()), c.message) << c.text;
        EXPECT_EQ(symbol.error().debug(), c.debug) << c.text;
    }
}

TEST(SymbolCode, ParsesLettersWithoutTrimming) {
    // SymbolCode::new_ takes the letters alone, with no precision and no trimming. Its value is
    // the letters without a precision byte: "EOS" is 0x534f45.
    EXPECT_EQ(SymbolCode::new_("EOS").value().value(), 0x534f45u);
    EXPECT_EQ(SymbolCode::new_("EOS")->to_string(), "EOS");
    EXPECT_TRUE(SymbolCode::new_(" EOS").error().is<InvalidSymbol::CharError>());
    EXPECT_TRUE(SymbolCode::new_("").error().is<InvalidSymbol::Empty>());
    EXPECT_TRUE(SymbolCode::new_("ABCDEFGH").error().is<InvalidSymbol::TooLong>());
}

TEST(SymbolCode, TextOfRawValues) {
    // Bytes are written up to the highest nonzero one, zero bytes below it are kept, and a byte
    // above 0x7f becomes its two-byte UTF-8 form, so 0xe9 gives C3 A9.
    EXPECT_EQ(symbol_code_to_string(0), "");
    EXPECT_EQ(symbol_code_to_string(0x534f45), "EOS");
    EXPECT_EQ(symbol_code_to_string(0x4100), std::string("\0A", 2));
    EXPECT_EQ(symbol_code_to_string(0xe9), "\xc3\xa9");
    EXPECT_EQ(symbol_code_to_string(0xff00000000000041), std::string("A\0\0\0\0\0\0\xc3\xbf", 9));
}

TEST(Symbol, FromU64ValidatesPrecisionAndLetters) {
    // Zero bytes are allowed only above the last letter, so a letter sitting above zeros is
    // refused. A precision of 4 with no letters at all is accepted.
    const struct {
        std::uint64_t value;
        bool valid;
    } cases[] = {
        {0x534f4504, true},
        {0x534f4512, true},
        {4, true},  // no letters at all: accepted, written as "4,"
        {0, true},
        {0x534f4513, false},          // precision 19
        {0x53004504, false},          // a zero byte inside the code
        {0x736f6504, false},          // lowercase
        {0xc100000000000004, false},  // a byte above 0x7f
        {0x4100000000000004, false},  // a seventh letter above six zero bytes
        {0x4746454443424104, true},   // seven letters
    };
    for (const auto& c : cases) {
        auto symbol = Symbol::from_u64(c.value);
        EXPECT_EQ(symbol.has_value(), c.valid) << std::hex << c.value;
        if (symbol) {
            EXPECT_EQ(symbol->value(), c.value);
        }
    }
    EXPECT_EQ(Symbol::from_u64(4)->to_string(), "4,");
    // The message shows the rejected value in decimal: 0x534f4513 is 1397703955.
    EXPECT_EQ(Symbol::from_u64(0x534f4513).error().message(),
              "invalid u64 representation: 1397703955 cannot be turned into a valid symbol");
    EXPECT_EQ(Symbol::from_u64(0x534f4513).error().debug(), "InvalidU64Representation { value: 1397703955 }");
}

TEST(Symbol, PrecisionIsTheAmountMultiplier) {
    // precision() is ten to the power of the decimal count, which decimals() gives: a count of 4
    // gives 10000, and 18 gives 10^18, which still fits in a signed 64-bit value.
    EXPECT_EQ(Symbol::new_("0,EOS")->precision(), 1);
    EXPECT_EQ(Symbol::new_("4,EOS")->precision(), 10000);
    EXPECT_EQ(Symbol::new_("18,EOS")->precision(), 1000000000000000000);
    EXPECT_EQ(Symbol::new_("4,EOS")->decimals(), 4);
    EXPECT_EQ(Symbol::new_("4,EOS")->code(), SymbolCode::new_("EOS").value());
}

// from_bin<Symbol> applies the from_u64 check, so the leading byte 0x13, precision 19, is refused.
// The error is SerializeError::InvalidSymbol, wrapping InvalidU64Representation as its source.
TEST(Symbol, BinaryFormIsCheckedOnRead) {
    Bytes out;
    to_bin(Symbol::new_("4,EOS").value(), out);
    EXPECT_EQ(out.to_hex(), "04454f5300000000");
    ByteStream in(out.view());
    EXPECT_EQ(from_bin<Symbol>(in).value(), Symbol::new_("4,EOS").value());

    const Bytes bad = Bytes::from_hex("13454f5300000000").value();
    ByteStream bad_in(bad.view());
    auto refused = from_bin<Symbol>(bad_in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<SerializeError::InvalidSymbol>());
    EXPECT_EQ(full_error_message(refused.error()),
              "invalid symbol: invalid u64 representation: 1397703955 cannot be turned into a valid symbol");
    EXPECT_EQ(refused.error().debug(), "InvalidSymbol { source: InvalidU64Representation { value: 1397703955 } }");

    // A symbol code is read without any check.
    const Bytes lower = Bytes::from_hex("736f650000000000").value();
    ByteStream lower_in(lower.view());
    EXPECT_EQ(from_bin<SymbolCode>(lower_in).value().to_string(), "soe");
}
