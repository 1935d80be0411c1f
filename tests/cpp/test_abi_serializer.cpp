// Encoding JSON values to the chain's binary form under an ABI and decoding
// them back: the layouts of arrays, optionals, variants and structs, binary
// extensions, type definitions, the error messages, round trips with the
// published ABIs, hostile data and hostile ABIs, and the diagnostics.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "abi/abi.hpp"
#include "abi/serializer.hpp"
#include "diag.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "types/antelopevalue.hpp"

using yelv::Bytes;
using yelv::ByteStream;
using yelv::full_error_message;
using yelv::abi::ABI;
using yelv::abi::ABIError;
using yelv::abi::TypeName;

namespace {

// Parses JSON test input. A parse failure marks the test failed but lets it continue with a
// default-constructed value, so one bad literal does not hide the other cases in a table.
yelv::json::Value json(std::string_view text) {
    auto value = yelv::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : yelv::json::Value();
}

// Builds an ABI from JSON text and records a non-fatal failure with the full message chain when
// the text is rejected.
ABI build(std::string_view text) {
    auto abi = ABI::from_str(text);
    if (!abi) ADD_FAILURE() << full_error_message(abi.error());
    return std::move(abi.value());
}

using yelv::test::builtin_text;

// The bytes as hex, or the failure's message chain.
std::expected<std::string, std::string> encode(const ABI& abi, std::string_view type, const yelv::json::Value& value,
                                               bool allow_extensions = true) {
    // Encodes a value and returns the bytes as hex, or the failure's full message chain. Both
    // sides are plain strings, so a table can compare either one with EXPECT_EQ.
    Bytes out;
    // The flag goes to the outermost call and decides whether trailing binary-extension fields may
    // be left out; ExtensionsMayBeRequired tests it.
    auto done = abi.encode_variant_(allow_extensions, out, TypeName(type), value);
    if (!done) return std::unexpected(full_error_message(done.error()));
    return out.to_hex();
}

// The result of one decode: the value rendered as compact JSON, plus the number of bytes the
// decoder left unread.
struct Decoded {
    std::string json;        // compact, members in their order
    std::size_t leftover{};  // bytes left unread
};

// Decodes hex under a type. The hex must be well formed, because from_hex(...).value() is not
// checked. Trailing bytes are not an error; their count is returned in leftover so tables can show
// that the decoder stopped where the value ended.
std::expected<Decoded, std::string> decode(const ABI& abi, std::string_view type, std::string_view hex) {
    const Bytes data = Bytes::from_hex(hex).value();
    ByteStream stream(data.view());
    auto value = abi.decode_variant_(stream, TypeName(type));
    if (!value) return std::unexpected(full_error_message(value.error()));
    // remaining() is read after the decode, so it counts only the bytes past the decoded value.
    return Decoded{yelv::json::to_string(*value), stream.remaining()};
}

// The failure's message, for comparison and printing.
template <class T>
std::string failure(const std::expected<T, std::string>& result) {
    // A result that succeeded becomes a fixed marker string. An expected failure that never
    // happened then shows up as a readable mismatch, and tests compare with "(no failure)" to
    // assert success.
    return result ? std::string("(no failure)") : result.error();
}

// The bytes encoded, or the failure shown as such.
std::string hex_or_failure(const std::expected<std::string, std::string>& result) {
    // Shows a failure inside the compared string, so a table row that fails to encode prints its
    // message instead of an empty hex.
    return result ? *result : "(failed: " + result.error() + ")";
}

// The message chain of a built-in conversion's failure, as it ends an encoding error.
std::string conversion_failure(yelv::AntelopeType type, std::string_view value) {
    // Runs the built-in conversion directly to get the message chain that an encoding error wraps.
    // Expected messages are therefore not hard-coded. The call itself must fail; if it succeeds,
    // an empty string is returned and the EXPECT_FALSE records the surprise.
    auto converted = yelv::AntelopeValue::from_variant(type, json(value));
    EXPECT_FALSE(converted.has_value());
    return converted ? std::string() : full_error_message(converted.error());
}

// The tail of every error caused by reading one byte from an exhausted stream; many decode errors
// end with it.
const std::string kEnded1 = "stream error: stream ended, tried to read 1 byte(s) but only 0 available";

// A contract's ABI with one of each kind of type.
constexpr std::string_view kFixture = R"({
  "version": "eosio::abi/1.2",
  "types": [
    {"new_type_name": "bytes32", "type": "checksum256"},
    {"new_type_name": "small", "type": "uint8"},
    {"new_type_name": "smalls", "type": "small[]"},
    {"new_type_name": "maybe_point", "type": "point?"}
  ],
  "structs": [
    {"name": "ext", "base": "", "fields": [
      {"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8$"}, {"name": "c", "type": "uint8$"}]},
    {"name": "ext_first", "base": "", "fields": [{"name": "a", "type": "uint8$"}, {"name": "b", "type": "uint8"}]},
    {"name": "opt", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8?"}]},
    {"name": "pair", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8"}]},
    {"name": "point", "base": "", "fields": [{"name": "x", "type": "int16"}, {"name": "y", "type": "int16"}]},
    {"name": "point3", "base": "point", "fields": [{"name": "z", "type": "int16"}]},
    {"name": "shadow", "base": "point", "fields": [{"name": "x", "type": "uint8"}]},
    {"name": "empty", "base": "", "fields": []},
    {"name": "loop", "base": "", "fields": [{"name": "next", "type": "loop"}]},
    {"name": "ping", "base": "", "fields": [{"name": "p", "type": "pong"}]},
    {"name": "pong", "base": "", "fields": [{"name": "p", "type": "ping"}]},
    {"name": "node", "base": "", "fields": [{"name": "value", "type": "uint8"}, {"name": "next", "type": "node?"}]},
    {"name": "holder", "base": "", "fields": [
      {"name": "v", "type": "V"}, {"name": "points", "type": "point[]"}, {"name": "hash", "type": "bytes32"},
      {"name": "tags", "type": "string[]?"}]},
    {"name": "dual", "base": "", "fields": [{"name": "a", "type": "uint8"}]}
  ],
  "variants": [
    {"name": "V", "types": ["uint8", "string"]},
    {"name": "nest", "types": ["uint8", "nest"]},
    {"name": "dual", "types": ["string"]}
  ]
})";

// Built once, on first use, and shared by every test in this file. The ABI must stay const because
// all tests read the same instance.
const ABI& fixture() {
    static const ABI abi = build(kFixture);
    return abi;
}

// Sixty-four hex characters, so exactly 32 bytes, the size a checksum256 value takes; the same
// text serves as input JSON string and expected hex.
const std::string kHash(64, 'a');

}  // namespace

// ---- encoding --------------------------------------------------------------------------

TEST(ABIEncode, Layouts) {
    // One row: a type name, the JSON input, and the exact hex expected from the encoder.
    struct Case {
        std::string_view type;
        std::string json;
        std::string hex;
    };
    // Worked layout: "uint8[]" with [1, 2, 3] gives 03 (the varuint32 count) followed by 01 02 03.
    // An optional gives 00 when absent, or 01 and then the value. "uint8[2]" with 7 encodes only
    // the single item 07, and in Errors an array given for it is rejected. "dual" is both a struct
    // and a variant, and the variant wins: tag 00, then the string "x" as 01 78. For "shadow", the
    // base's x (int16 0500) and y (0200) come first, then the struct's own uint8 x (05), all taken
    // from the same object. In "opt" [1, null, 5], null encodes as an absent optional (00) and the
    // extra item is dropped.
    const Case cases[] = {
        // built-in items, arrays, optionals and sized arrays
        {"uint8[]", "[1, 2, 3]", "03010203"},
        {"uint8[]", "[]", "00"},
        {"uint8?", "null", "00"},
        {"uint8?", "7", "0107"},
        {"uint8[]?", "null", "00"},
        {"uint8[]?", "[1]", "010101"},
        {"uint8[][]", "[[1], [2, 3]]", "020101020203"},
        {"uint8[2]", "7", "07"},
        {"string", R"("hi")", "026869"},
        // type definitions, by the whole name and for the items of an array
        {"small", "7", "07"},
        {"small[]", "[1, 2]", "020102"},
        {"smalls", "[1, 2]", "020102"},
        {"bytes32", fmt::format(R"("{}")", kHash), kHash},
        {"maybe_point", "null", "00"},
        {"maybe_point", R"({"x": 1, "y": -2})", "010100feff"},
        // variants; a variant and a struct of the same name: the variant
        {"V", R"(["string", "hi"])", "01026869"},
        {"V", R"(["uint8", 5])", "0005"},
        {"nest", R"(["nest", ["nest", ["uint8", 9]]])", "01010009"},
        {"dual", R"(["string", "x"])", "000178"},
        // structs: trailing binary extensions, absent optionals, arrays of fields
        {"ext", R"({"a": 1})", "01"},
        {"ext", R"({"a": 1, "b": 2})", "0102"},
        {"ext", R"({"a": 1, "b": 2, "c": 3})", "010203"},
        {"ext", R"({"a": 1, "zzz": true})", "01"},
        {"ext", "[1]", "01"},
        {"ext", "[1, 2]", "0102"},
        {"opt", R"({"a": 1})", "0100"},
        {"opt", R"({"b": 2, "a": 1})", "010102"},
        {"opt", "[1, null, 5]", "0100"},
        {"empty", "{}", ""},
        {"empty", "[]", ""},
        // bases first, from the same object; a field repeating a base field's name
        {"point3", R"({"z": 3, "y": 2, "x": 1})", "010002000300"},
        {"shadow", R"({"x": 5, "y": 2})", "0500020005"},
        {"point[]", R"([[1, 2], {"x": 3, "y": 4}])", "020100020003000400"},
        {"node", R"({"value": 1, "next": {"value": 2}})", "01010200"},
        {"holder", fmt::format(R"({{"v": ["uint8", 1], "points": [], "hash": "{}", "tags": ["a"]}})", kHash),
         "000100" + kHash + "01010161"},
    };
    // SCOPED_TRACE names the failing row, because every row runs through the same EXPECT.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.type, c.json));
        EXPECT_EQ(hex_or_failure(encode(fixture(), c.type, json(c.json))), c.hex);
    }
}

// Each row pins the exact message chain, so changes to wording or to the order of checks show up
// here.
TEST(ABIEncode, Errors) {
    using yelv::AntelopeType;
    struct Case {
        std::string_view type;
        std::string_view json;
        std::string message;
    };
    const Case cases[] = {
        {"uint8[]", "5", R"(cannot convert given variant 5 to Antelope type "uint8[]")"},
        {"uint8[]", R"("abc")", R"(cannot convert given variant "abc" to Antelope type "uint8[]")"},
        {"point[]", R"({"x": 1})", R"(cannot convert given variant {"x":1} to Antelope type "point[]")"},
        {"uint8??", "null", "integrity error: invalid optional nesting for type uint8??"},
        {"uint8?[]", "[]", "integrity error: invalid array nesting for type uint8?[]"},
        {"uint8$", "1", "integrity error: invalid extension nesting for type uint8$"},
        {"point?$", "null", "integrity error: invalid extension nesting for type point?$"},
        {"uint8[2]", "[1, 2]",
         "cannot convert variant to AntelopeValue: [1,2]: " + conversion_failure(AntelopeType::Uint8, "[1, 2]")},
        {"uint8[]", "[1, 300]",
         "cannot convert variant to AntelopeValue: 300: " + conversion_failure(AntelopeType::Uint8, "300")},
        {"uint8?", R"("x")",
         R"(cannot convert variant to AntelopeValue: "x": )" + conversion_failure(AntelopeType::Uint8, R"("x")")},
        {"point[2]", "[]", "encode error: unknown ABI type: `point[2]`"},
        {"nosuchtype", "1", "encode error: unknown ABI type: `nosuchtype`"},
        {"V", R"(["int8", 1])", "encode error: specified type `int8` is not valid within the variant 'V'"},
        {"V", "[1, 2]", "encode error: expected variant typename to be a string: 1"},
        {"V", R"(["uint8"])",
         R"(encode error: expected input to be an array of 2 elements while processing variant: ["uint8"])"},
        {"V", R"(["uint8", 1, 2])",
         R"(encode error: expected input to be an array of 2 elements while processing variant: ["uint8",1,2])"},
        {"V", R"("x")", R"(encode error: expected input to be an array of 2 elements while processing variant: "x")"},
        {"ext", R"({"a": 1, "c": 3})",
         "encode error: Unexpected field 'c' found in input object while processing struct 'ext'"},
        {"ext", "{}", "encode error: missing field 'a' in input object while processing struct 'ext'"},
        {"ext", "[]",
         "encode error: early end to input array specifying the fields of struct 'ext'; require input "
         "for field 'a'"},
        {"ext_first", "{}",
         "encode error: Encountered field 'b' without binary extension designation while processing struct "
         "'ext_first'"},
        {"opt", "[1]",
         "encode error: early end to input array specifying the fields of struct 'opt'; require input for field 'b'"},
        {"point3", "[1, 2, 3]",
         "encode error: using input array to specify the fields of the derived struct 'point3'; input arrays are "
         "currently only allowed for structs without a base"},
        {"point3", R"({"x": 1, "z": 3})",
         "encode error: missing field 'y' in input object while processing struct 'point'"},
        {"point", R"("x")", R"(encode error: unexpected input while encoding struct 'point': "x")"},
        {"point", "null", "encode error: unexpected input while encoding struct 'point': null"},
        {"holder", R"({"v": ["string", 1]})",
         "cannot convert variant to AntelopeValue: 1: " + conversion_failure(AntelopeType::String, "1")},
        {"dual", R"({"a": 1})",
         R"(encode error: expected input to be an array of 2 elements while processing variant: {"a":1})"},
    };
    // Compares the whole chain returned by full_error_message, not just its outer level.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.type, c.json));
        EXPECT_EQ(failure(encode(fixture(), c.type, json(c.json))), c.message);
    }
}

// Checks that errors are structured values as well as text: callers can reach the type name and
// the offending JSON through get_if instead of parsing messages.
TEST(ABIEncode, ErrorVariantsCarryTheValues) {
    Bytes out;
    // An array type given a scalar fails as IncompatibleVariantTypes, holding both the type name
    // and a copy of the input.
    auto array = fixture().encode_variant_(true, out, TypeName("uint8[]"), json("5"));
    ASSERT_FALSE(array);
    const auto* incompatible = array.error().get_if<ABIError::IncompatibleVariantTypes>();
    ASSERT_NE(incompatible, nullptr);
    EXPECT_EQ(incompatible->type_name, "uint8[]");
    EXPECT_EQ(*incompatible->value, json("5"));

    // The inner array [1, {"a": 2}] is given where uint8 is expected. The error keeps that inner
    // value, not the whole record, and chains the conversion's own error as its source.
    auto item = fixture().encode_variant_(true, out, TypeName("holder"), json(R"({"v": ["uint8", [1, {"a": 2}]]})"));
    ASSERT_FALSE(item);
    const auto* conversion = item.error().get_if<ABIError::VariantConversionError>();
    ASSERT_NE(conversion, nullptr);
    EXPECT_EQ(*conversion->v, json(R"([1, {"a": 2}])"));
    ASSERT_NE(item.error().source(), nullptr);
}

// With the flag off, every binary extension must be supplied, either as an object key or as an
// array position.
TEST(ABIEncode, ExtensionsMayBeRequired) {
    // Only the outermost struct sees the flag; a field's struct always allows them.
    const std::string missing_b = "encode error: missing field 'b' in input object while processing struct 'ext'";
    EXPECT_EQ(failure(encode(fixture(), "ext", json(R"({"a": 1})"), false)), missing_b);
    // The ext[] row fails the same way, so an array passes the flag on to its items.
    EXPECT_EQ(failure(encode(fixture(), "ext[]", json(R"([{"a": 1}])"), false)), missing_b);
    EXPECT_EQ(
        failure(encode(fixture(), "ext", json("[1]"), false)),
        "encode error: early end to input array specifying the fields of struct 'ext'; require input for field 'b'");
    // With every extension field present, a disabled flag changes nothing about the bytes.
    EXPECT_EQ(hex_or_failure(encode(fixture(), "ext", json(R"({"a": 1, "b": 2, "c": 3})"), false)), "010203");
}

// A failure does not roll back the output: bytes written before it stay, so a caller reusing out
// must discard it after an error.
TEST(ABIEncode, BytesBeforeAFailureStay) {
    Bytes out;
    // In [1, "x"], field a encodes to 01, and the string then fails to convert to uint8 for field
    // b.
    ASSERT_FALSE(fixture().encode_variant_(true, out, TypeName("pair"), json(R"([1, "x"])")));
    EXPECT_EQ(out.to_hex(), "01");
}

// ---- decoding --------------------------------------------------------------------------

TEST(ABIDecode, Layouts) {
    // The decode mirror of the encoding table; leftover is the number of bytes expected to stay
    // unread.
    struct Case {
        std::string_view type;
        std::string hex;
        std::string json;  // compact, in member order
        std::size_t leftover = 0;
    };
    // Rows with leftover 1 show where decoding stops. "uint8[2]" reads one item from 0708 and
    // leaves 08. "ext" reads its three fields and leaves the fourth byte. "empty" reads nothing
    // and leaves 05. Binary extensions missing at the end of the stream decode as absent keys, not
    // nulls, as in {"a":1}. Optionals decode as null, as in node's inner "next":null.
    const Case cases[] = {
        {"uint8[]", "03010203", "[1,2,3]"},
        {"uint8[]", "00", "[]"},
        {"uint8[][]", "020101020203", "[[1],[2,3]]"},
        {"uint8?", "00", "null"},
        {"uint8?", "0107", "7"},
        {"uint8[]?", "010101", "[1]"},
        {"uint8[2]", "0708", "7", 1},
        {"small", "07", "7"},
        {"smalls", "020102", "[1,2]"},
        {"bytes32", kHash, fmt::format(R"("{}")", kHash)},
        {"maybe_point", "00", "null"},
        {"maybe_point", "010100feff", R"({"x":1,"y":-2})"},
        {"V", "01026869", R"(["string","hi"])"},
        {"nest", "01010009", R"(["nest",["nest",["uint8",9]]])"},
        {"dual", "000178", R"(["string","x"])"},
        {"ext", "01", R"({"a":1})"},
        {"ext", "0102", R"({"a":1,"b":2})"},
        {"ext", "010203", R"({"a":1,"b":2,"c":3})"},
        {"ext", "01020304", R"({"a":1,"b":2,"c":3})", 1},
        {"empty", "", "{}"},
        {"empty", "05", "{}", 1},
        {"point3", "010002000300", R"({"x":1,"y":2,"z":3})"},
        {"shadow", "0500020005", R"({"x":5,"y":2})"},
        {"node", "01010200", R"({"value":1,"next":{"value":2,"next":null}})"},
        {"holder", "000100" + kHash + "00",
         fmt::format(R"({{"v":["uint8",1],"points":[],"hash":"{}","tags":null}})", kHash)},
    };
    // Uses ASSERT so that a failed decode stops this row before decoded is dereferenced.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.type, c.hex));
        auto decoded = decode(fixture(), c.type, c.hex);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->json, c.json);
        EXPECT_EQ(decoded->leftover, c.leftover);
    }
}

// The array-count limit is 1000000 items; one more fails before any item is read.
TEST(ABIDecode, Errors) {
    // Trace of the count bytes: c0 84 3d is a varuint32 in seven-bit groups, 0x40 + (0x04 << 7) +
    // (0x3d << 14) = 64 + 512 + 999424 = 1000000. c1 84 3d is 1000001, which fails here, whether
    // the type is an array of built-ins, of structs, or a variant tag.
    const std::string over_max =
        "integrity error: deserializing array with size over max allowed size: 1000001 > 1000000";
    struct Case {
        std::string_view type;
        std::string hex;
        std::string message;
    };
    // Each row feeds too few or malformed bytes. "0201" claims two items but holds one. "80"
    // starts a varint that never ends. "ffffffffff" runs past the length a u32 allows. "02" is not
    // a valid optional flag. "V" with "02" names a tag beyond the variant's two types. Struct rows
    // report the first field that could not be read.
    const Case cases[] = {
        {"uint8[]", "0201", "cannot deserialize array item from stream: " + kEnded1},
        {"uint8[]", "c0843d", "cannot deserialize array item from stream: " + kEnded1},
        {"uint8[]", "c1843d", over_max},
        {"point[]", "c1843d", over_max},
        {"V", "c1843d", over_max},
        {"uint8[]", "", "cannot deserialize item_count (as varuint32) from stream: " + kEnded1},
        {"uint8[]", "ffffffffff",
         "cannot deserialize item_count (as varuint32) from stream: stream error: varint too long to fit in u32"},
        {"point[]", "80", "cannot deserialize item_count (as varuint32) from stream: " + kEnded1},
        {"uint8?", "02", "cannot deserialize optional discriminant from stream: cannot parse bool from stream"},
        {"uint8?", "", "cannot deserialize optional discriminant from stream: " + kEnded1},
        {"point?", "ff", "cannot deserialize optional discriminant from stream: cannot parse bool from stream"},
        {"uint8?", "01", "cannot deserialize optional value from stream: " + kEnded1},
        {"uint8", "", "cannot deserialize single `AntelopeValue` from stream: " + kEnded1},
        {"bool", "02", "cannot deserialize single `AntelopeValue` from stream: cannot parse bool from stream"},
        {"V", "02", "decode error: deserialized invalid tag 2 for variant V"},
        {"V", "", "cannot deserialize variant tag (as varuint32) from stream: " + kEnded1},
        {"point[2]", "01000200", "decode error: do not know how to deserialize type: point[2]"},
        {"nosuchtype", "00", "decode error: do not know how to deserialize type: nosuchtype"},
        {"ext", "", "decode error: stream ended unexpectedly; unable to unpack field 'a' of struct 'ext'"},
        {"ext_first", "",
         "decode error: encountered field 'b' without binary extension designation while processing struct "
         "'ext_first'"},
        {"pair", "01", "decode error: stream ended unexpectedly; unable to unpack field 'b' of struct 'pair'"},
        {"point3", "01000200",
         "decode error: stream ended unexpectedly; unable to unpack field 'z' of struct 'point3'"},
        {"loop", "", "decode error: stream ended unexpectedly; unable to unpack field 'next' of struct 'loop'"},
        // read, but without a JSON form
        {"time_point", "ffffffffffffff7f", "decode error: No such local time"},
        {"public_key[]", "0102" + std::string(66, '1'),
         "decode error: not implemented: unsupported key type: WebAuthn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.type, c.hex));
        EXPECT_EQ(failure(decode(fixture(), c.type, c.hex)), c.message);
    }
}

// A count at the limit is accepted, and then the items are read only while bytes remain. Nothing
// is reserved or read ahead for the million items the count claims.
TEST(ABIDecode, ReadsOnlyWhatTheValueTakes) {
    // A million items are accepted as a count; reading stops where the bytes do.
    Bytes data = Bytes::from_hex("c0843d0102").value();
    ByteStream stream(data.view());
    auto value = fixture().decode_variant_(stream, TypeName("uint8[]"));
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().is<ABIError::DeserializeError>());
    // Both bytes after the count were consumed before the failure, leaving the stream at its end.
    EXPECT_TRUE(stream.at_end());

    // The stream is already empty here. The label passed to decode_usize comes back as the error's
    // what field, and that is how messages such as "item_count (as varuint32)" are built.
    const auto count = yelv::abi::decode_usize(stream, "x");
    ASSERT_FALSE(count);
    // get_if is dereferenced without a null check, so a different error kind would crash here
    // rather than fail.
    EXPECT_EQ(count.error().get_if<ABIError::DeserializeError>()->what, "x");
}

// ---- round trips with the published ABIs -----------------------------------------------

TEST(ABIRoundTrip, PublishedABIs) {
    // A public key in text form, used as input; it is only passed through encode and decode and
    // compared.
    const std::string key = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63";
    struct Case {
        std::string_view file;
        std::string_view type;
        std::string input;
        std::string output;    // compact; empty: the input, compacted
        std::string_view hex;  // empty: not checked
    };
    // For transfer, the first two 8-byte groups are the two names. Next comes the amount 10000 as
    // a little-endian int64 (1027...), then the symbol with precision 04 and its code, then the
    // memo as count 02 and two bytes. For cfgpowerup, the output differs from the input: every
    // optional field left out comes back as null.
    const Case cases[] = {
        {"eosio.token.json", "transfer", R"({"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"})", "",
         "0000000000855c34"
         "0000000000000e3d"
         "1027000000000000"
         "04454f5300000000"
         "026869"},
        {"eosio.json", "buyrambytes", R"({"payer":"alice","receiver":"bob","bytes":1024})", "",
         "0000000000855c34"
         "0000000000000e3d"
         "00040000"},
        {"eosio.json", "linkauth",
         R"({"account":"alice","code":"eosio.token","type":"transfer","requirement":"active"})", "", ""},
        {"eosio.json", "linkauth",
         R"({"account":"alice","code":"eosio.token","type":"transfer","requirement":"active","authorized_by":"bob"})",
         "", ""},
        {"eosio.json", "updateauth",
         fmt::format(R"({{"account":"alice","permission":"active","parent":"owner","auth":{{"threshold":2,)"
                     R"("keys":[{{"key":"{}","weight":1}}],"accounts":[{{"permission":{{"actor":"bob",)"
                     R"("permission":"active"}},"weight":1}}],"waits":[{{"wait_sec":60,"weight":1}}]}}}})",
                     key),
         "", ""},
        {"eosio.json", "regproducer2",
         fmt::format(R"({{"producer":"alice","producer_authority":["block_signing_authority_v0",)"
                     R"({{"threshold":1,"keys":[{{"key":"{}","weight":1}}]}}],"url":"https://a.b","location":7}})",
                     key),
         "", ""},
        {"eosio.json", "cfgpowerup", R"({"args":{"net":{},"cpu":{"exponent":2.0,"decay_secs":86400}}})",
         R"({"args":{"net":{"current_weight_ratio":null,"target_weight_ratio":null,"assumed_stake_weight":null,)"
         R"("target_timestamp":null,"exponent":null,"decay_secs":null,"min_price":null,"max_price":null},)"
         R"("cpu":{"current_weight_ratio":null,"target_weight_ratio":null,"assumed_stake_weight":null,)"
         R"("target_timestamp":null,"exponent":2.0,"decay_secs":86400,"min_price":null,"max_price":null},)"
         R"("powerup_days":null,"min_powerup_fee":null}})",
         ""},
        {"transaction.json", "transaction",
         R"({"expiration":"2024-01-02T03:04:05.000","ref_block_num":1,"ref_block_prefix":2,"max_net_usage_words":0,)"
         R"("max_cpu_usage_ms":0,"delay_sec":0,"context_free_actions":[],"actions":[{"account":"eosio.token",)"
         R"("name":"transfer","authorization":[{"actor":"alice","permission":"active"}],"data":"00ff"}],)"
         R"("transaction_extensions":[]})",
         "", ""},
    };
    // Each row goes through the same cycle: encode, check the hex when one is given, decode,
    // compare the JSON, then decode every shorter prefix.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.file, c.type));
        // Loads the ABI anew for each row from the built-in file named in the row.
        const ABI abi = build(builtin_text(c.file));
        auto hex = encode(abi, c.type, json(c.input));
        ASSERT_TRUE(hex) << hex.error();
        if (!c.hex.empty()) {
            EXPECT_EQ(*hex, c.hex);
        }
        auto decoded = decode(abi, c.type, *hex);
        ASSERT_TRUE(decoded) << decoded.error();
        // An empty output means the input itself is expected back after compaction; key order must
        // survive the round trip.
        EXPECT_EQ(decoded->json, c.output.empty() ? yelv::json::to_string(json(c.input)) : c.output);
        EXPECT_EQ(decoded->leftover, 0U);
        // Every cut of the data fails cleanly, except where only extensions are missing.
        const bool has_extensions = c.type == "linkauth";
        // Cuts fall on byte boundaries (two hex characters). The full length is excluded, so only
        // strict prefixes are tried.
        for (std::size_t cut = 0; cut < hex->size(); cut += 2) {
            auto prefix = decode(abi, c.type, std::string_view(*hex).substr(0, cut));
            if (!has_extensions) {
                EXPECT_FALSE(prefix) << "cut at byte " << cut / 2;
            }
        }
    }
}

// Covers single values, array items and optional payloads, because each reaches the float
// conversion by a different path.
TEST(ABIRoundTrip, NonFiniteFloatsKeepTheirBytes) {
    // NaN and the infinities decode to the texts "NaN", "Infinity" and
    // "-Infinity" (not null, which an optional reads as absent) and encode back.
    const struct {
        std::string_view type;
        std::string hex;
        std::string_view json;
    } cases[] = {
        {"float32", "0000c07f", R"("NaN")"},
        {"float32[]", "030000807f000080ff0000803f", R"(["Infinity","-Infinity",1.0])"},
        {"float64", "000000000000f87f", R"("NaN")"},
        {"float64", "000000000000f0ff", R"("-Infinity")"},
        {"float64?", "01000000000000f07f", R"("Infinity")"},
        {"float64?", "00", "null"},
        {"float64[]", "02000000000000f87f000000000000f07f", R"(["NaN","Infinity"])"},
    };
    // Decodes, then encodes the decoded text and expects the very same bits back: the exact NaN
    // payload and the sign of infinity.
    for (const auto& c : cases) {
        auto decoded = decode(fixture(), c.type, c.hex);
        ASSERT_TRUE(decoded) << c.hex << ": " << decoded.error();
        EXPECT_EQ(decoded->json, c.json);
        EXPECT_EQ(hex_or_failure(encode(fixture(), c.type, json(decoded->json))), c.hex);
    }
}

// Two 8-byte names and a uint32 add up to 20 bytes, or 40 hex characters.
TEST(ABIRoundTrip, BuyRamBytesIsTwentyBytes) {
    const ABI abi = build(builtin_text("eosio.json"));
    auto hex = encode(abi, "buyrambytes", json(R"({"payer":"alice","receiver":"bob","bytes":1024})"));
    ASSERT_TRUE(hex);
    // Only the length is checked; the exact bytes are pinned in PublishedABIs.
    EXPECT_EQ(hex->size(), 40U);
}

// ---- hostile data and ABIs -------------------------------------------------------------

TEST(ABIHostile, EveryPrefixOfAnEncodingFails) {
    // Each value, once encoded, must decode back to itself exactly. Every strict prefix of its
    // bytes must then fail, which shows that no type here can end early. None of these types has a
    // binary extension.
    const std::string cases[][2] = {
        {"holder",
         fmt::format(
             R"({{"v":["string","hi"],"points":[{{"x":1,"y":2}},{{"x":3,"y":-4}}],"hash":"{}","tags":["a","bc"]}})",
             kHash)},
        {"node", R"({"value":1,"next":{"value":2,"next":{"value":3,"next":null}}})"},
        {"point3[]", R"([{"x":1,"y":2,"z":3},{"x":4,"y":5,"z":6}])"},
        {"nest", R"(["nest",["nest",["uint8",1]]])"},
        {"uint8[][]?", "[[1,2],[],[3]]"},
    };
    // The values are written in compact form with keys in field order, so the decoded JSON can be
    // compared with them as text.
    for (const auto& [type, value] : cases) {
        SCOPED_TRACE(type);
        auto hex = encode(fixture(), type, json(value));
        ASSERT_TRUE(hex) << hex.error();
        // Dereferences the decode result without checking it; a failed full decode would crash
        // here.
        EXPECT_EQ(decode(fixture(), type, *hex)->json, value);
        // A cut at zero tries the empty input as well.
        for (std::size_t cut = 0; cut < hex->size(); cut += 2) {
            EXPECT_FALSE(decode(fixture(), type, std::string_view(*hex).substr(0, cut))) << "cut at byte " << cut / 2;
        }
    }
}

// A fixed seed makes the byte sequences repeat from run to run, so a failure can be reproduced.
TEST(ABIHostile, RandomBytesDecodeOrFailCleanly) {
    const ABI eosio = build(builtin_text("eosio.json"));
    std::mt19937 random(20240102);
    // Lengths up to 48 bytes, short enough that most inputs end partway through a value.
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string_view fixture_types[] = {"holder", "node", "nest", "point3[]", "uint8[][]?", "ext[]", "V[]"};
    const std::string_view eosio_types[] = {"updateauth", "regproducer2", "cfgpowerup", "setabi", "linkauth"};
    // 400 rounds, each decoding one random buffer under twelve types. Results are discarded: the
    // test checks only that decoding returns without crashing and keeps its position inside the
    // data.
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length(random)));
        for (auto& b : data) b = static_cast<std::uint8_t>(byte(random));
        for (std::string_view type : fixture_types) {
            // A fresh stream for every type, so each decode starts at byte zero of the same
            // buffer.
            ByteStream stream(data);
            (void)fixture().decode_variant_(stream, TypeName(type));
            // Checked only for the fixture's types; the published ABIs' decodes just need to
            // return.
            EXPECT_LE(stream.position(), data.size());
        }
        for (std::string_view type : eosio_types) {
            ByteStream stream(data);
            (void)eosio.decode_variant_(stream, TypeName(type));
        }
    }
}

// The decoder and the encoder both stop past 128 levels of type nesting. The message names the
// type at which the limit was reached.
TEST(ABIHostile, NestingIsLimited) {
    const std::string too_deep = "decode error: type nesting deeper than 128 levels at `{}`";
    // A struct that holds itself recurses without reading a byte.
    EXPECT_EQ(failure(decode(fixture(), "loop", "00")), fmt::format(fmt::runtime(too_deep), "loop"));
    EXPECT_EQ(failure(decode(fixture(), "ping", "00")), fmt::format(fmt::runtime(too_deep), "ping"));
    // Count 01, then one loop item: the array level is counted, and the error still names loop,
    // the type that hit the limit.
    EXPECT_EQ(failure(decode(fixture(), "loop[]", "0100")), fmt::format(fmt::runtime(too_deep), "loop"));

    // Data that nests as deep as it is long: a list of nodes, and variants in variants.
    std::string nodes;
    // Each "0101" pair is a value byte 1 followed by a present optional next. With 200 pairs, the
    // data would nest 200 nodes deep, past the limit.
    for (int i = 0; i < 200; ++i) nodes += "0101";
    EXPECT_EQ(failure(decode(fixture(), "node", nodes)), fmt::format(fmt::runtime(too_deep), "node"));
    std::string variants;
    // 126 tags of 01 select nest, each one a level deeper. Then 00 selects uint8 and 09 is its
    // value, and this still fits.
    for (int i = 0; i < 126; ++i) variants += "01";
    EXPECT_EQ(failure(decode(fixture(), "nest", variants + "0009")), "(no failure)");
    // One more nest tag pushes the final uint8 over the limit, so the error names uint8, not nest.
    EXPECT_EQ(failure(decode(fixture(), "nest", variants + "010009")), fmt::format(fmt::runtime(too_deep), "uint8"));

    // JSON values as deep: the encoder stops at the same depth.
    const auto nested = [](int depth) {
        // Builds the innermost ["uint8", 9] and wraps it depth times in ["nest", ...]. It is built
        // directly, not parsed, so depth is not bounded by the JSON reader.
        yelv::json::Value value(yelv::json::Array{yelv::json::Value("uint8"), yelv::json::Value(9)});
        for (int i = 0; i < depth; ++i) {
            value = yelv::json::Value(yelv::json::Array{yelv::json::Value("nest"), std::move(value)});
        }
        return value;
    };
    // Same depth as the decoding case that succeeded: 126 wrappers encode to 126 tag bytes of 01,
    // then 00 09.
    auto shallow = encode(fixture(), "nest", nested(126));
    ASSERT_TRUE(shallow) << shallow.error();
    std::string ones;
    for (int i = 0; i < 126; ++i) ones += "01";
    EXPECT_EQ(*shallow, ones + "0009");
    // 200 wrappers fail at a nest level; the limit is reached before the uint8 inside.
    EXPECT_EQ(failure(encode(fixture(), "nest", nested(200))),
              "encode error: type nesting deeper than 128 levels at `nest`");

    // Long suffix chains, given by a caller or in an ABI's own field, stop at
    // the same depth and name the level they stop at.
    const auto optionals = [](int count) { return "uint8" + std::string(count, '?'); };
    // 400 present-flags, more than any chain here can consume before the limit.
    std::string present;
    for (int i = 0; i < 400; ++i) present += "01";
    // Trace: the type uint8 followed by 300 '?' unwraps one optional per level. After 128 levels,
    // the remaining type is uint8 followed by 172 '?', and that is the type the error names.
    EXPECT_EQ(failure(decode(fixture(), optionals(300), present)), fmt::format(fmt::runtime(too_deep), optionals(172)));
    // The same chain as a struct field's type. The ABI accepts it, which shows that nesting is
    // limited while decoding, not while loading.
    const auto deep = ABI::from_str(fmt::format(
        R"({{"version": "eosio::abi/1.1", "structs": [{{"name": "deep", "base": "", "fields": [{{"name": "f", "type": "{}"}}]}}]}})",
        optionals(300)));
    ASSERT_TRUE(deep) << deep.error().message();
    // The struct itself takes one level, so the error names a type with 173 '?', one unwrap fewer
    // than the direct case.
    EXPECT_EQ(failure(decode(*deep, "deep", present)), fmt::format(fmt::runtime(too_deep), optionals(173)));
    // 01 then 00: the outer optional is present and the next one is absent, so decoding stops
    // after two levels, well inside the limit.
    EXPECT_EQ(failure(decode(*deep, "deep", "0100")), "(no failure)");
}

// Values that take no bytes are counted while decoding. The limit is the larger of 1024 and 16 per
// input byte, and any decode that produces more fails.
TEST(ABIHostile, ValuesWithoutBytesAreLimited) {
    // Empty structs cost no bytes, so their number is held to 16 for each byte
    // of input, at least 1024: a count alone claims no more than that.
    const auto over_budget = [](std::size_t budget, std::size_t input) {
        return fmt::format("decode error: more than {} values decoded from no bytes for an input of {} bytes, "
                           "the last of type `empty`",
                           budget, input);
    };
    // c0843d claims a million empty structs from a 3-byte input, which would be allowed only 1024.
    EXPECT_EQ(failure(decode(fixture(), "empty[]", "c0843d")), over_budget(1024, 3));  // a million
    // Input of 7 bytes: an outer count 02, then a first inner array of a million; the limit of
    // 1024 is hit inside it.
    EXPECT_EQ(failure(decode(fixture(), "empty[][]", "02c0843dc0843d")), over_budget(1024, 7));
    // 80 08 is 0x00 + (0x08 << 7) = 1024 empty values from 2 bytes, exactly the limit. 81 08 is
    // 1025 and fails.
    EXPECT_EQ(failure(decode(fixture(), "empty[]", "8008")), "(no failure)");  // 1024
    EXPECT_EQ(failure(decode(fixture(), "empty[]", "8108")), over_budget(1024, 2));
    // A longer input earns more: 100 bytes allow 1600 (the bytes after the value count too).
    const std::string padding(196, '0');
    // c0 0c is 0x40 + (0x0c << 7) = 1600 empty values, allowed since 16 × 100 = 1600. c1 0c, which
    // is 1601, fails.
    EXPECT_EQ(failure(decode(fixture(), "empty[]", "c00c" + padding)), "(no failure)");
    EXPECT_EQ(failure(decode(fixture(), "empty[]", "c10c" + padding)), over_budget(1600, 100));
    // The limit function is constexpr and is checked at compile time against the figures traced
    // above.
    static_assert(yelv::abi::empty_value_budget(0) == 1024 && yelv::abi::empty_value_budget(100) == 1600);
    // At the largest size it stays at SIZE_MAX instead of wrapping around when multiplied by 16.
    static_assert(yelv::abi::empty_value_budget(SIZE_MAX) == SIZE_MAX);

    // Nor do structs that hold two of the next, 2^40 empty structs at the bottom.
    std::string structs;
    // Level k has two fields of type level k+1, and level 39's two fields are empty structs.
    // Decoding f0 would produce 2^40 empty values from no bytes at all.
    for (int level = 0; level < 40; ++level) {
        const std::string next = level == 39 ? "empty" : fmt::format("f{}", level + 1);
        // A leading comma joins each struct after the empty struct in the generated array.
        structs += fmt::format(R"(,{{"name":"f{}","base":"","fields":[{{"name":"a","type":"{}"}},)"
                               R"({{"name":"b","type":"{}"}}]}})",
                               level, next, next);
    }
    // The generated ABI: empty first, then f0 to f39, each naming the next.
    const ABI fan_out = build(fmt::format(
        R"({{"version":"eosio::abi/1.1","structs":[{{"name":"empty","base":"","fields":[]}}{}]}})", structs));
    // One byte of input, which is never read, leaves a limit of 1024. Only the start of the
    // message is checked, since it names whichever type crossed the limit.
    auto result = decode(fan_out, "f0", "00");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("decode error: more than 1024 values decoded from no bytes"))
        << result.error();
}

// ---- diagnostics -----------------------------------------------------------------------

namespace {

// Keeps only the serializer's events and spans, so output from other targets does not change the
// expected sequences.
struct RecordingSink : yelv::diag::Sink {
    std::vector<yelv::diag::Event> events;
    std::vector<yelv::diag::SpanRecord> spans;
    void event(const yelv::diag::Event& e) override {
        if (e.target == "yelv::abi::serializer") events.push_back(e);
    }
    void span(const yelv::diag::SpanRecord& s) override {
        if (s.target == "yelv::abi::serializer") spans.push_back(s);
    }
};

class SinkGuard {
public:
    // Installs the sink at Debug level for the guard's lifetime. The destructor clears it, even
    // when an ASSERT leaves the block early, so no later test writes into a destroyed sink.
    explicit SinkGuard(RecordingSink& sink) { yelv::diag::set_sink(&sink, yelv::diag::Level::Debug); }
    SinkGuard(const SinkGuard&) = delete;
    SinkGuard& operator=(const SinkGuard&) = delete;
    ~SinkGuard() { yelv::diag::set_sink(nullptr); }
};

// Collects only the events that have a message text; field-only events such as the rtype/ftype
// pair are skipped.
std::vector<std::string> messages(const RecordingSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.events) {
        if (!e.message.empty()) out.push_back(e.message);
    }
    return out;
}

}  // namespace

// Encoding opens a span on each call to encode_variant_, including the nested calls for array
// items and variant values. Each span is entered and exited in call order.
TEST(ABIDiagnostics, EncodingOpensASpanPerCall) {
    RecordingSink sink;
    {
        // The guard lives in an inner block, so the sink is removed before its records are read.
        const SinkGuard guard(sink);
        ASSERT_TRUE(encode(fixture(), "small[]", json("[1, 2]")));
        ASSERT_TRUE(encode(fixture(), "V", json(R"(["uint8", 5])")));
    }
    // One span per call, nested as the calls are: the items of small[] and
    // the value of V are encoded by nested calls.
    std::vector<std::string> trace;
    for (const auto& span : sink.spans) {
        EXPECT_EQ(span.name, "encode_variant_");
        EXPECT_EQ(span.level, yelv::diag::Level::Info);
        // Each entry is written as "enter" plus the first field's value, or as "exit". The type
        // name appears in quotes because the field holds its debug form.
        trace.push_back(span.phase == yelv::diag::SpanPhase::Enter ? "enter " + span.fields.at(0).value : "exit");
    }
    // small[] holds two items, so two inner small spans; V holds one uint8 span. Every enter is
    // closed before the next sibling opens.
    EXPECT_EQ(trace, (std::vector<std::string>{R"(enter "small[]")", R"(enter "small")", "exit", R"(enter "small")",
                                               "exit", "exit", R"(enter "V")", R"(enter "uint8")", "exit", "exit"}));
    // The first span is the outermost call. Its second field carries the input value in the same
    // debug rendering that the sink receives.
    const auto& first = sink.spans[0];
    ASSERT_EQ(first.fields.size(), 2U);
    EXPECT_EQ(first.fields[0].name, "typename");
    EXPECT_EQ(first.fields[1].name, "object");
    EXPECT_EQ(first.fields[1].value, yelv::json::debug(json("[1, 2]")));

    ASSERT_FALSE(sink.events.empty());
    // The first serializer event is field-only: it pairs the requested type small[] with the type
    // it was resolved to, small.
    const auto& types = sink.events[0];
    EXPECT_EQ(types.level, yelv::diag::Level::Debug);
    EXPECT_TRUE(types.message.empty());
    ASSERT_EQ(types.fields.size(), 2U);
    EXPECT_EQ(types.fields[0].name, "rtype");
    EXPECT_EQ(types.fields[0].value, "small[]");
    EXPECT_EQ(types.fields[1].name, "ftype");
    EXPECT_EQ(types.fields[1].value, "small");
    // Across both encodes, only the variant produces an event with message text.
    EXPECT_EQ(messages(sink), std::vector<std::string>{"serializing type \"V\" with variant: " +
                                                       yelv::json::debug(json(R"(["uint8", 5])"))});
}

// Decoding reports progress as Debug events only and opens no spans, unlike encoding.
TEST(ABIDiagnostics, DecodingEvents) {
    RecordingSink sink;
    {
        const SinkGuard guard(sink);
        ASSERT_TRUE(decode(fixture(), "point3", "010002000300"));
        ASSERT_TRUE(decode(fixture(), "uint8[]", "020102"));
    }
    for (const auto& e : sink.events) EXPECT_EQ(e.level, yelv::diag::Level::Debug);
    const auto base = json(R"({"x": 1, "y": 2})");
    // A derived struct reads its base first, with its own events, as a nested struct. Then it logs
    // the base value and reads its own fields. The pretty and compact renderings appear where each
    // one is produced.
    EXPECT_EQ(messages(sink),
              (std::vector<std::string>{
                  R"(reading struct with name "point3" and base "point")",
                  R"(reading struct with name "point" and base "")",
                  "reading 2 fields",
                  "decoded field 'x' with type `int16`: 1",
                  "decoded field 'y' with type `int16`: 2",
                  "fully decoded `point` struct: " + yelv::json::debug_pretty(base),
                  "base " + yelv::json::debug(base),
                  "reading 1 fields",
                  "decoded field 'z' with type `int16`: 3",
                  "fully decoded `point3` struct: " + yelv::json::debug_pretty(json(R"({"x": 1, "y": 2, "z": 3})")),
                  R"(reading array of 2 elements of type "uint8")",
              }));
    // Opening spans only while encoding keeps decode output to events.
    EXPECT_TRUE(sink.spans.empty());
}

namespace {

// Every text that reaches the sink, from any target: messages and field values.
struct TextSink : yelv::diag::Sink {
    // Collects messages and field values from every target, so a key text logged anywhere outside
    // the serializer is caught too.
    std::vector<std::string> texts;
    void event(const yelv::diag::Event& e) override {
        texts.push_back(e.message);
        for (const auto& field : e.fields) texts.push_back(field.value);
    }
    void span(const yelv::diag::SpanRecord& s) override {
        // Span fields are included as well, since encoding spans carry the input value as a field.
        for (const auto& field : s.fields) texts.push_back(field.value);
    }
};

}  // namespace

// Passes a private key through every route that can log it: binary, text and JSON conversion, a
// string field, a malformed key, and a full ABI encode and decode in two text forms. Then no
// logged text may contain any form of it.
TEST(ABIDiagnostics, NoEventCarriesAPrivateKey) {
    using yelv::AntelopeType;
    using yelv::AntelopeValue;
    const std::string wif(yelv::PrivateKey::eosio_dev_setting());
    const yelv::PrivateKey key = yelv::PrivateKey::new_(wif).value();
    const std::string text = key.to_string().value();
    Bytes packed;
    key.to_bin(packed);
    // The raw key bytes as hex, so a binary dump of the key is also searched for.
    const std::string hex = yelv::to_hex(key.data);

    // One struct places the key as a plain field, an array item, an optional payload, a variant
    // case, and as text in a string field.
    const ABI abi = build(R"({"version": "eosio::abi/1.1",
      "structs": [{"name": "keys", "base": "", "fields": [
        {"name": "one", "type": "private_key"}, {"name": "many", "type": "private_key[]"},
        {"name": "maybe", "type": "private_key?"}, {"name": "either", "type": "either"},
        {"name": "note", "type": "string"}]}],
      "variants": [{"name": "either", "types": ["name", "private_key"]}]})");
    // Fills the record with one text form of the key and puts the other form in note, so each form
    // appears where a private_key is expected and where a plain string is.
    const auto record = [&](std::string_view given) {
        return json(fmt::format(R"({{"one": "{0}", "many": ["{0}", "{1}"], "maybe": "{0}",
                                   "either": ["private_key", "{0}"], "note": "{1}"}})",
                                given, text));
    };

    TextSink sink;
    // Trace level, the most detailed, so every event that could carry a key reaches the sink.
    yelv::diag::set_sink(&sink, yelv::diag::Level::Trace);
    {
        ByteStream in(packed.view());
        auto read = AntelopeValue::from_bin(AntelopeType::PrivateKey, in);
        EXPECT_TRUE(read && read->to_variant());
        EXPECT_TRUE(AntelopeValue::from_str(AntelopeType::PrivateKey, wif));
        EXPECT_TRUE(AntelopeValue::from_str(AntelopeType::PrivateKey, text));
        EXPECT_TRUE(AntelopeValue::from_variant(AntelopeType::PrivateKey, yelv::json::Value(wif)));
        // A key given where text is expected, and a mistyped key, are hidden too.
        EXPECT_TRUE(AntelopeValue::from_str(AntelopeType::String, text));
        // A key cut at 50 characters with an extra character must fail to parse, and even this
        // broken text must not be logged.
        EXPECT_FALSE(AntelopeValue::from_str(AntelopeType::PrivateKey, wif.substr(0, 50) + "x"));
        // Both accepted text forms of the key go through the ABI round trip.
        for (const std::string& given : {wif, text}) {
            auto encoded = encode(abi, "keys", record(given));
            ASSERT_TRUE(encoded) << encoded.error();
            auto decoded = decode(abi, "keys", *encoded);
            ASSERT_TRUE(decoded) << decoded.error();
            // The decoded value still holds the key: only the logging is masked, not the data.
            EXPECT_NE(decoded->json.find(text), std::string::npos);  // the value itself is not hidden
        }
    }
    yelv::diag::set_sink(nullptr);

    // The search below proves something only if a fair number of texts was captured.
    ASSERT_GT(sink.texts.size(), 50U);
    bool hidden_seen = false;
    for (const std::string& shown : sink.texts) {
        // Besides the whole texts, the 50-character prefix from the broken key, the text without
        // its first seven characters, and the raw hex must also be absent.
        for (const std::string& secret : {wif, wif.substr(0, 50), text, text.substr(7), hex}) {
            EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        }
        // At least one text must contain the hidden marker, which shows that keys were masked, not
        // just never logged.
        hidden_seen = hidden_seen || shown.find(yelv::diag::kHidden) != std::string::npos;
    }
    EXPECT_TRUE(hidden_seen);
    // The raw 32-byte read is logged with its hex replaced by two dots; the message must appear
    // exactly in this form.
    EXPECT_NE(std::ranges::find(sink.texts, "read 32 bytes - hex: .."), sink.texts.end());
}
