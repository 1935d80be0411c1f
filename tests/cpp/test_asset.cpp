/*
 * Tests the asset type's text parser and writer, its error values and its binary codec. Parsing
 * goes through Asset::from_str, which yields an Asset or an error. full_error_message joins that
 * error's chain of causes into one line, and debug() prints it in a nested struct-like form.
 * to_string and text write the canonical form back. The binary cases write with to_bin into Bytes
 * and read with from_bin from a ByteStream, so each case also checks that the two sides agree. The
 * two helpers unwrap with value(), so a bad literal fails the test instead of producing a value.
 */
#include <gtest/gtest.h>

#include <limits>

#include "types/asset.hpp"

using namespace yelv;

namespace {
Symbol symbol(std::string_view text) { return Symbol::new_(text).value(); }
Bytes hex(std::string_view text) { return Bytes::from_hex(text).value(); }
}  // namespace

TEST(Asset, ParsesAndWritesText) {
    // Each case gives an input, the scaled integer it must yield, the expected symbol as
    // "precision,NAME" and the canonical text. The precision is the count of fraction digits, so
    // "1.0000 EOS" has precision 4 and amount 10000.
    const struct {
        const char* text;
        std::int64_t amount;
        const char* symbol;
        const char* canonical;
    } cases[] = {
        {"1.0000 EOS", 10000, "4,EOS", "1.0000 EOS"},
        {"  1.0000   EOS  ", 10000, "4,EOS", "1.0000 EOS"},
        {"\xe2\x80\x83" "1.0000 EOS\xc2\xa0", 10000, "4,EOS", "1.0000 EOS"},
        {"-0.5 EOS", -5, "1,EOS", "-0.5 EOS"},
        {"+1.5 EOS", 15, "1,EOS", "1.5 EOS"},
        {"-1.05 EOS", -105, "2,EOS", "-1.05 EOS"},
        {"-0.00 EOS", 0, "2,EOS", "0.00 EOS"},
        {"12345 ABC", 12345, "0,ABC", "12345 ABC"},
        {"0.000000000000000001 EOS", 1, "18,EOS", "0.000000000000000001 EOS"},
        {"4611686018427387903 EOS", 4611686018427387903, "0,EOS", "4611686018427387903 EOS"},
        {"-4611686018427387903 EOS", -4611686018427387903, "0,EOS", "-4611686018427387903 EOS"},
        {"4.611686018427387903 EOS", 4611686018427387903, "18,EOS", "4.611686018427387903 EOS"},
        {"1 A", 1, "0,A", "1 A"},
    };
    // The sign covers the whole amount, so "-1.05" becomes -(1*100 + 5) = -105. A negative zero
    // and a leading plus are both dropped in the canonical text. Padding around the text is
    // trimmed, including the multibyte sequences in the third case. Both ends of
    // ±4611686018427387903 (2^62-1) are accepted.
    for (const auto& c : cases) {
        auto asset = Asset::from_str(c.text);
        ASSERT_TRUE(asset.has_value()) << c.text << ": " << full_error_message(asset.error());
        EXPECT_EQ(asset->amount, c.amount) << c.text;
        EXPECT_EQ(asset->symbol, symbol(c.symbol)) << c.text;
        EXPECT_EQ(asset->to_string(), c.canonical);
    }
}

// Failures come in the order: missing space, missing decimal, symbol, integer
// part, fraction, overflow, range.
TEST(Asset, ParseFailuresInTheirOrder) {
    // Mixed inputs show the order of checks. "x. eos" reports the missing fraction rather than the
    // symbol, and "x.0000 eos" reports the symbol rather than the amount. Nineteen fraction digits
    // give precision 19, which is over 18. Three hundred digits overflow the precision's own
    // integer type before that limit is ever compared.
    const struct {
        std::string text;
        const char* message;  // the whole chain
    } cases[] = {
        {"1.0000", "asset amount and symbol should be separated with space"},
        {"1.0000\tEOS", "asset amount and symbol should be separated with space"},
        {"", "asset amount and symbol should be separated with space"},
        {"1. EOS", "missing decimal fraction after decimal point"},
        {"x. eos", "missing decimal fraction after decimal point"},
        {"1.0000 eos", "could not parse symbol from asset string: invalid char 'e' in symbol \"eos\""},
        {"x.0000 eos", "could not parse symbol from asset string: invalid char 'e' in symbol \"eos\""},
        {"1.0000 EOSEOSEO", "could not parse symbol from asset string: symbol name longer than 7 characters: \"EOSEOSEO\""},
        {"1.0000 E OS", "could not parse symbol from asset string: invalid char ' ' in symbol \"E OS\""},
        {"1." + std::string(19, '0') + " EOS",
         "could not parse symbol from asset string: given precision 19 should be <= max precision 18"},
        {"1." + std::string(300, '0') + " EOS",
         "could not parse symbol from asset string: could not parse precision for symbol: number too large to fit in "
         "target type"},
        {".5 EOS", "could not parse amount for asset: cannot parse integer from empty string"},
        {"-.5 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1.2.3 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1,0 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"x.y EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1.y EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1.-5 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"1.+5 EOS", "could not parse amount for asset: invalid digit found in string"},
        {"9223372036854775808 EOS", "could not parse amount for asset: number too large to fit in target type"},
        {"-9223372036854775809 EOS", "could not parse amount for asset: number too small to fit in target type"},
        {"9223372036854776.000 EOS", "amount overflow for: 9223372036854776.000"},
        {"9223372036854775.808 EOS", "amount overflow for: 9223372036854775.808"},
        {"-9223372036854775.809 EOS", "amount overflow for: -9223372036854775.809"},
        {"-9223372036854776.000 EOS", "amount overflow for: -9223372036854776.000"},
        {"9223372036854775.807 EOS", "amount out of range, max is 2^62-1"},
        {"-9223372036854775.808 EOS", "amount out of range, max is 2^62-1"},
        {"4611686018427387904 EOS", "amount out of range, max is 2^62-1"},
        {"-4611686018427387904 EOS", "amount out of range, max is 2^62-1"},
        {"4611686018427387.904 EOS", "amount out of range, max is 2^62-1"},
    };
    // Overflow comes from scaling, and range comes after it. "9223372036854775.808" with precision
    // 3 scales to 9223372036854775808, one past the int64 maximum, so it overflows.
    // "9223372036854775.807" scales to 9223372036854775807, which fits an int64 but exceeds
    // 2^62-1. A sign inside the fraction, as in "1.-5", is rejected as a digit error.
    for (const auto& c : cases) {
        auto asset = Asset::from_str(c.text);
        ASSERT_FALSE(asset.has_value()) << c.text;
        EXPECT_EQ(full_error_message(asset.error()), c.message) << c.text;
    }
}

// debug() names the error alternative, followed by any payload it carries.
TEST(Asset, ErrorDebugForms) {
    EXPECT_EQ(Asset::from_str("1.0000").error().debug(), "MissingSpace");
    EXPECT_EQ(Asset::from_str("1. EOS").error().debug(), "MissingDecimal");
    EXPECT_EQ(Asset::from_str(".5 EOS").error().debug(), "ParseAmount { source: ParseIntError { kind: Empty } }");
    EXPECT_EQ(Asset::from_str("9223372036854775.808 EOS").error().debug(),
              "AmountOverflow { amount: \"9223372036854775.808\" }");
    EXPECT_EQ(Asset::from_str("4611686018427387904 EOS").error().debug(), "AmountOutOfRange");
    // The precision error arises inside symbol parsing, and InvalidSymbol wraps it as its source.
    // get_if returns a pointer to the alternative, so the ASSERT on is<> comes first to keep that
    // pointer non-null.
    auto bad_symbol = Asset::from_str("1." + std::string(19, '0') + " EOS");
    ASSERT_TRUE(bad_symbol.error().is<InvalidAsset::InvalidSymbol>());
    EXPECT_TRUE(bad_symbol.error().get_if<InvalidAsset::InvalidSymbol>()->source->is<InvalidSymbol::PrecisionError>());
    EXPECT_EQ(bad_symbol.error().debug(), "InvalidSymbol { source: PrecisionError { given: 19, max: 18 } }");
}

// For each precision from 0 to 18, small amounts, amounts around the symbol's precision() value
// and ±kMaxAmount must survive text out and text in. They must also survive a binary form that is
// always 16 bytes.
TEST(Asset, TextAndBinaryRoundTripForEveryPrecision) {
    for (int p = 0; p <= 18; ++p) {
        const Symbol sym = symbol(std::to_string(p) + ",EOS");
        const std::int64_t amounts[] = {0,        1,         -1,         sym.precision(), -sym.precision(),
                                        sym.precision() - 1, 123456789, Asset::kMaxAmount, -Asset::kMaxAmount};
        for (const std::int64_t amount : amounts) {
            const Asset asset{amount, sym};
            const std::string text = asset.to_string();
            auto parsed = Asset::from_str(text);
            ASSERT_TRUE(parsed.has_value()) << text << ": " << full_error_message(parsed.error());
            EXPECT_EQ(*parsed, asset) << text;

            Bytes out;
            to_bin(asset, out);
            ASSERT_EQ(out.size(), 16u);
            ByteStream in(out.view());
            EXPECT_EQ(from_bin<Asset>(in).value(), asset) << text;
        }
    }
    // Zero keeps all its fraction digits. kMaxAmount at precision 18 leaves a single digit before
    // the point.
    EXPECT_EQ((Asset{0, symbol("2,EOS")}.to_string()), "0.00 EOS");
    EXPECT_EQ((Asset{Asset::kMaxAmount, symbol("18,EOS")}.to_string()), "4.611686018427387903 EOS");
    // The text form stays defined for amounts that parsing would refuse.
    EXPECT_EQ((Asset{std::numeric_limits<std::int64_t>::min(), symbol("4,EOS")}.to_string()),
              "-922337203685477.5808 EOS");
}

TEST(Asset, BinaryReadChecksSymbolThenRange) {
    // These bytes must decode to the same asset that parsing "1.0000 EOS" gives.
    const Bytes good = hex("102700000000000004454f5300000000");
    ByteStream in(good.view());
    EXPECT_EQ(from_bin<Asset>(in).value(), Asset::from_str("1.0000 EOS").value());

    // The fourth entry pairs the amount bytes of the second with the symbol bytes of the first,
    // and it reports the symbol error, so the symbol is checked before the range. The 12-byte
    // input fails on an 8-byte read with only 4 bytes left.
    const struct {
        const char* hex;
        const char* message;
    } failures[] = {
        {"102700000000000013454f5300000000",
         "invalid symbol: invalid u64 representation: 1397703955 cannot be turned into a valid symbol"},
        {"000000000000004004454f5300000000", "invalid asset: amount out of range, max is 2^62-1"},
        {"00000000000000c004454f5300000000", "invalid asset: amount out of range, max is 2^62-1"},
        {"000000000000004013454f5300000000",
         "invalid symbol: invalid u64 representation: 1397703955 cannot be turned into a valid symbol"},
        {"102700000000000004454f53", "stream error: stream ended, tried to read 8 byte(s) but only 4 available"},
        {"", "stream error: stream ended, tried to read 8 byte(s) but only 0 available"},
    };
    for (const auto& f : failures) {
        const Bytes bytes = hex(f.hex);
        ByteStream bad(bytes.view());
        auto asset = from_bin<Asset>(bad);
        ASSERT_FALSE(asset.has_value()) << f.hex;
        EXPECT_EQ(full_error_message(asset.error()), f.message) << f.hex;
    }
    // In debug form, the range error sits wrapped as the source of InvalidAsset.
    const Bytes out_of_range = hex("000000000000004004454f5300000000");
    ByteStream range_in(out_of_range.view());
    EXPECT_EQ(from_bin<Asset>(range_in).error().debug(), "InvalidAsset { source: AmountOutOfRange }");
}

// The extended form is the asset's 16 bytes followed by the name's bytes, 24 in all.
TEST(ExtendedAsset, BinaryForm) {
    const ExtendedAsset value{Asset::from_str("1.0000 EOS").value(), Name::new_("eosio.token").value()};
    Bytes out;
    to_bin(value, out);
    EXPECT_EQ(out.to_hex(), "102700000000000004454f530000000000a6823403ea3055");
    ByteStream in(out.view());
    EXPECT_EQ(from_bin<ExtendedAsset>(in).value(), value);

    // Cutting the buffer to 20 bytes leaves the name read short, which surfaces as a stream error.
    ByteStream cut(std::span(out.data(), 20));
    EXPECT_TRUE(from_bin<ExtendedAsset>(cut).error().is<SerializeError::StreamError>());
}

TEST(Asset, TextOfAmountsBeyondTheParsedRange) {
    // Assets built directly may hold any amount; the text still shows it whole.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ((Asset{lowest, symbol("18,ABCDEFG")}.to_string()), "-9.223372036854775808 ABCDEFG");
    EXPECT_EQ((Asset{lowest, symbol("0,ABCDEFG")}.to_string()), "-9223372036854775808 ABCDEFG");
    // text().view() gives the same form as to_string. The int64 maximum at precision 7 splits as
    // 922337203685.4775807.
    EXPECT_EQ((Asset{std::numeric_limits<std::int64_t>::max(), symbol("7,Z")}.text().view()), "922337203685.4775807 Z");
}
