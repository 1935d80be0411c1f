/*
 * Exercises AntelopeValue, which holds one value of any of 32 Antelope base types, across type
 * names, binary packing and reading, JSON conversion with to_variant and from_variant, and text
 * parsing with from_str. Two tables, binary_cases and form_cases, hold one value per type in enum
 * order, so a type cast to an index picks its row and each test can loop over every type. The read
 * helper wraps hex in a ByteStream and reports where the stream stopped, which lets tests pin how
 * many bytes a failing read consumed. Error expectations compare full cause chains or debug forms.
 * The diagnostics tests install a process-wide sink and remove it again so later tests record
 * nothing.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "diag.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "types/antelopevalue.hpp"

using yelv::AntelopeType;
using yelv::AntelopeValue;
using yelv::Bytes;
using yelv::ByteStream;
using yelv::InvalidValue;
using yelv::SerializeError;

namespace {

// value() throws on malformed hex, so this is only for fixture text; it returns plain bytes for
// ByteStream and Bytes construction.
std::vector<std::uint8_t> hex(std::string_view text) { return Bytes::from_hex(text).value().vec(); }

template <class T>
T checksum(std::string_view text) {
    // value() throws if the hex does not parse as this checksum type, so a bad constant stops the
    // test at once.
    return T::from_hex(text).value();
}

template <class Key>
Key key(yelv::KeyType type, std::string_view data_hex) {
    // Builds a key or signature by hand: the type tag is set directly and the hex is decoded into
    // the raw data. A failed decode is recorded as a test failure and the key is still returned.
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

// On a parse failure the offending text is recorded and a default Value is returned, so a typo in
// a table fails visibly instead of throwing.
yelv::json::Value json(std::string_view text) {
    auto value = yelv::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : yelv::json::Value();
}

// The full message chain of a failed result, or "ok".
template <class R>
std::string chain(const R& result) {
    return result ? std::string("ok") : yelv::full_error_message(result.error());
}

// Raw key material: 33 bytes for the public key (the short PublicKey read below wants 33) and 32
// for the secret.
const std::string kPublicHex = "02c0ded2bc1f1305fb0faac5e6c03ee3a1924234985427b6167ca569d13df435cf";
const std::string kSecretHex = "d268e8c3535fe66566de5df8d244a916acd4b91cf17cbda4e8ebbf00c323aa4a";
// 65 bytes in all: one leading byte, then 32 bytes of ab and 32 of cd.
const std::string kSignatureHex = "1f" + repeat("ab", 32) + repeat("cd", 32);
// Checksums of 20, 32 and 64 bytes. The same hex is also their expected binary form, since a
// checksum packs as its raw bytes with no prefix.
const std::string kChecksum160 = "000102030405060708090a0b0c0d0e0f10111213";
const std::string kChecksum256 = repeat("0123456789abcdef", 4);
const std::string kChecksum512 = repeat("fedcba9876543210", 8);

// One row per type: the value and the exact hex it packs to.
struct BinaryCase {
    AntelopeType type;
    AntelopeValue value;
    std::string hex;
};

// One value of each of the 32 types, in type order, with its binary form.
std::vector<BinaryCase> binary_cases() {
    using T = AntelopeType;
    // Fixed-width numbers are little-endian, so 0x0102030405060708 packs as 08 07 … 01, and −2 is
    // fe followed by ff bytes. VarUint32 128 needs two bytes: 80 (low seven bits zero,
    // continuation set), then 01. Bytes and String are a length byte followed by the content; é is
    // two UTF-8 bytes, hence 03. Keys are a type byte (K1 00, R1 01) followed by raw data. Asset
    // is the 8-byte amount 10000 (1027…) followed by the symbol, and ExtendedAsset appends the
    // contract name.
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

// Reads one value of the given type from hex and, when asked, reports the stream position even
// after a failure, which is how tests see how far a failed read got.
std::expected<AntelopeValue, SerializeError> read(AntelopeType type, std::string_view text, std::size_t* position = nullptr) {
    const auto data = hex(text);
    ByteStream in(data);
    auto value = AntelopeValue::from_bin(type, in);
    if (position != nullptr) *position = in.position();
    return value;
}

// Packs into a fresh buffer and returns its hex; a failed pack is recorded and yields whatever was
// written.
std::string packed(const AntelopeValue& value) {
    Bytes out;
    EXPECT_TRUE(value.to_bin(out));
    return out.to_hex();
}

// Keeps span records and drops plain events. The sink is installed globally by address, so it has
// to be removed with set_sink(nullptr) before this local object goes out of scope.
struct SpanSink : yelv::diag::Sink {
    std::vector<yelv::diag::SpanRecord> spans;
    void event(const yelv::diag::Event&) override {}
    void span(const yelv::diag::SpanRecord& record) override { spans.push_back(record); }
};

}  // namespace

// The enum's integer value indexes kAntelopeTypeNames. antelope_type_name, fmt formatting and
// try_from all use the same snake-case name, while the debug form uses the CamelCase spelling. The
// static_assert keeps this table the same length as the type list.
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

// try_from matches the whole text exactly: it does no trimming and no case folding, and it accepts
// no suffixes such as [], ? or $. Each of these texts gives the same "Matching variant not found"
// error.
TEST(AntelopeType, TryFromMatchesOnlyTheExactName) {
    for (const std::string_view text :
         {"block_timestamp", "BlockTimestamp", "Bool", "bool ", " bool", "bool[]", "uint8?", "name$", "", "INT8"}) {
        auto parsed = yelv::antelope_type_try_from(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(yelv::full_error_message(parsed.error()), "Matching variant not found");
    }
}

// Each row checks three things. Packing matches the table. Packing appends after bytes already in
// the buffer rather than clearing them. Reading consumes exactly the packed width, which leaves
// the trailing ee byte behind.
TEST(AntelopeValue, EveryTypePacksAndReadsBack) {
    const auto cases = binary_cases();
    // Guards the row count, so a type added without a table row fails here.
    ASSERT_EQ(cases.size(), yelv::kAntelopeTypeCount);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(yelv::antelope_type_name(c.type));
        EXPECT_EQ(static_cast<std::size_t>(c.type), i);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(packed(c.value), c.hex);

        // to_bin appends after what the buffer holds.
        Bytes out(hex("aa"));
        ASSERT_TRUE(c.value.to_bin(out));
        EXPECT_EQ(out.to_hex(), "aa" + c.hex);

        const auto data = hex(c.hex + "ee");
        ByteStream in(data);
        auto read_back = AntelopeValue::from_bin(c.type, in);
        ASSERT_TRUE(read_back.has_value()) << read_back.error().debug();
        EXPECT_EQ(*read_back, c.value);
        EXPECT_EQ(in.remaining(), 1u);
    }
}

// Checksum256 is stored boxed in Indirect. Copying the value copies the box, so overwriting the
// copy's checksum leaves the original's packed bytes unchanged. make<Type> picks the variant by
// its tag, giving VarUint32 from a plain uint32_t rather than Uint32.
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

// With no input the first read fails with Ended, and wanted is that read's width. For fixed-size
// types this is the full width. It is one byte for types that begin with a varint length or a key
// type byte, and eight for assets, whose amount comes first.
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

// Zigzag maps n≥0 to 2n and n<0 to −2n−1 before the 7-bit varint packing. So −64 becomes 127, one
// byte 7f, while 64 becomes 128, which takes 80 01. INT32_MIN maps to 0xffffffff and needs five
// bytes.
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

// Reading accepts padded encodings, and packing writes the minimal one. 80 00 is zero spelled in
// two bytes, ff 80 80 80 00 is 0x7f padded to five, and VarInt32 81 00 is raw 1, which
// zigzag-decodes to −1 and repacks as 01. A fifth byte with its continuation bit set fails as too
// long instead of reading on.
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

// Each row also pins where the stream stops. A bad bool or key type byte stops just after that
// byte, and an oversized byte length stops after the length. UTF-8, symbol and asset checks run
// only once all their bytes are read (3, 8 and 16). A short read such as the 33-byte key or the
// extended asset's contract leaves the position where it was.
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
    // The full message is the "invalid crypto data: " prefix followed by the source error's own
    // message.
    auto bad_key = read(AntelopeType::PublicKey, "03");
    EXPECT_EQ(yelv::full_error_message(bad_key.error()), "invalid crypto data: " + bad_key.error().source()->message());
}

// The binary reader validates less than the text parsers do. A WebAuthn key, type byte 02, reads
// and repacks unchanged.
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

// Spans appear only when the sink level admits Info. At Warn nothing is recorded. At Info each
// from_bin call yields an Enter record and then an Exit record, even for the failed TimePointSec
// read, with the type's debug name in the typename field.
TEST(AntelopeValue, FromBinSpanOnlyWhenInfoIsEnabled) {
    SpanSink sink;
    yelv::diag::set_sink(&sink, yelv::diag::Level::Warn);
    ASSERT_TRUE(read(AntelopeType::Int32, "01000000").has_value());
    EXPECT_TRUE(sink.spans.empty());

    yelv::diag::set_sink(&sink, yelv::diag::Level::Info);
    ASSERT_TRUE(read(AntelopeType::Int32, "01000000").has_value());
    ASSERT_FALSE(read(AntelopeType::TimePointSec, "01").has_value());
    // Detaches the global sink before the assertions so a failing check cannot leave it pointing
    // at this local.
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

// ---- JSON and text -----------------------------------------------------------

namespace {

struct FormCase {
    AntelopeType type;
    std::string json;  // compact JSON text of the value
    std::string text;  // what from_str reads and the text shown again ("" where from_str always fails)
};

// One value of each of the 32 types, in type order, with its JSON and its text.
std::vector<FormCase> form_cases() {
    using T = AntelopeType;
    const std::string extended = R"({"quantity":"1.0000 EOS","contract":"eosio.token"})";
    // The 128-bit integers are quoted JSON strings, unlike the 64-bit rows. Float32 0.1f is
    // written as its double expansion 0.10000000149011612. The String row's JSON escapes the
    // quotes while its text holds them raw. ExtendedAsset's text form is its JSON object, so both
    // columns match.
    return {
        {T::Bool, "true", "true"},
        {T::Int8, "-128", "-128"},
        {T::Int16, "-2", "-2"},
        {T::Int32, "2147483647", "2147483647"},
        {T::Int64, "-9223372036854775808", "-9223372036854775808"},
        {T::Int128, R"("-170141183460469231731687303715884105728")", "-170141183460469231731687303715884105728"},
        {T::Uint8, "255", "255"},
        {T::Uint16, "4660", "4660"},
        {T::Uint32, "3735928559", "3735928559"},
        {T::Uint64, "18446744073709551615", "18446744073709551615"},
        {T::Uint128, R"("340282366920938463463374607431768211455")", "340282366920938463463374607431768211455"},
        {T::VarInt32, "-64", "-64"},
        {T::VarUint32, "4294967295", "4294967295"},
        {T::Float32, "0.10000000149011612", "0.10000000149011612"},
        {T::Float64, "-2.5", "-2.5"},
        {T::Float128, R"("00112233445566778899aabbccddeeff")", ""},
        {T::Bytes, R"("abcd")", "abcd"},
        {T::String, "\"h\xc3\xa9 \\\"q\\\"\"", "h\xc3\xa9 \"q\""},
        {T::TimePoint, R"("2024-01-02T03:04:05.678")", "2024-01-02T03:04:05.678"},
        {T::TimePointSec, R"("2024-01-02T03:04:05.000")", "2024-01-02T03:04:05.000"},
        {T::BlockTimestamp, R"("2000-01-01T00:00:00.500")", "2000-01-01T00:00:00.500"},
        {T::Checksum160, '"' + kChecksum160 + '"', kChecksum160},
        {T::Checksum256, '"' + kChecksum256 + '"', kChecksum256},
        {T::Checksum512, '"' + kChecksum512 + '"', kChecksum512},
        {T::PublicKey, R"("PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63")",
         "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63"},
        {T::PrivateKey, R"("PVT_K1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V")",
         "PVH_F2_5ptKv0aRdGFWJZEiVqCUBhQZJHiqpxOWbvaw5oOD9TKtZgEt6E"},
        {T::Signature,
         R"("SIG_K1_KHaoaL87dvRyEr7NU76whinwf6bpuJS6oSTiQhNn4jretN6GHLuWf8qsJzVnp3XQCJhiFjZjp1Epax6sYRxVmYZzRvgH3X")",
         "SIG_K1_KHaoaL87dvRyEr7NU76whinwf6bpuJS6oSTiQhNn4jretN6GHLuWf8qsJzVnp3XQCJhiFjZjp1Epax6sYRxVmYZzRvgH3X"},
        {T::Name, R"("eosio.token")", "eosio.token"},
        {T::SymbolCode, R"("EOS")", "EOS"},
        {T::Symbol, R"("4,EOS")", "4,EOS"},
        {T::Asset, R"("1.0000 EOS")", "1.0000 EOS"},
        {T::ExtendedAsset, extended, extended},
    };
}

// The value's JSON text, or the text of its JSON string.
std::string shown(const AntelopeValue& value) {
    // Unwraps JSON strings so that text-form types compare with the bare text column; every other
    // value is compared as compact JSON, such as the ExtendedAsset object.
    auto json = value.to_variant();
    EXPECT_TRUE(json.has_value()) << json.error().debug();
    if (!json) return {};
    if (const std::string* text = json->as_string()) return *text;
    return yelv::json::to_string(*json);
}

// Records spans the same way SpanSink does.
struct RecordingSink : yelv::diag::Sink {
    std::vector<yelv::diag::SpanRecord> spans;
    void event(const yelv::diag::Event&) override {}
    void span(const yelv::diag::SpanRecord& record) override { spans.push_back(record); }
};

}  // namespace

// Converting JSON to a value, packing it, reading it back and writing JSON must reproduce the
// input text exactly, so each row's JSON is already the form to_variant writes.
TEST(AntelopeValueJson, EveryTypeRoundTripsThroughBinary) {
    const auto cases = form_cases();
    ASSERT_EQ(cases.size(), yelv::kAntelopeTypeCount);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(yelv::antelope_type_name(c.type));
        EXPECT_EQ(static_cast<std::size_t>(c.type), i);
        auto value = AntelopeValue::from_variant(c.type, json(c.json));
        ASSERT_TRUE(value.has_value()) << value.error().debug();
        EXPECT_EQ(value->type(), c.type);
        Bytes out;
        ASSERT_TRUE(value->to_bin(out));
        ByteStream in(out.view());
        auto read_back = AntelopeValue::from_bin(c.type, in);
        ASSERT_TRUE(read_back.has_value());
        auto written = read_back->to_variant();
        ASSERT_TRUE(written.has_value()) << written.error().debug();
        EXPECT_EQ(yelv::json::to_string(*written), c.json);
    }
}

// from_str must read each text and to_variant must show it again unchanged. Float128 has no text
// reader and only reports that it is not implemented.
TEST(AntelopeValueJson, EveryTypeRoundTripsThroughText) {
    for (const auto& c : form_cases()) {
        SCOPED_TRACE(yelv::antelope_type_name(c.type));
        if (c.type == AntelopeType::Float128) {
            EXPECT_EQ(chain(AntelopeValue::from_str(c.type, "00112233445566778899aabbccddeeff")),
                      "not implemented: no native f128 support");
            continue;
        }
        auto value = AntelopeValue::from_str(c.type, c.text);
        ASSERT_TRUE(value.has_value()) << value.error().debug();
        EXPECT_EQ(value->type(), c.type);
        EXPECT_EQ(shown(*value), c.text);
    }
}

// Indexes binary_cases by type, so this relies on its enum order. Int128 −2 writes as the string
// "-2", Float32 1.0 keeps its decimal point, and Bytes writes lowercase hex.
TEST(AntelopeValueJson, BinaryValuesMatchTheirJson) {
    // The values of the binary table write the JSON of their own kind.
    const std::pair<AntelopeType, std::string_view> expected[] = {
        {AntelopeType::Int128, R"("-2")"},
        {AntelopeType::Uint128, R"("1")"},
        {AntelopeType::Float32, "1.0"},
        {AntelopeType::Bytes, R"("abcd")"},
        {AntelopeType::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":"eosio.token"})"},
    };
    const auto cases = binary_cases();
    for (const auto& [type, text] : expected) {
        auto written = cases[static_cast<std::size_t>(type)].value.to_variant();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(yelv::json::to_string(*written), text);
    }
}

// 128-bit values become quoted decimal strings, so ~0 gives 2^128−1. Floats are written as
// doubles, which is why 0.1f shows its full expansion.
TEST(AntelopeValueJson, ToVariantNumbers) {
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const std::pair<AntelopeValue, std::string_view> cases[] = {
        {yelv::int128{-5}, R"("-5")"},
        {yelv::int128{0}, R"("0")"},
        {~yelv::uint128{0}, R"("340282366920938463463374607431768211455")"},
        {0.1f, "0.10000000149011612"},
        // JSON numbers hold no NaN or infinity: they are the float texts
        {nan, R"("NaN")"},
        {-std::numeric_limits<float>::infinity(), R"("-Infinity")"},
        {inf, R"("Infinity")"},
        {std::numeric_limits<double>::quiet_NaN(), R"("NaN")"},
        {-inf, R"("-Infinity")"},
        {std::int8_t{-1}, "-1"},
        {yelv::VarInt32{-5}, "-5"},
        {Bytes(), R"("")"},
    };
    for (const auto& [value, text] : cases) {
        auto written = value.to_variant();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(yelv::json::to_string(*written), text);
    }
    // null is no float.
    EXPECT_EQ(chain(AntelopeValue::from_variant(AntelopeType::Float32, json("null"))),
              "invalid conversion: cannot convert given variant null to type \"f32\"");
    // The JSON double that 0.1f widened to narrows back to exactly 0.1f.
    auto widened = AntelopeValue::from_variant(AntelopeType::Float32, json("0.10000000149011612"));
    ASSERT_TRUE(widened.has_value());
    EXPECT_EQ(*widened, AntelopeValue(0.1f));
    // The non-finite texts read back to the same bits (a NaN as the canonical quiet NaN).
    for (const AntelopeValue& value : {AntelopeValue(nan), AntelopeValue(std::numeric_limits<float>::infinity()),
                                       AntelopeValue(-std::numeric_limits<float>::infinity()),
                                       AntelopeValue(std::numeric_limits<double>::quiet_NaN()), AntelopeValue(inf),
                                       AntelopeValue(-inf)}) {
        auto read_back = AntelopeValue::from_variant(value.type(), value.to_variant().value());
        ASSERT_TRUE(read_back.has_value());
        // Compares packed bytes because a NaN never compares equal to itself.
        Bytes before;
        Bytes after;
        ASSERT_TRUE(value.to_bin(before));
        ASSERT_TRUE(read_back->to_bin(after));
        EXPECT_EQ(after.to_hex(), before.to_hex());
    }
}

// WebAuthn keys and signatures have no text form, so to_variant fails for all three. A TimePoint
// at the int64 maximum lies past any date the formatter can produce and fails as InvalidData.
TEST(AntelopeValueJson, ToVariantRefusesValuesWithoutJsonForm) {
    const AntelopeValue cases[] = {
        key<yelv::PublicKey>(yelv::KeyType::WebAuthn, kPublicHex),
        key<yelv::PrivateKey>(yelv::KeyType::WebAuthn, kSecretHex),
        key<yelv::Signature>(yelv::KeyType::WebAuthn, kSignatureHex),
    };
    for (const auto& value : cases) {
        auto written = value.to_variant();
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(yelv::full_error_message(written.error()), "not implemented: unsupported key type: WebAuthn");
    }
    auto far = AntelopeValue(yelv::TimePoint(std::numeric_limits<std::int64_t>::max())).to_variant();
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(yelv::full_error_message(far.error()), "No such local time");
    EXPECT_EQ(far.error().debug(), "InvalidData { message: \"No such local time\" }");
}

// Bool accepts only a JSON boolean. Integers reject other JSON kinds, negatives for unsigned types
// and values outside the target range, each with its own message, and int128 refuses a JSON number
// one past the int64 maximum. Float128 needs a string of exactly 32 hex digits, and Checksum256
// exactly 64. For ExtendedAsset, a non-string quantity reports the member's conversion, while a
// non-string contract reports the whole object.
TEST(AntelopeValueJson, FromVariantFailures) {
    using T = AntelopeType;
    const struct {
        AntelopeType type;
        std::string json;
        std::string_view message;  // the full message chain
    } cases[] = {
        {T::Bool, R"("true")", R"(cannot convert given variant "true" to Antelope type "bool")"},
        {T::Bool, "1", R"(cannot convert given variant 1 to Antelope type "bool")"},
        {T::Bool, "null", R"(cannot convert given variant null to Antelope type "bool")"},
        {T::Int32, "true", R"(invalid conversion: cannot convert given variant true to type "i32")"},
        {T::VarInt32, "true", R"(invalid conversion: cannot convert given variant true to type "i32")"},
        {T::Int128, "9223372036854775808",
         R"(invalid conversion: cannot convert given variant 9223372036854775808 to type "i128")"},
        {T::Uint8, "-1", R"(invalid conversion: cannot convert given variant -1 to type "u8")"},
        {T::VarUint32, "-1", R"(invalid conversion: cannot convert given variant -1 to type "u32")"},
        {T::Uint8, "256",
         "invalid conversion: integer out of range: cannot fit 256 in a `u8`: out of range integral type conversion "
         "attempted"},
        {T::Float128, R"("0000000000000000000000000000000")",
         "invalid conversion: invalid hex representation: Odd number of digits"},
        {T::Float128, R"("000000000000000000000000000000")",
         "invalid conversion: invalid hex representation: Invalid string length"},
        {T::Float128, R"("00000g00000000000000000000000000")",
         "invalid conversion: invalid hex representation: Invalid character 'g' at position 5"},
        {T::Float128, "true", R"(invalid conversion: cannot convert given variant true to type "f128")"},
        {T::Float128, "1", "not implemented: no native f128 support"},
        {T::Float128, "1.5", "not implemented: no native f128 support"},
        {T::Bytes, R"("abc")", "invalid hex representation: Odd number of digits"},
        {T::Bytes, "12", R"(cannot convert given variant 12 to Antelope type "bytes")"},
        {T::Checksum256, '"' + std::string(62, 'a') + '"', "invalid hex representation: Invalid string length"},
        {T::Checksum256, '"' + std::string(66, 'a') + '"', "invalid hex representation: Invalid string length"},
        {T::String, "5", R"(cannot convert given variant 5 to Antelope type "string")"},
        {T::TimePoint, R"("2024-01-02")", "cannot parse date/time: premature end of input"},
        {T::TimePointSec, R"("2200-01-01T00:00:00")",
         "cannot parse date/time: date too far in the future: number of seconds exceeds `u32` capacity"},
        {T::BlockTimestamp, "[]", R"(cannot convert given variant [] to Antelope type "block_timestamp_type")"},
        {T::PublicKey, R"("PUB_WA_abc")", "invalid crypto data: not implemented"},
        {T::Name, "5", R"(cannot convert given variant 5 to Antelope type "name")"},
        {T::Name, R"("aaaaaaaaaaaaaa")", R"(invalid name: Name is longer than 13 characters: "aaaaaaaaaaaaaa")"},
        {T::SymbolCode, R"("eos")", R"(invalid symbol: invalid char 'e' in symbol "eos")"},
        {T::Asset, R"({"a":1})", R"(cannot convert given variant {"a":1} to Antelope type "asset")"},
        {T::ExtendedAsset, R"("1.0000 EOS@eosio.token")",
         R"(cannot convert given variant "1.0000 EOS@eosio.token" to Antelope type "extended_asset")"},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":5})",
         R"(cannot convert given variant {"quantity":"1.0000 EOS","contract":5} to Antelope type "extended_asset")"},
        {T::ExtendedAsset, R"({"contract":"eosio.token","quantity":5})",
         R"(invalid conversion: cannot convert given variant 5 to type "&str")"},
        {T::ExtendedAsset, R"({"contract":"eosio.token","quantity":"1.0000"})",
         "invalid asset: asset amount and symbol should be separated with space"},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS"})", "no entry found for key"},
        {T::ExtendedAsset, R"({"contract":"eosio.token"})", "no entry found for key"},
        {T::ExtendedAsset, R"({"quantity":"1.0000","x":1})", "invalid asset: asset amount and symbol should be separated with space"},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":"EOSIO"})",
         R"(invalid name: Name not properly normalized (given name: "EOSIO", normalized: ""))"},
    };
    // The row with a bad quantity and no contract fails on the quantity, so quantity is parsed
    // before contract is looked up. Each mismatch prints the type and the input.
    for (const auto& c : cases) {
        EXPECT_EQ(chain(AntelopeValue::from_variant(c.type, json(c.json))), c.message)
            << yelv::antelope_type_name(c.type) << " " << c.json;
    }
}

// Signed integers take a JSON number, a decimal string or a 0x hex string, and VarInt32 reads the
// 32 bits of 0xffffffff as −1. Bytes hex is case-insensitive, strings keep their whitespace and
// may be empty, and the largest int128 reads from its string.
TEST(AntelopeValueJson, FromVariantAccepts) {
    using T = AntelopeType;
    const std::pair<AntelopeType, std::string_view> numbers[] = {{T::Int32, "5"}, {T::Int32, R"("5")"},
                                                                 {T::VarInt32, "5"}, {T::VarInt32, R"("5")"}};
    for (const auto& [type, text] : numbers) {
        EXPECT_EQ(shown(AntelopeValue::from_variant(type, json(text)).value()), "5");
    }
    EXPECT_EQ(AntelopeValue::from_variant(T::Int32, json(R"("0xff")")).value(), AntelopeValue(std::int32_t{255}));
    EXPECT_EQ(AntelopeValue::from_variant(T::VarInt32, json(R"("0xffffffff")")).value(), AntelopeValue(yelv::VarInt32{-1}));
    EXPECT_EQ(shown(AntelopeValue::from_variant(T::Int128, json(R"("170141183460469231731687303715884105727")")).value()),
              "170141183460469231731687303715884105727");
    EXPECT_EQ(AntelopeValue::from_variant(T::Bytes, json(R"("ABcd")")).value(), AntelopeValue(Bytes(hex("abcd"))));
    for (const std::string_view text : {R"("")", R"("  a b ")"}) {
        EXPECT_EQ(yelv::json::to_string(AntelopeValue::from_variant(T::String, json(text)).value().to_variant().value()),
                  text);
    }
    // Members by key in any order, others ignored.
    auto extended = AntelopeValue::from_variant(
        T::ExtendedAsset, json(R"({"x":[1],"contract":"eosio.token","quantity":"1.0000 EOS"})"));
    ASSERT_TRUE(extended.has_value());
    EXPECT_EQ(shown(*extended), R"({"quantity":"1.0000 EOS","contract":"eosio.token"})");
    // The 128-bit float takes either case and writes lowercase.
    auto f128 = AntelopeValue::from_variant(T::Float128, json(R"("00112233445566778899AABBCCDDEEFF")"));
    ASSERT_TRUE(f128.has_value());
    EXPECT_EQ(shown(*f128), "00112233445566778899aabbccddeeff");
}

// from_str is stricter than from_variant: it allows no 0x prefix and no leading space, bools are
// case-sensitive, and -0 is refused for unsigned types. A TimePoint text may not end in Z.
// ExtendedAsset text is parsed as JSON first, so its errors start as JSON parse errors.
TEST(AntelopeValueJson, FromStrFailuresAndEdges) {
    using T = AntelopeType;
    const struct {
        AntelopeType type;
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {T::Bool, "True", "invalid bool: provided string was not `true` or `false`"},
        {T::Bool, " true", "invalid bool: provided string was not `true` or `false`"},
        {T::Bool, "1", "invalid bool: provided string was not `true` or `false`"},
        {T::Int32, "0x10", "invalid conversion: invalid integer: 0x10 - target type: i32: invalid digit found in string"},
        {T::Uint8, "-0", "invalid conversion: invalid integer: -0 - target type: u8: invalid digit found in string"},
        {T::Int8, "128", "invalid conversion: invalid integer: 128 - target type: i8: number too large to fit in target type"},
        {T::Float32, "abc", "invalid conversion: invalid float: abc: invalid float literal"},
        {T::Float64, "", "invalid conversion: invalid float: : cannot parse float from empty string"},
        {T::Float128, "1.5", "not implemented: no native f128 support"},
        {T::Bytes, "zz", "invalid hex representation: Invalid character 'z' at position 0"},
        // text that is not UTF-8, which the binary reader would refuse as well
        {T::String, "\xc3\x28", "cannot parse bytes as UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
        {T::String, "ok\xe2\x82", "cannot parse bytes as UTF-8: incomplete utf-8 byte sequence from index 2"},
        {T::Checksum160, "abc", "invalid hex representation: Odd number of digits"},
        {T::TimePoint, "2024-01-02T03:04:05Z", "cannot parse date/time: trailing input"},
        {T::Asset, "1.0000", "invalid asset: asset amount and symbol should be separated with space"},
        {T::Symbol, "4,", "invalid symbol: creating symbol from empty string"},
        {T::ExtendedAsset, "x", "cannot parse JSON string: expected value at line 1 column 1"},
        {T::ExtendedAsset, "[1]", R"(cannot convert given variant [1] to Antelope type "extended_asset")"},
        {T::ExtendedAsset, R"({"quantity":"1.0000 EOS","contract":"eosio.token"} x)",
         "cannot parse JSON string: trailing characters at line 1 column 52"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chain(AntelopeValue::from_str(c.type, c.text)), c.message)
            << yelv::antelope_type_name(c.type) << " " << c.text;
    }
    // Float texts: infinities and NaN are floats; out-of-range magnitudes saturate.
    for (const std::string_view text : {"inf", "-Infinity", "NaN"}) {
        EXPECT_TRUE(AntelopeValue::from_str(T::Float32, text).has_value()) << text;
        EXPECT_TRUE(AntelopeValue::from_str(T::Float64, text).has_value()) << text;
    }
    // 1e39 exceeds float's largest finite value (about 3.4e38) and saturates to infinity, while a
    // double holds it as is.
    EXPECT_EQ(AntelopeValue::from_str(T::Float32, "1e39").value(), AntelopeValue(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(AntelopeValue::from_str(T::Float64, "1e39").value(), AntelopeValue(1e39));
    EXPECT_EQ(AntelopeValue::from_str(T::String, "").value(), AntelopeValue(std::string()));
}

// IncompatibleVariantTypes has no source. An Asset error keeps the original text and a
// MissingSpace cause, and message() gives only its own "invalid asset" without the cause.
TEST(AntelopeValueJson, ErrorForms) {
    auto wrong_kind = AntelopeValue::from_variant(AntelopeType::Bool, json(R"("true")"));
    ASSERT_FALSE(wrong_kind.has_value());
    EXPECT_EQ(wrong_kind.error().debug(), R"(IncompatibleVariantTypes { typename: "bool", value: String("true") })");
    EXPECT_EQ(wrong_kind.error().source(), nullptr);

    auto asset_text = AntelopeValue::from_str(AntelopeType::Asset, "1.0000");
    ASSERT_FALSE(asset_text.has_value());
    EXPECT_EQ(asset_text.error().debug(), R"(Asset { repr: "1.0000", source: MissingSpace })");
    EXPECT_EQ(asset_text.error().message(), "invalid asset");

    auto name = AntelopeValue::from_variant(AntelopeType::Name, json(R"("aaaaaaaaaaaaaa")"));
    ASSERT_TRUE(name.error().is<InvalidValue::Name>());
    EXPECT_EQ(name.error().debug(), R"(Name { source: TooLong { name: "aaaaaaaaaaaaaa" } })");

    // A quantity of the wrong kind is wrapped as Conversion around IncompatibleVariantTypes naming
    // &str.
    auto quantity = AntelopeValue::from_variant(AntelopeType::ExtendedAsset, json(R"({"quantity":5})"));
    ASSERT_TRUE(quantity.error().is<InvalidValue::Conversion>());
    EXPECT_EQ(quantity.error().debug(),
              R"(Conversion { source: IncompatibleVariantTypes { typename: "&str", value: Number(5) } })");

    // The declared variants that no conversion produces.
    const std::pair<InvalidValue, std::string_view> declared[] = {
        {InvalidValue::Utf8Error{yelv::Utf8Error(0, 1)},
         "cannot parse bytes as UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
        {InvalidValue::TypenameParseError{yelv::VariantNotFound{}}, "cannot parse typename: Matching variant not found"},
        {InvalidValue::IncorrectChecksumSize{yelv::TryFromSliceError{}},
         "incorrect array size for checksum: could not convert slice to array"},
        {InvalidValue::IntConversionError{"u8", yelv::TryFromIntError{}},
         "cannot fit given number into integer type: u8: out of range integral type conversion attempted"},
    };
    for (const auto& [error, message] : declared) EXPECT_EQ(yelv::full_error_message(error), message);
    EXPECT_EQ(declared[3].first.debug(), R"(IntConversionError { size: "u8", source: TryFromIntError(()) })");
}

// Values that the binary reader accepts are written to JSON without complaint, but reading that
// JSON back fails, so they do not survive a JSON round trip.
TEST(AntelopeValueJson, BinaryOnlyValuesAreRefusedAsJson) {
    // Values the binary reader lets through but whose texts the parsers refuse.
    const struct {
        AntelopeType type;
        std::string_view hex;
        std::string_view message;
    } cases[] = {
        {AntelopeType::SymbolCode, "656f730000000000", R"(invalid symbol: invalid char 'e' in symbol "eos")"},
        {AntelopeType::Symbol, "0400000000000000", "invalid symbol: creating symbol from empty string"},
        {AntelopeType::Asset, "1027000000000000" "0400000000000000",
         "invalid asset: asset amount and symbol should be separated with space"},
    };
    for (const auto& c : cases) {
        auto value = read(c.type, c.hex);
        ASSERT_TRUE(value.has_value()) << c.hex;
        auto written = value->to_variant();
        ASSERT_TRUE(written.has_value()) << c.hex;
        EXPECT_EQ(chain(AntelopeValue::from_variant(c.type, *written)), c.message) << c.hex;
    }
    // A time point keeps only the milliseconds its text shows.
    auto fine = AntelopeValue(yelv::TimePoint(1704164645678999)).to_variant().value();
    EXPECT_EQ(AntelopeValue::from_variant(AntelopeType::TimePoint, fine).value(),
              AntelopeValue(yelv::TimePoint(1704164645678000)));
}

// At Info every conversion opens a span, and the nesting shows the delegation. from_variant on a
// name string calls from_str, while from_str on ExtendedAsset parses JSON and calls from_variant.
// Private key input shows as .. in both fields, and a failing from_str still closes its span.
TEST(AntelopeValueJson, SpansNestAndHideSecrets) {
    RecordingSink sink;
    yelv::diag::set_sink(&sink, yelv::diag::Level::Warn);
    ASSERT_TRUE(AntelopeValue::from_variant(AntelopeType::Name, json(R"("eosio")")).has_value());
    ASSERT_TRUE(AntelopeValue::from_str(AntelopeType::Int8, "1").has_value());
    EXPECT_TRUE(sink.spans.empty());

    yelv::diag::set_sink(&sink, yelv::diag::Level::Info);
    ASSERT_TRUE(AntelopeValue::from_variant(AntelopeType::Name, json(R"("eosio")")).has_value());
    ASSERT_TRUE(AntelopeValue::from_str(AntelopeType::ExtendedAsset,
                                        R"({"quantity":"1.0000 EOS","contract":"eosio.token"})")
                    .has_value());
    const std::string secret = "PVH_F2_5ptKv0aRdGFWJZEiVqCUBhQZJHiqpxOWbvaw5oOD9TKtZgEt6E";
    ASSERT_TRUE(AntelopeValue::from_variant(AntelopeType::PrivateKey, yelv::json::Value(secret)).has_value());
    ASSERT_FALSE(AntelopeValue::from_str(AntelopeType::Bool, "yes").has_value());
    yelv::diag::set_sink(nullptr);

    std::vector<std::string> trace;
    for (const auto& span : sink.spans) {
        EXPECT_EQ(span.target, "yelv::types::antelopevalue");
        EXPECT_EQ(span.level, yelv::diag::Level::Info);
        // Flattens each record into + or −, then its name and fields, so the whole sequence
        // compares as one vector.
        std::string line = std::string(span.phase == yelv::diag::SpanPhase::Enter ? "+" : "-") + std::string(span.name);
        for (const auto& field : span.fields) line += " " + field.name + "=" + field.value;
        trace.push_back(line);
    }
    const std::vector<std::string> expected = {
        R"(+from_variant typename=Name v=String("eosio"))",
        "+from_str typename=Name repr=eosio",
        "-from_str",
        "-from_variant",
        R"(+from_str typename=ExtendedAsset repr={"quantity":"1.0000 EOS","contract":"eosio.token"})",
        R"(+from_variant typename=ExtendedAsset v=Object {"quantity": String("1.0000 EOS"), "contract": String("eosio.token")})",
        "-from_variant",
        "-from_str",
        "+from_variant typename=PrivateKey v=..",
        "+from_str typename=PrivateKey repr=..",
        "-from_str",
        "-from_variant",
        "+from_str typename=Bool repr=yes",
        "-from_str",
    };
    EXPECT_EQ(trace, expected);
}
