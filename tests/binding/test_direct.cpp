// Decoding straight into Python objects agrees with decoding to JSON and
// converting the JSON value: the same objects (kinds, key order), and the same
// exception for every truncation of the data and for data that cannot decode.

#include "python.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "abi/abi.hpp"
#include "bytestream.hpp"
#include "json/reader.hpp"
#include "keys.hpp"
#include "ref.hpp"
#include "sink.hpp"
#include "util.hpp"

// Declared here so that SetUpTestSuite can register it as the built-in module "yelv" with
// PyImport_AppendInittab, which must happen before the interpreter starts.
PyMODINIT_FUNC PyInit_yelv(void);

namespace yelv::py {
namespace {

// The ABI every test decodes against. "alias" is a typedef of "base", "all" has one field of each
// built-in type named here, and "choice" has four alternatives. "derived" and "flat" have the same
// binary layout: derived's inherited uint8 "x" comes first, and its own fields match flat's in
// type and order. So bytes encoded as "flat" can be decoded as "derived".
constexpr std::string_view kAbi = R"({
  "version": "eosio::abi/1.2",
  "types": [{"new_type_name": "alias", "type": "base"}],
  "structs": [
    {"name": "base", "base": "", "fields": [{"name": "x", "type": "uint8"}]},
    {"name": "empty", "base": "", "fields": []},
    {"name": "all", "base": "", "fields": [
      {"name": "bool", "type": "bool"}, {"name": "int8", "type": "int8"}, {"name": "int16", "type": "int16"},
      {"name": "int32", "type": "int32"}, {"name": "int64", "type": "int64"}, {"name": "int128", "type": "int128"},
      {"name": "uint8", "type": "uint8"}, {"name": "uint16", "type": "uint16"}, {"name": "uint32", "type": "uint32"},
      {"name": "uint64", "type": "uint64"}, {"name": "uint128", "type": "uint128"},
      {"name": "varint32", "type": "varint32"}, {"name": "varuint32", "type": "varuint32"},
      {"name": "float32", "type": "float32"}, {"name": "float64", "type": "float64"},
      {"name": "float128", "type": "float128"}, {"name": "bytes", "type": "bytes"}, {"name": "string", "type": "string"},
      {"name": "time_point", "type": "time_point"}, {"name": "time_point_sec", "type": "time_point_sec"},
      {"name": "block_timestamp_type", "type": "block_timestamp_type"},
      {"name": "checksum160", "type": "checksum160"}, {"name": "checksum256", "type": "checksum256"},
      {"name": "checksum512", "type": "checksum512"}, {"name": "public_key", "type": "public_key"},
      {"name": "private_key", "type": "private_key"}, {"name": "signature", "type": "signature"},
      {"name": "name", "type": "name"}, {"name": "symbol_code", "type": "symbol_code"},
      {"name": "symbol", "type": "symbol"}, {"name": "asset", "type": "asset"},
      {"name": "extended_asset", "type": "extended_asset"}]},
    {"name": "derived", "base": "base", "fields": [
      {"name": "v", "type": "choice"}, {"name": "o", "type": "uint16?"}, {"name": "items", "type": "base[]"},
      {"name": "x", "type": "string"}, {"name": "nested", "type": "choice[]?"}, {"name": "e", "type": "uint8$"}]},
    {"name": "flat", "base": "", "fields": [
      {"name": "x", "type": "uint8"}, {"name": "v", "type": "choice"}, {"name": "o", "type": "uint16?"},
      {"name": "items", "type": "base[]"}, {"name": "y", "type": "string"}, {"name": "nested", "type": "choice[]?"},
      {"name": "e", "type": "uint8$"}]}
  ],
  "variants": [{"name": "choice", "types": ["uint8", "string", "base", "float64[]"]}]
})";

// One value for each field of "all", in field order, including the int128 minimum and the uint64
// and uint128 maxima. The 128-bit integers and float128 are written as JSON strings.
constexpr std::string_view kAllValues = R"({
  "bool": true, "int8": -5, "int16": -300, "int32": -70000, "int64": -9000000000,
  "int128": "-170141183460469231731687303715884105728", "uint8": 200, "uint16": 60000, "uint32": 4000000000,
  "uint64": 18446744073709551615, "uint128": "340282366920938463463374607431768211455", "varint32": -1,
  "varuint32": 300, "float32": 0.1, "float64": 1.5e300, "float128": "00112233445566778899aabbccddeeff",
  "bytes": "0a0b", "string": "h\u00e9llo", "time_point": "2024-01-01T00:00:00.500",
  "time_point_sec": "2024-01-01T00:00:00", "block_timestamp_type": "2024-01-01T00:00:00.500",
  "checksum160": "00112233445566778899aabbccddeeff00112233",
  "checksum256": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
  "checksum512": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
  "public_key": "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV",
  "private_key": "5KVfyNngiW6IyNibhN93JFOIL4PstvFW2drAuOdxNcR60egvLV7",
  "signature": "SIG_K1_KHaoaL87dvRyEr7NU76whinwf6bpuJS6oSTiQhNn4jretN6GHLuWf8qsJzVnp3XQCJhiFjZjp1Epax6sYRxVmYZzRvgH3X",
  "name": "eosio.token", "symbol_code": "EOS", "symbol": "4,EOS", "asset": "-1.0000 EOS",
  "extended_asset": {"quantity": "1.0000 EOS", "contract": "eosio.token"}
})";

// Values in "flat" form. Between them, "v" and "nested" use all four alternatives of "choice". "o"
// is an absent optional, "nested" holds an empty string, and "e" fills the binary extension field.
constexpr std::string_view kDerivedValues = R"({
  "x": 7, "v": ["base", {"x": 1}], "o": null, "items": [{"x": 2}, {"x": 3}], "y": "s", "nested": [["float64[]", [1.5, 2]],
  ["string", ""], ["uint8", 9]], "e": 4
})";

// Each helper reduces a result or a failure to one string through outcome, so a single EXPECT_EQ
// compares objects and exceptions alike.
class DirectDecoding : public ::testing::Test {
protected:
    // Runs once per suite. If an interpreter is already running, the module can no longer be
    // registered, so the function does nothing. Py_InitializeEx(0) starts Python without
    // installing its signal handlers.
    static void SetUpTestSuite() {
        if (Py_IsInitialized()) return;
        PyImport_AppendInittab("yelv", &PyInit_yelv);
        Py_InitializeEx(0);
    }

    // Built on the first call and kept in a function-local static, so all tests share one ABI. A
    // definition that fails to build throws std::runtime_error carrying the error's message.
    static const abi::ABI& test_abi() {
        static const abi::ABI built = [] {
            auto abi = abi::ABI::from_str(kAbi);
            if (!abi) throw std::runtime_error(abi.error().message());
            return std::move(*abi);
        }();
        return built;
    }

    static Bytes encode(std::string_view type, std::string_view json_text) {
        const auto value = json::parse(json_text);
        EXPECT_TRUE(value.has_value()) << json_text;
        Bytes out;
        EXPECT_TRUE(test_abi().encode_variant_(true, out, type, *value).has_value()) << json_text;
        return out;
    }

    // The repr of the result (kinds and key order show in it), or the
    // exception's type and text.
    static std::string outcome(Ref result) {
        if (!result) {
            PyObject* type = nullptr;
            PyObject* value = nullptr;
            PyObject* traceback = nullptr;
            PyErr_Fetch(&type, &value, &traceback);
            PyErr_NormalizeException(&type, &value, &traceback);
            const Ref owned_type = Ref::steal(type), owned_value = Ref::steal(value), owned_tb = Ref::steal(traceback);
            const Ref text = Ref::steal(PyObject_Str(owned_value.get()));
            return fmt::format("{}: {}", reinterpret_cast<PyTypeObject*>(type)->tp_name,
                               text ? PyUnicode_AsUTF8(text.get()) : "?");
        }
        const Ref shown = Ref::steal(PyObject_Repr(result.get()));
        return shown ? PyUnicode_AsUTF8(shown.get()) : "repr failed";
    }

    // decode_to_python yields an object or an error. On error, an empty Ref is passed on so that
    // outcome reports whichever Python exception is pending.
    static std::string direct(const KeyCache& keys, std::string_view type, std::span<const std::uint8_t> data) {
        auto result = decode_to_python(test_abi(), keys, data, type);
        return outcome(result ? std::move(*result) : Ref());
    }

    // The reference path. It decodes to a JSON value from a ByteStream. On failure, raise_error
    // turns the decoder's error into a Python exception, which outcome then reads back; on
    // success, from_json converts the value.
    static std::string through_json(std::string_view type, std::span<const std::uint8_t> data) {
        ByteStream stream(data);
        auto value = test_abi().decode_variant_(stream, type);
        if (!value) {
            raise_error(value.error());
            return outcome(Ref());
        }
        return outcome(from_json(*value));
    }

    // Every prefix of the data and the data with a byte after it.
    static void expect_agreement(std::string_view type, Bytes data) {
        // One KeyCache serves every size within this call.
        const KeyCache keys(test_abi());
        data.push_back(0xff);
        for (std::size_t size = 0; size <= data.size(); ++size) {
            SCOPED_TRACE(fmt::format("{} of {} bytes", type, size));
            const auto prefix = data.view().first(size);
            EXPECT_EQ(direct(keys, type, prefix), through_json(type, prefix));
        }
    }
};

// The second check rules out both paths being wrong in the same way: the direct repr must open
// with the first fields in declaration order, with bool shown as True.
TEST_F(DirectDecoding, EveryBuiltInTypeAndEveryTruncation) {
    expect_agreement("all", encode("all", kAllValues));
    EXPECT_TRUE(direct(KeyCache(test_abi()), "all", encode("all", kAllValues).view())
                    .starts_with("{'bool': True, 'int8': -5"));
}

// The hex is little-endian, so the last byte holds the top bits. 0x80 there alone gives the int128
// minimum. In the last case, the single 01 at byte 8 gives 2^64, that is 18446744073709551616, one
// past the uint64 maximum. The quoted expectations show 128-bit integers come back as Python
// strings.
TEST_F(DirectDecoding, The128BitExtremesKeepEveryDigit) {
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"int128", "00000000000000000000000000000080", "'-170141183460469231731687303715884105728'"},
        {"int128", "ffffffffffffffffffffffffffffff7f", "'170141183460469231731687303715884105727'"},
        {"uint128", "ffffffffffffffffffffffffffffffff", "'340282366920938463463374607431768211455'"},
        {"uint128", "00000000000000000100000000000000", "'18446744073709551616'"},
    };
    const KeyCache keys(test_abi());
    for (const auto& [type, hex, expected] : cases) {
        const auto data = Bytes::from_hex(hex);
        ASSERT_TRUE(data.has_value()) << hex;
        EXPECT_EQ(direct(keys, type, data->view()), expected) << type << " " << hex;
    }
}

TEST_F(DirectDecoding, StructsWithBasesVariantsArraysAndOptionals) {
    // The derived struct's own "x" replaces its base's in place.
    expect_agreement("derived", encode("flat", kDerivedValues));
    // Variant alternatives inside an array, one of them a struct.
    expect_agreement("choice[]", encode("choice[]", R"([["uint8", 1], ["base", {"x": 2}], ["string", "s"]])"));
    // "alias" reaches "base" through the typedef, here as array items.
    expect_agreement("alias[]", encode("alias[]", R"([{"x": 4}, {"x": 5}])"));
    expect_agreement("alias?", encode("alias?", "null"));
    // More items than bytes: the list grows rather than being made at its size.
    expect_agreement("empty[][]", encode("empty[][]", R"([[{}, {}, {}], [], [{}]])"));
}

// Every entry goes through expect_agreement. So the full bytes, each truncation and the form with
// a trailing byte must all end the same way on both paths, with matching exception type and text.
// The last two entries are an unknown type name and a fixed-size array.
TEST_F(DirectDecoding, ValuesTheDataCannotHold) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"float64[]", "03000000000000f87f000000000000f07f000000000000f0ff"},  // NaN and the infinities
        {"float32?", "010000c07f"},
        {"time_point", "ffffffffffffff7f"},                                  // no text form
        {"public_key[]", "0102" "111111111111111111111111111111111111111111111111111111111111111111"},  // WebAuthn
        {"uint8[]", "c1843d"},                                               // too many items
        {"base[]", "c0843d"},                                                // items run out
        {"choice", "09"},                                                    // no such alternative
        {"string", "02c328"},                                                // not UTF-8
        {"symbol_code", "ff00000000000000"},                                 // a code no text parser takes
        {"nosuchtype", "00"},
        {"base[2]", "0102"},
    };
    for (const auto& [type, hex] : cases) {
        auto data = Bytes::from_hex(hex);
        ASSERT_TRUE(data.has_value()) << hex;
        expect_agreement(type, std::move(*data));
    }
}

// Builds 600 strings whose kind cycles with i % 4 and then checks object identity. Indices 0 and
// 28 both have i % 4 == 0 and i % 7 == 0, so both are "memo 0" and must be one object. Indices 2
// and 14 both have i % 4 == 2 and i % 3 == 2, so they hold the same 71-character text yet must
// stay separate objects.
TEST_F(DirectDecoding, LargeDecodingsShareTheirShortTexts) {
    // Short ASCII texts repeat; non-ASCII, long and empty ones are mixed in.
    std::string items = "[";
    for (int i = 0; i < 600; ++i) {
        if (i > 0) items += ',';
        switch (i % 4) {
            case 0: items += fmt::format("\"memo {}\"", i % 7); break;
            case 1: items += "\"caf\u00e9\""; break;
            case 2: items += fmt::format("\"{}{}\"", std::string(70, 'x'), i % 3); break;
            default: items += "\"\""; break;
        }
    }
    items += ']';
    const Bytes data = encode("string[]", items);
    // The 150 long texts alone take over 10,000 bytes, so this bound holds easily; it makes sure
    // the decoding is a large one.
    ASSERT_GE(data.size(), 4096u);
    const KeyCache keys(test_abi());
    // Checks the full list, the list one byte short, and half of it. Item 599 has 599 % 4 == 3, an
    // empty string, so dropping the last byte removes its length byte and leaves one item fewer
    // than the count. Half the data ends inside some item.
    for (const std::size_t size : {data.size(), data.size() - 1, data.size() / 2}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(direct(keys, "string[]", data.view().first(size)), through_json("string[]", data.view().first(size)));
    }
    // PyList_GET_ITEM returns borrowed references, so comparing the pointers compares the objects
    // themselves, not their texts.
    auto list = decode_to_python(test_abi(), keys, data.view(), "string[]");
    ASSERT_TRUE(list);
    EXPECT_EQ(PyList_GET_ITEM(list->get(), 0), PyList_GET_ITEM(list->get(), 28));   // "memo 0" twice
    EXPECT_NE(PyList_GET_ITEM(list->get(), 2), PyList_GET_ITEM(list->get(), 14));   // long texts are not shared
}

// Two decodings of the same struct use one cache. The first key of both dicts must be the very
// same object, not merely an equal string.
TEST_F(DirectDecoding, KeysAreMadeOncePerCache) {
    const KeyCache keys(test_abi());
    const Bytes data = encode("base", R"({"x": 1})");
    auto first = decode_to_python(test_abi(), keys, data.view(), "base");
    auto second = decode_to_python(test_abi(), keys, data.view(), "base");
    ASSERT_TRUE(first && second);
    PyObject* key_one = nullptr;
    PyObject* key_two = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    ASSERT_TRUE(PyDict_Next(first->get(), &position, &key_one, &value));
    // Reset so that PyDict_Next starts again at the beginning, this time of the second dict.
    position = 0;
    ASSERT_TRUE(PyDict_Next(second->get(), &position, &key_two, &value));
    EXPECT_EQ(key_one, key_two);
}

}  // namespace
}  // namespace yelv::py
