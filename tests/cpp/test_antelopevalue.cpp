#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "diag.hpp"
#include "types/antelopevalue.hpp"

using yelv::AntelopeType;
using yelv::AntelopeValue;
using yelv::Bytes;
using yelv::ByteStream;
using yelv::SerializeError;

namespace {

std::vector<std::uint8_t> hex(std::string_view text) { return Bytes::from_hex(text).value().vec(); }

template <class T>
T checksum(std::string_view text) {
    return T::from_hex(text).value();
}

template <class Key>
Key key(yelv::KeyType type, std::string_view data_hex) {
    Key value;
    value.key_type = type;
    EXPECT_TRUE(yelv::decode_hex_exact(data_hex, value.data).has_value());
    return value;
}

yelv::Name name(std::string_view text) { return yelv::Name::new_(text).value(); }
yelv::Asset asset(std::string_view text) { return yelv::Asset::from_str(text).value(); }

std::string repeat(std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

const std::string kPublicHex = "02c0ded2bc1f1305fb0faac5e6c03ee3a1924234985427b6167ca569d13df435cf";
const std::string kSecretHex = "d2653ff7cbb2d8ff129ac27ef5781ce68b2558c41a74af1f2ddca635cbeef07d";
const std::string kSignatureHex = "1f" + repeat("ab", 32) + repeat("cd", 32);
const std::string kChecksum160 = "000102030405060708090a0b0c0d0e0f10111213";
const std::string kChecksum256 = repeat("0123456789abcdef", 4);
const std::string kChecksum512 = repeat("fedcba9876543210", 8);

struct BinaryCase {
    AntelopeType type;
    AntelopeValue value;
    std::string hex;
};

// One value of each of the 32 types, in type order, with its binary form.
std::vector<BinaryCase> binary_cases() {
    using T = AntelopeType;
    return {
        {T::Bool, true, "01"},
        {T::Int8, std::int8_t{-2}, "fe"},
        {T::Int16, std::int16_t{-2}, "feff"},
        {T::Int32, std::int32_t{-2}, "feffffff"},
        {T::Int64, std::int64_t{0x0102030405060708}, "0807060504030201"},
        {T::Int128, yelv::int128{-2}, "fe" + repeat("ff", 15)},
        {T::Uint8, std::uint8_t{255}, "ff"},
        {T::Uint16, std::uint16_t{0x1234}, "3412"},
        {T::Uint32, std::uint32_t{0xdeadbeef}, "efbeadde"},
        {T::Uint64, std::numeric_limits<std::uint64_t>::max(), "ffffffffffffffff"},
        {T::Uint128, yelv::uint128{1}, "01" + repeat("00", 15)},
        {T::VarInt32, yelv::VarInt32{-64}, "7f"},
        {T::VarUint32, yelv::VarUint32(128), "8001"},
        {T::Float32, 1.0f, "0000803f"},
        {T::Float64, -2.5, "00000000000004c0"},
        {T::Float128, yelv::Float128::from_hex("00112233445566778899aabbccddeeff").value(),
         "00112233445566778899aabbccddeeff"},
        {T::Bytes, Bytes(hex("abcd")), "02abcd"},
        {T::String, std::string("h\xc3\xa9"), "0368c3a9"},
        {T::TimePoint, yelv::TimePoint(1704164645678000), "b02b58c0ed0d0600"},
        {T::TimePointSec, yelv::TimePointSec(1704164645), "257d9365"},
        {T::BlockTimestamp, yelv::BlockTimestamp(1), "01000000"},
        {T::Checksum160, checksum<yelv::Checksum160>(kChecksum160), kChecksum160},
        {T::Checksum256, checksum<yelv::Checksum256>(kChecksum256), kChecksum256},
        {T::Checksum512, checksum<yelv::Checksum512>(kChecksum512), kChecksum512},
        {T::PublicKey, key<yelv::PublicKey>(yelv::KeyType::K1, kPublicHex), "00" + kPublicHex},
        {T::PrivateKey, key<yelv::PrivateKey>(yelv::KeyType::R1, kSecretHex), "01" + kSecretHex},
        {T::Signature, key<yelv::Signature>(yelv::KeyType::K1, kSignatureHex), "00" + kSignatureHex},
        {T::Name, name("eosio.token"), "00a6823403ea3055"},
        {T::SymbolCode, yelv::SymbolCode::new_("EOS").value(), "454f530000000000"},
        {T::Symbol, yelv::Symbol::new_("4,EOS").value(), "04454f5300000000"},
        {T::Asset, asset("1.0000 EOS"), "102700000000000004454f5300000000"},
        {T::ExtendedAsset, yelv::ExtendedAsset{asset("1.0000 EOS"), name("eosio.token")},
         "102700000000000004454f530000000000a6823403ea3055"},
    };
}

std::expected<AntelopeValue, SerializeError> read(AntelopeType type, std::string_view text, std::size_t* position = nullptr) {
    const auto data = hex(text);
    ByteStream in(data);
    auto value = AntelopeValue::from_bin(type, in);
    if (position != nullptr) *position = in.position();
    return value;
}

std::string packed(const AntelopeValue& value) {
    Bytes out;
    value.to_bin(out);
    return out.to_hex();
}

struct SpanSink : yelv::diag::Sink {
    std::vector<yelv::diag::SpanRecord> spans;
    void event(const yelv::diag::Event&) override {}
    void span(const yelv::diag::SpanRecord& record) override { spans.push_back(record); }
};

}  // namespace

TEST(AntelopeType, NamesInTypeOrder) {
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"bool", "Bool"},
        {"int8", "Int8"},
        {"int16", "Int16"},
        {"int32", "Int32"},
        {"int64", "Int64"},
        {"int128", "Int128"},
        {"uint8", "Uint8"},
        {"uint16", "Uint16"},
        {"uint32", "Uint32"},
        {"uint64", "Uint64"},
        {"uint128", "Uint128"},
        {"varint32", "VarInt32"},
        {"varuint32", "VarUint32"},
        {"float32", "Float32"},
        {"float64", "Float64"},
        {"float128", "Float128"},
        {"bytes", "Bytes"},
        {"string", "String"},
        {"time_point", "TimePoint"},
        {"time_point_sec", "TimePointSec"},
        {"block_timestamp_type", "BlockTimestamp"},
        {"checksum160", "Checksum160"},
        {"checksum256", "Checksum256"},
        {"checksum512", "Checksum512"},
        {"public_key", "PublicKey"},
        {"private_key", "PrivateKey"},
        {"signature", "Signature"},
        {"name", "Name"},
        {"symbol_code", "SymbolCode"},
        {"symbol", "Symbol"},
        {"asset", "Asset"},
        {"extended_asset", "ExtendedAsset"},
    };
    static_assert(std::size(expected) == yelv::kAntelopeTypeCount);
    for (std::size_t i = 0; i < yelv::kAntelopeTypeCount; ++i) {
        const auto type = static_cast<AntelopeType>(i);
        EXPECT_EQ(yelv::kAntelopeTypeNames[i], expected[i].first);
        EXPECT_EQ(yelv::antelope_type_name(type), expected[i].first);
        EXPECT_EQ(fmt::format("{}", type), expected[i].first);
        EXPECT_EQ(yelv::antelope_type_debug(type), expected[i].second);
        auto parsed = yelv::antelope_type_try_from(expected[i].first);
        ASSERT_TRUE(parsed.has_value()) << expected[i].first;
        EXPECT_EQ(*parsed, type);
    }
}

TEST(AntelopeType, TryFromMatchesOnlyTheExactName) {
    for (const std::string_view text :
         {"block_timestamp", "BlockTimestamp", "Bool", "bool ", " bool", "bool[]", "uint8?", "name$", "", "INT8"}) {
        auto parsed = yelv::antelope_type_try_from(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(yelv::full_error_message(parsed.error()), "Matching variant not found");
    }
}

TEST(AntelopeValue, EveryTypePacksAndReadsBack) {
    const auto cases = binary_cases();
    ASSERT_EQ(cases.size(), yelv::kAntelopeTypeCount);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(yelv::antelope_type_name(c.type));
        EXPECT_EQ(static_cast<std::size_t>(c.type), i);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(packed(c.value), c.hex);

        // to_bin appends after what the buffer holds.
        Bytes out(hex("aa"));
        c.value.to_bin(out);
        EXPECT_EQ(out.to_hex(), "aa" + c.hex);

        const auto data = hex(c.hex + "ee");
        ByteStream in(data);
        auto read_back = AntelopeValue::from_bin(c.type, in);
        ASSERT_TRUE(read_back.has_value()) << read_back.error().debug();
        EXPECT_EQ(*read_back, c.value);
        EXPECT_EQ(in.remaining(), 1u);
    }
}

TEST(AntelopeValue, CopiesOwnTheirBoxes) {
    const AntelopeValue original = checksum<yelv::Checksum256>(kChecksum256);
    AntelopeValue copy = original;
    EXPECT_EQ(copy, original);
    auto& boxed = std::get<yelv::Indirect<yelv::Checksum256>>(copy.variant());
    boxed = yelv::Checksum256{};
    EXPECT_NE(copy, original);
    EXPECT_EQ(packed(original), kChecksum256);
    const auto made = AntelopeValue::make<AntelopeType::VarUint32>(std::uint32_t{7});
    EXPECT_EQ(made.type(), AntelopeType::VarUint32);
}

TEST(AntelopeValue, EmptyStreamReportsTheFirstReadWidth) {
    const auto cases = binary_cases();
    for (const auto& c : cases) {
        std::size_t wanted = c.hex.size() / 2;
        switch (c.type) {
            case AntelopeType::VarInt32:
            case AntelopeType::VarUint32:
            case AntelopeType::Bytes:
            case AntelopeType::String:
            case AntelopeType::PublicKey:
            case AntelopeType::PrivateKey:
            case AntelopeType::Signature: wanted = 1; break;
            case AntelopeType::Asset:
            case AntelopeType::ExtendedAsset: wanted = 8; break;
            default: break;
        }
        auto value = read(c.type, "");
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().debug(), fmt::format("StreamError {{ source: Ended {{ wanted: {}, available: 0 }} }}", wanted))
            << yelv::antelope_type_name(c.type);
    }
}

TEST(AntelopeValue, VarInt32Zigzag) {
    const struct {
        std::int32_t value;
        std::string_view hex;
    } cases[] = {{0, "00"},         {-1, "01"},        {1, "02"},
                 {-64, "7f"},       {64, "8001"},      {2147483647, "feffffff0f"},
                 {std::numeric_limits<std::int32_t>::min(), "ffffffff0f"}};
    for (const auto& c : cases) {
        EXPECT_EQ(packed(yelv::VarInt32{c.value}), c.hex) << c.value;
        auto read_back = read(AntelopeType::VarInt32, c.hex);
        ASSERT_TRUE(read_back.has_value());
        EXPECT_EQ(*read_back, AntelopeValue(yelv::VarInt32{c.value}));
    }
}

TEST(AntelopeValue, VarintsAreRewrittenInShortestForm) {
    const struct {
        AntelopeType type;
        std::string_view input;
        std::string_view canonical;
    } cases[] = {
        {AntelopeType::VarUint32, "7f", "7f"},
        {AntelopeType::VarUint32, "ffffffff0f", "ffffffff0f"},
        {AntelopeType::VarUint32, "8000", "00"},
        {AntelopeType::VarUint32, "ff80808000", "7f"},
        {AntelopeType::VarUint32, "ffffffff7f", "ffffffff0f"},  // bits beyond 32 are dropped
        {AntelopeType::VarInt32, "8100", "01"},
    };
    for (const auto& c : cases) {
        auto value = read(c.type, c.input);
        ASSERT_TRUE(value.has_value()) << c.input;
        EXPECT_EQ(packed(*value), c.canonical) << c.input;
    }
    std::size_t position = 0;
    auto too_long = read(AntelopeType::VarUint32, "ffffffff8f", &position);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().debug(), "StreamError { source: InvalidVarInt }");
    EXPECT_EQ(yelv::full_error_message(too_long.error()), "stream error: varint too long to fit in u32");
}

TEST(AntelopeValue, ReadingChecksTheValues) {
    const struct {
        AntelopeType type;
        std::string_view input;
        std::string_view debug;
        std::size_t position;  // where the stream stands after the failure
    } cases[] = {
        {AntelopeType::Bool, "02", "InvalidBool", 1},
        {AntelopeType::Bool, "ff", "InvalidBool", 1},
        {AntelopeType::PublicKey, "03" "00", "InvalidCryptoData { source: KeyTypeIndex { index: 3 } }", 1},
        {AntelopeType::Signature, "ff", "InvalidCryptoData { source: KeyTypeIndex { index: 255 } }", 1},
        {AntelopeType::PublicKey, "00" "0102", "StreamError { source: Ended { wanted: 33, available: 2 } }", 1},
        {AntelopeType::String, "02c328", "Utf8Error { source: Utf8Error { valid_up_to: 0, error_len: Some(1) } }", 3},
        {AntelopeType::Bytes, "03abcd", "StreamError { source: Ended { wanted: 3, available: 2 } }", 1},
        {AntelopeType::Symbol, "13454f5300000000", "InvalidSymbol { source: InvalidU64Representation { value: 1397703955 } }", 8},
        {AntelopeType::Symbol, "04656f7300000000", "InvalidSymbol { source: InvalidU64Representation { value: 1936680196 } }", 8},
        {AntelopeType::Asset, "0000000000000040" "04454f5300000000", "InvalidAsset { source: AmountOutOfRange }", 16},
        {AntelopeType::Asset, "0100000000000000" "13454f5300000000",
         "InvalidSymbol { source: InvalidU64Representation { value: 1397703955 } }", 16},
        {AntelopeType::ExtendedAsset, "0100000000000000" "04454f5300000000" "00", "StreamError { source: Ended { wanted: 8, available: 1 } }", 16},
    };
    for (const auto& c : cases) {
        std::size_t position = 0;
        auto value = read(c.type, c.input, &position);
        ASSERT_FALSE(value.has_value()) << c.input;
        EXPECT_EQ(value.error().debug(), c.debug) << c.input;
        EXPECT_EQ(position, c.position) << c.input;
    }
    auto bad_key = read(AntelopeType::PublicKey, "03");
    EXPECT_EQ(yelv::full_error_message(bad_key.error()), "invalid crypto data: " + bad_key.error().source()->message());
}

TEST(AntelopeValue, ReadingAcceptsWhatOnlyTextRefuses) {
    // A WebAuthn key has a binary form, though no text form.
    auto webauthn = read(AntelopeType::PublicKey, "02" + kPublicHex);
    ASSERT_TRUE(webauthn.has_value());
    EXPECT_EQ(std::get<yelv::Indirect<yelv::PublicKey>>(webauthn->variant())->key_type, yelv::KeyType::WebAuthn);
    EXPECT_EQ(packed(*webauthn), "02" + kPublicHex);

    // Name and symbol_code take any 8 bytes; symbol takes an empty code.
    for (const auto& [type, input] : std::vector<std::pair<AntelopeType, std::string>>{
             {AntelopeType::Name, "ffffffffffffffff"},
             {AntelopeType::SymbolCode, "656f730000000000"},
             {AntelopeType::SymbolCode, "0000000000000000"},
             {AntelopeType::Symbol, "0400000000000000"},
             {AntelopeType::Asset, "ffffffffffffff3f" "0400000000000000"},
         }) {
        auto value = read(type, input);
        ASSERT_TRUE(value.has_value()) << input;
        EXPECT_EQ(packed(*value), input);
    }
}

TEST(AntelopeValue, FromBinSpanOnlyWhenInfoIsEnabled) {
    SpanSink sink;
    yelv::diag::set_sink(&sink, yelv::diag::Level::Warn);
    ASSERT_TRUE(read(AntelopeType::Int32, "01000000").has_value());
    EXPECT_TRUE(sink.spans.empty());

    yelv::diag::set_sink(&sink, yelv::diag::Level::Info);
    ASSERT_TRUE(read(AntelopeType::Int32, "01000000").has_value());
    ASSERT_FALSE(read(AntelopeType::TimePointSec, "01").has_value());
    yelv::diag::set_sink(nullptr);

    ASSERT_EQ(sink.spans.size(), 4u);
    const std::string_view types[] = {"Int32", "TimePointSec"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& enter = sink.spans[2 * i];
        const auto& exit = sink.spans[2 * i + 1];
        EXPECT_EQ(enter.phase, yelv::diag::SpanPhase::Enter);
        EXPECT_EQ(exit.phase, yelv::diag::SpanPhase::Exit);
        EXPECT_EQ(enter.name, "from_bin");
        EXPECT_EQ(enter.target, "yelv::types::antelopevalue");
        EXPECT_EQ(enter.level, yelv::diag::Level::Info);
        ASSERT_EQ(enter.fields.size(), 1u);
        EXPECT_EQ(enter.fields[0].name, "typename");
        EXPECT_EQ(enter.fields[0].value, types[i]);
    }
}
