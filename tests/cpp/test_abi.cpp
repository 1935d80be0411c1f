// ABI errors, and building an ABI from definition JSON: the version check,
// the duplicate checks, validation, the type check, hostile definitions
// (cycles, deep chains, long suffixes), the debug form and the published ABIs.

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <memory>
#include <thread>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "abi/abi.hpp"
#include "abi/error.hpp"
#include "abi/keyedhash.hpp"
#include "json/reader.hpp"
#include "types/antelopevalue.hpp"

using yelv::full_error_message;
using yelv::abi::ABI;
using yelv::abi::ABIError;
using yelv::abi::TypeName;

namespace {

// Dereferences the parse result unchecked, so callers pass only valid JSON.
yelv::json::Value json(std::string_view text) { return *yelv::json::parse(text); }

// Wraps the parsed value in a shared pointer to const, the form IncompatibleVariantTypes stores.
yelv::abi::JsonValueBox boxed(std::string_view text) {
    return std::make_shared<const yelv::json::Value>(json(text));
}

// "built" or the full message chain of the failure.
std::string build(std::string_view text) {
    auto abi = ABI::from_str(text);
    return abi ? std::string("built") : full_error_message(abi.error());
}

ABI build_ok(std::string_view text) {
    auto abi = ABI::from_str(text);
    if (!abi) ADD_FAILURE() << text << ": " << full_error_message(abi.error());
    return std::move(abi.value());
}

// A definition with the given members besides the version.
std::string abi_text(std::string_view members) {
    return fmt::format(R"({{"version": "eosio::abi/1.1"{}{}}})", members.empty() ? "" : ", ", members);
}

using yelv::test::builtin_text;

// The prefix of every IntegrityError message. Tests strip it off or prepend it before comparing.
constexpr std::string_view kIntegrity = "integrity error: ";

}  // namespace

// ---- ABIError ----------------------------------------------------------------------

TEST(ABIError, MessagesAndChains) {
    yelv::Bytes empty;
    yelv::ByteStream stream(empty.view());
    auto read = yelv::AntelopeValue::from_bin(yelv::AntelopeType::Uint32, stream);
    ASSERT_FALSE(read);
    auto conversion = yelv::AntelopeValue::from_variant(yelv::AntelopeType::Uint8, json(R"("x")"));
    ASSERT_FALSE(conversion);
    const std::string conversion_message = full_error_message(conversion.error());
    std::array<std::uint8_t, 1> hex_out{};
    auto hex = yelv::decode_hex_exact("zz", hex_out);
    ASSERT_FALSE(hex);

    struct Case {
        ABIError error;
        std::string chain;
    };
    const std::vector<Case> cases = {
        {ABIError::DeserializeError{"single `AntelopeValue`", read.error()},
         "cannot deserialize single `AntelopeValue` from stream: stream error: stream ended, tried to read 4 "
         "byte(s) but only 0 available"},
        {ABIError::VersionError{"eosio::abi/2.0"}, "unsupported ABI version: \"eosio::abi/2.0\""},
        {ABIError::IncompatibleVersionError{"a", "b"}, "incompatible versions: \"a\" vs. \"b\""},
        {ABIError::IntegrityError{"x"}, "integrity error: x"},
        {ABIError::EncodeError{"x"}, "encode error: x"},
        {ABIError::DecodeError{"x"}, "decode error: x"},
        {ABIError::HexABIError{hex.error()}, "cannot decode hex representation for hex ABI: " + hex.error().message()},
        {ABIError::UnknownABIError{"foo"}, "unknown ABI with name: 'foo'"},
        {ABIError::NoMatchingABIError{"t"}, "no matching ABI for typename: 't'"},
        {ABIError::LeftoverDataInStream{}, "leftover data in stream"},
        {yelv::abi::variant_conversion_error(json(R"("x")"), yelv::InvalidValue(conversion.error())),
         "cannot convert variant to AntelopeValue: \"x\": " + conversion_message},
        {ABIError::IncompatibleVariantTypes{"uint8[]", boxed("5")},
         "cannot convert given variant 5 to Antelope type \"uint8[]\""},
        {ABIError::IncompatibleVariantTypes{"uint8[]", boxed(R"("abc")")},
         "cannot convert given variant \"abc\" to Antelope type \"uint8[]\""},
        {ABIError::IncompatibleVariantTypes{"t", boxed(R"({"a": [1, "b\n"]})")},
         "cannot convert given variant {\"a\":[1,\"b\\n\"]} to Antelope type \"t\""},
    };
    for (const auto& c : cases) EXPECT_EQ(full_error_message(c.error), c.chain) << c.error.debug();

    // The message alone carries nothing of the source.
    EXPECT_EQ(cases[0].error.message(), "cannot deserialize single `AntelopeValue` from stream");
    // Entries 3 to 5 are IntegrityError, EncodeError and DecodeError, which carry only text and so
    // report no source.
    for (std::size_t i = 3; i <= 5; ++i) EXPECT_EQ(cases[i].error.source(), nullptr) << cases[i].error.debug();
}

// debug() prints a nested structural form with names, field labels and escaped quoted strings. The
// JsonError case shows the parser's message with its line and column.
TEST(ABIError, DebugForms) {
    yelv::Bytes empty;
    yelv::ByteStream stream(empty.view());
    EXPECT_EQ(ABIError(ABIError::IntegrityError{"a \"b\""}).debug(), R"(IntegrityError { message: "a \"b\"" })");
    EXPECT_EQ(ABIError(ABIError::LeftoverDataInStream{}).debug(), "LeftoverDataInStream");
    EXPECT_EQ(ABIError(ABIError::IncompatibleVersionError{"a", "b"}).debug(),
              R"(IncompatibleVersionError { a: "a", b: "b" })");
    EXPECT_EQ(ABIError(ABIError::IncompatibleVariantTypes{"uint8[]", boxed("[1]")}).debug(),
              R"(IncompatibleVariantTypes { typename: "uint8[]", value: Array [Number(1)] })");
    EXPECT_EQ(ABIError(ABIError::DeserializeError{"array item", stream.read_byte().error()}).debug(),
              R"(DeserializeError { what: "array item", source: StreamError { source: Ended { wanted: 1, available: 0 } } })");
    const auto json_error = ABI::from_str("");
    ASSERT_FALSE(json_error);
    EXPECT_EQ(json_error.error().debug(),
              R"(JsonError { source: Error("EOF while parsing a value", line: 1, column: 0) })");
}

// or_variant_conversion_error passes a successful conversion through unchanged. On failure, the
// VariantConversionError keeps its own copy of the value: equal to big but at another address. Its
// source() points at the conversion error stored inside it.
TEST(ABIError, VariantConversionCopiesTheValueOnlyOnFailure) {
    const auto value = json("7");
    auto passed = yelv::abi::or_variant_conversion_error(
        yelv::AntelopeValue::from_variant(yelv::AntelopeType::Uint8, value), value);
    ASSERT_TRUE(passed);
    EXPECT_EQ(*passed, yelv::AntelopeValue(std::uint8_t{7}));

    auto big = json(R"({"deep": [[{"x": null}], 300]})");
    auto failed = yelv::abi::or_variant_conversion_error(
        yelv::AntelopeValue::from_variant(yelv::AntelopeType::Uint8, big), big);
    ASSERT_FALSE(failed);
    // get_if yields null unless the error holds that alternative, so the next assertion also
    // checks the error's kind.
    const auto* e = failed.error().get_if<ABIError::VariantConversionError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e->v, big);
    EXPECT_NE(e->v.get(), &big);
    ASSERT_NE(failed.error().source(), nullptr);
    EXPECT_EQ(failed.error().source(), &e->source.error());
}

// A SerializeError wrapping a boxed ABIError exposes it through source(), with both its message
// and its debug form intact.
TEST(ABIError, BoxedInSerializeErrorKeepsItsChain) {
    const yelv::SerializeError wrapped =
        yelv::SerializeError::ABIError{yelv::Box<ABIError>(ABIError(ABIError::UnknownABIError{"foo"}))};
    ASSERT_NE(wrapped.source(), nullptr);
    EXPECT_EQ(wrapped.source()->message(), "unknown ABI with name: 'foo'");
    EXPECT_EQ(wrapped.source()->debug(), R"(UnknownABIError { name: "foo" })");
}

// ---- building --------------------------------------------------------------------

TEST(ABI, VersionAloneBuildsEmptyMaps) {
    const ABI abi = build_ok(R"({"version": "eosio::abi/1.0"})");
    EXPECT_EQ(abi.debug(), "ABI { typedefs: {}, structs: {}, actions: {}, tables: {}, variants: {}, action_results: {} }");
}

// In the debug form, keys of typedefs, structs and variants are quoted, while keys of actions,
// tables and action results, which are Names, are printed bare.
TEST(ABI, DebugForm) {
    const ABI abi = build_ok(abi_text(R"("structs": [{"name": "hi", "fields": [{"name": "user", "type": "name"}]}],
                                         "actions": [{"name": "hi", "type": "hi"}])"));
    EXPECT_EQ(abi.debug(),
              R"(ABI { typedefs: {}, structs: {"hi": Struct { name: "hi", base: "", fields: [Field { name: "user", type_: "name" }] }}, )"
              R"(actions: {hi: "hi"}, tables: {}, variants: {}, action_results: {} })");
    const ABI other = build_ok(abi_text(R"("types": [{"new_type_name": "a\"b", "type": "name"}],
                                           "tables": [{"name": "t", "type": "a\"b", "key_names": []}],
                                           "variants": [{"name": "v", "types": ["name", "uint8"]}],
                                           "action_results": [{"name": "r", "result_type": "v"}])"));
    EXPECT_EQ(other.debug(), R"(ABI { typedefs: {"a\"b": "name"}, structs: {}, actions: {}, tables: {t: "a\"b"}, )"
                             R"(variants: {"v": Variant { name: "v", types: ["name", "uint8"] }}, )"
                             R"(action_results: {r: "v"} })");
}

// Empty input and an object without "version" fail while reading JSON, with the parser's position
// in the message. Valid JSON of the wrong shape, like "[1]", is a JsonError too.
TEST(ABI, NotADefinitionIsAJsonError) {
    EXPECT_EQ(build(""), "cannot deserialize ABIDefinition from JSON: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(build("{}"), "cannot deserialize ABIDefinition from JSON: missing field `version` at line 1 column 2");
    const auto error = ABI::from_str("[1]");
    ASSERT_FALSE(error);
    EXPECT_TRUE(error.error().is<ABIError::JsonError>());
}

// Every accepted string begins with "eosio::abi/1.", whatever follows the dot. None of the
// rejected ones does, and that includes a different letter case and a missing dot. A rejected
// version is stored in the error exactly as given.
TEST(ABI, Versions) {
    for (const std::string_view version : {"eosio::abi/1.", "eosio::abi/1.0", "eosio::abi/1.2", "eosio::abi/1.x"}) {
        EXPECT_EQ(build(fmt::format(R"({{"version": "{}"}})", version)), "built") << version;
    }
    for (const std::string_view version : {"eosio::abi/1", "eosio::abi/2.0", "1.2", "", "EOSIO::abi/1.0"}) {
        const auto abi = ABI::from_str(fmt::format(R"({{"version": "{}"}})", version));
        ASSERT_FALSE(abi) << version;
        const auto* e = abi.error().get_if<ABIError::VersionError>();
        ASSERT_NE(e, nullptr) << version;
        EXPECT_EQ(e->version, version);
        EXPECT_EQ(abi.error().message(), fmt::format("unsupported ABI version: \"{}\"", version));
    }
}

// One failure per definition, so that the map order does not decide the message.
TEST(ABI, ConstructionFailures) {
    struct Case {
        std::string_view members;
        std::string_view message;  // after "integrity error: "; empty: builds
    };
    // Among the cases that build: a typedef may share its name with a variant, and "uint8[][4]?"
    // is a valid target. A struct may refer to itself through fields with any suffix, unlike a
    // typedef. "$" is accepted on a field type but rejected in typedefs, variants and action
    // results, and a doubled "$$" is rejected even on a field.
    const std::vector<Case> cases = {
        // Type definitions may not take the name of a known type.
        {R"("types": [{"new_type_name": "uint8", "type": "uint16"}])", "type already exists: `uint8`"},
        {R"("types": [{"new_type_name": "uint8[]", "type": "uint16"}])", "type already exists: `uint8[]`"},
        {R"("types": [{"new_type_name": "s", "type": "uint16"}], "structs": [{"name": "s", "fields": []}])",
         "type already exists: `s`"},
        {R"("types": [{"new_type_name": "v", "type": "uint16"}], "variants": [{"name": "v", "types": ["uint8"]}])",
         ""},
        {R"("types": [{"new_type_name": "t", "type": "uint8"}, {"new_type_name": "t", "type": "uint16"}])",
         "type already exists: `t`"},
        {R"("types": [{"new_type_name": "t", "type": "nosuch"}, {"new_type_name": "t", "type": "uint16"}])",
         "duplicate type definition detected"},
        // a to b, b to a, then a again: the type check of the third meets the
        // cycle and ends; the repeated name is reported.
        {R"("types": [{"new_type_name": "a", "type": "b"}, {"new_type_name": "b", "type": "a"},
                      {"new_type_name": "a", "type": "uint8"}])",
         "duplicate type definition detected"},
        // Duplicates, in the order of the checks; identical records are duplicates too.
        {R"("structs": [{"name": "s", "fields": []}, {"name": "s", "fields": []}])",
         "duplicate struct definition detected"},
        {R"("actions": [{"name": "hi", "type": "uint8"}, {"name": "hi", "type": "uint8"}])",
         "duplicate action definition detected"},
        {R"("tables": [{"name": "t", "type": "uint8", "key_names": []}, {"name": "t", "type": "uint8", "key_names": []}])",
         "duplicate table definition detected"},
        {R"("variants": [{"name": "v", "types": []}, {"name": "v", "types": []}])",
         "duplicate variants definition detected"},
        {R"("action_results": [{"name": "r", "result_type": "uint8"}, {"name": "r", "result_type": "uint8"}])",
         "duplicate action result definition detected"},
        {R"("structs": [{"name": "s", "fields": []}, {"name": "s", "fields": []}],
            "actions": [{"name": "hi", "type": "uint8"}, {"name": "hi", "type": "uint8"}])",
         "duplicate struct definition detected"},
        // Type definitions.
        {R"("types": [{"new_type_name": "a", "type": "a"}])", "circular reference in type `a`"},
        {R"("types": [{"new_type_name": "", "type": "uint8"}])", "empty name in typedef"},
        {R"("types": [{"new_type_name": "a", "type": "nosuch"}])", "invalid type used in typedef `nosuch`"},
        {R"("types": [{"new_type_name": "a", "type": "uint8$"}])", "invalid type used in typedef `uint8$`"},
        {R"("types": [{"new_type_name": "a", "type": "uint8[][4]?"}])", ""},
        // A definition that comes back to itself through suffixes never ends in a type.
        {R"("types": [{"new_type_name": "a", "type": "a[]"}])", "circular reference in type `a`"},
        {R"("types": [{"new_type_name": "a", "type": "a?"}], "variants": [{"name": "a", "types": ["uint8"]}])",
         "circular reference in type `a`"},
        // Structs.
        {R"("structs": [{"name": "", "fields": []}])", "empty name in struct definition"},
        {R"("structs": [{"name": "s", "base": "nosuch", "fields": []}])", "invalid type used in 's::base': `nosuch`"},
        {R"("structs": [{"name": "s", "base": "s", "fields": []}])", "circular reference in struct 's'"},
        {R"("structs": [{"name": "p", "fields": []}, {"name": "s", "base": "t", "fields": []}],
            "types": [{"new_type_name": "t", "type": "p"}])",
         "invalid type used in 's::base': `t`"},
        {R"("structs": [{"name": "p", "fields": []}, {"name": "s", "base": "p", "fields": []}])", ""},
        {R"("structs": [{"name": "s", "fields": [{"name": "a", "type": "uint8$"}]}])", ""},
        {R"("structs": [{"name": "s", "fields": [{"name": "a", "type": "uint8$$"}]}])",
         "invalid type used in field 's::a': `uint8$$`"},
        {R"("structs": [{"name": "s", "fields": [{"name": "a", "type": "nosuch[]"}]}])",
         "invalid type used in field 's::a': `nosuch[]`"},
        {R"("structs": [{"name": "node", "fields": [{"name": "a", "type": "node"}, {"name": "b", "type": "node?"},
                                                  {"name": "c", "type": "node[]"}, {"name": "d", "type": "node[2]$"}]}])",
         ""},
        // Variants.
        {R"("variants": [{"name": "", "types": []}])", "empty name in variant definition"},
        {R"("variants": [{"name": "v", "types": ["uint8", "uint8$"]}])", "invalid type `uint8$` used in variant 'v'"},
        {R"("variants": [{"name": "v", "types": ["v[]", "v?"]}])", ""},
        // Actions, tables, action results.
        {R"("actions": [{"name": "hi", "type": ""}])", "invalid type `` used in action 'hi'"},
        {R"("actions": [{"name": "hi", "type": "uint8[4]"}])", ""},
        {R"("structs": [{"name": "s", "fields": []}], "actions": [{"name": "hi", "type": "s[2]"}])", ""},
        {R"("tables": [{"name": "t", "type": "row", "key_names": []}])", "invalid type `row` used in table 't'"},
        {R"("action_results": [{"name": "r", "result_type": "uint8?$"}])",
         "invalid type `uint8?$` used in action result 'r'"},
    };
    // An empty message means the definition must build, which build reports as "built".
    for (const auto& c : cases) {
        const std::string expected = c.message.empty() ? "built" : std::string(kIntegrity) + std::string(c.message);
        EXPECT_EQ(build(abi_text(c.members)), expected) << c.members;
    }
}

// Where a definition holds several failures, the map order decides which one
// is reported; each of them is a possible answer.
TEST(ABI, CyclesReportOneOfTheirMembers) {
    struct Case {
        std::string_view members;
        std::set<std::string> messages;
    };
    // In the second case, b and c lead to each other through suffixes, and a is drawn into that
    // loop. Whichever of the three the walk meets first is named.
    const std::vector<Case> cases = {
        {R"("types": [{"new_type_name": "a", "type": "b"}, {"new_type_name": "b", "type": "a"}])",
         {"circular reference in type `a`", "circular reference in type `b`"}},
        {R"("types": [{"new_type_name": "a", "type": "b?"}, {"new_type_name": "b", "type": "c[]"},
                      {"new_type_name": "c", "type": "b[3]"}])",
         {"circular reference in type `a`", "circular reference in type `b`", "circular reference in type `c`"}},
        {R"("structs": [{"name": "A", "base": "B", "fields": []}, {"name": "B", "base": "A", "fields": []}])",
         {"circular reference in struct 'A'", "circular reference in struct 'B'"}},
        // The message names the struct at which the walk started.
        {R"("structs": [{"name": "A", "base": "B", "fields": []}, {"name": "B", "base": "C", "fields": []}])",
         {"invalid type used in 'A::base': `C`", "invalid type used in 'B::base': `C`"}},
    };
    for (const auto& c : cases) {
        for (int attempt = 0; attempt < 8; ++attempt) {  // every build draws new hash keys
            // Each build draws new hash keys, so repeating it samples different map orders. Every
            // sampled message must be one of the allowed set.
            const std::string message = build(abi_text(c.members));
            ASSERT_TRUE(message.starts_with(kIntegrity)) << message;
            EXPECT_TRUE(c.messages.contains(message.substr(kIntegrity.size()))) << c.members << ": " << message;
        }
    }
}

// Chains of type definitions and of bases end after at most kMaxNesting
// steps, so that neither validation nor a walk over a built ABI runs long.
TEST(ABI, NestingLimit) {
    // typedef_chain(2) gives t0 → t1 and t1 → uint8, plus an action of type t0[].
    const auto typedef_chain = [](std::size_t n) {
        std::string types;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string next = i + 1 < n ? fmt::format("t{}", i + 1) : std::string("uint8");
            types += fmt::format(R"({}{{"new_type_name": "t{}", "type": "{}"}})", i == 0 ? "" : ", ", i, next);
        }
        return abi_text(fmt::format(R"("types": [{}], "actions": [{{"name": "hi", "type": "t0[]"}}])", types));
    };
    // The same chain written through suffixes, which only the stripped walk follows.
    const auto suffixed_chain = [](std::size_t n) {
        std::string types;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string next = i + 1 < n ? fmt::format("t{}[]?", i + 1) : std::string("uint8");
            types += fmt::format(R"({}{{"new_type_name": "t{}", "type": "{}"}})", i == 0 ? "" : ", ", i, next);
        }
        return abi_text(fmt::format(R"("types": [{}])", types));
    };
    // Makes n + 1 structs, s0 to sn. Each has the next as its base, and sn has none.
    const auto base_chain = [](std::size_t n) {  // s0 has n bases
        std::string structs;
        for (std::size_t i = 0; i <= n; ++i) {
            const std::string base = i < n ? fmt::format("s{}", i + 1) : std::string();
            structs += fmt::format(R"({}{{"name": "s{}", "base": "{}", "fields": []}})", i == 0 ? "" : ", ", i, base);
        }
        return abi_text(fmt::format(R"("structs": [{}])", structs));
    };
    // The expected messages below spell the limit as 32, so they take kMaxNesting to be 32.
    constexpr std::size_t kMax = ABI::kMaxNesting;
    using Chain = std::string (*)(std::size_t);
    for (const Chain chain : {Chain(typedef_chain), Chain(suffixed_chain)}) {
        const ABI abi = build_ok(chain(kMax));
        EXPECT_TRUE(abi.is_type(TypeName("t0")));
        // One link past the limit. The reported type starts with "t" whichever link the walk began
        // from.
        const std::string message = build(chain(kMax + 1));
        EXPECT_TRUE(message.starts_with("integrity error: type definitions nested more than 32 deep in type `t"))
            << message;
    }
    // resolve_type follows the whole chain of kMax links down to the built-in type.
    EXPECT_EQ(build_ok(typedef_chain(kMax)).resolve_type(TypeName("t0")).text(), "uint8");
    EXPECT_EQ(build(base_chain(kMax)), "built");
    const std::string message = build(base_chain(kMax + 1));
    EXPECT_TRUE(message.starts_with("integrity error: base structs nested more than 32 deep in struct 's")) << message;
}

// Names of any length are taken apart in one pass: long runs of suffixes
// neither hang validation nor exhaust the stack.
TEST(ABI, LongTypeNames) {
    const std::string optionals = "uint8" + std::string(200'000, '?');
    const std::string arrays = "uint8[1]" + std::string(100'000, '?') + "[]";
    std::string nested = "uint8";
    for (int i = 0; i < 50'000; ++i) nested += "[]";
    for (const std::string& type : {optionals, arrays, nested}) {
        EXPECT_EQ(build(abi_text(fmt::format(R"("actions": [{{"name": "hi", "type": "{}"}}])", type))), "built");
    }
    // Only the base is unknown here. The message repeats the whole 200,006-character name.
    const std::string bad = "nosuch" + std::string(200'000, '?');
    EXPECT_EQ(build(abi_text(fmt::format(R"("actions": [{{"name": "hi", "type": "{}"}}])", bad))),
              fmt::format("integrity error: invalid type `{}` used in action 'hi'", bad));
}

// ---- the type check and lookups --------------------------------------------------------

TEST(ABI, StripTypeSuffixesMatchesRepeatedFundamentalType) {
    // Applies fundamental_type until the name stops getting shorter. strip_type_suffixes must
    // reach that same fixed point in one call, including for the malformed bracket forms below.
    const auto repeated = [](TypeName name) {
        for (TypeName next = name.fundamental_type(); next.size() != name.size(); next = name.fundamental_type()) {
            name = next;
        }
        return name;
    };
    for (const std::string_view name : {"", "x", "x[]", "x[][]", "x?", "x[]?", "x[4]", "x[4]?", "x[][4]", "a[1]b",
                                        "[5]", "x$", "x?$", "x[]]", "x]1[", "x[1a]", "x[-1]", "x[ 1]", "[]", "x[3]?[]?"}) {
        EXPECT_EQ(yelv::abi::strip_type_suffixes(TypeName(name)).text(), repeated(TypeName(name)).text()) << name;
    }
    // Random names over the characters that matter.
    std::mt19937 random(12345);
    constexpr std::string_view kAlphabet = "a[]?1$";
    for (int i = 0; i < 50'000; ++i) {
        std::string name(random() % 14, ' ');
        for (char& c : name) c = kAlphabet[random() % kAlphabet.size()];
        ASSERT_EQ(yelv::abi::strip_type_suffixes(TypeName(name)).text(), repeated(TypeName(name)).text()) << name;
    }
}

TEST(ABI, IsType) {
    // "int8" is also declared as a struct name and "v" as both a typedef and a variant. "$" is
    // refused after any base, and lookups are exact: case and trailing spaces matter.
    const ABI abi = build_ok(abi_text(R"("types": [{"new_type_name": "bytes32", "type": "checksum256"},
                                                   {"new_type_name": "alias", "type": "bytes32[]"},
                                                   {"new_type_name": "v", "type": "uint8"}],
                                         "structs": [{"name": "s", "fields": []}, {"name": "int8", "fields": []}],
                                         "variants": [{"name": "v", "types": ["s"]}])"));
    struct Case {
        std::string_view name;
        bool is_type;
    };
    for (const auto& [name, expected] : std::vector<Case>{
             {"uint8", true},       {"uint8[]", true},   {"uint8[][]?", true}, {"uint8[4]", true},  {"uint8?", true},
             {"extended_asset", true}, {"bytes32", true}, {"alias[]", true},   {"s", true},         {"s[2]?", true},
             {"v", true},           {"int8", true},      {"uint8$", false},    {"s$", false},       {"", false},
             {"[]", false},         {"Uint8", false},    {"nosuch", false},    {"uint8 ", false},   {"checksum256x", false},
         }) {
        EXPECT_EQ(abi.is_type(TypeName(name)), expected) << name;
    }
}

TEST(ABI, Lookups) {
    const ABI abi = build_ok(abi_text(R"("types": [{"new_type_name": "bytes32", "type": "checksum256"},
                                                   {"new_type_name": "b2", "type": "bytes32"}],
                                         "structs": [{"name": "transfer", "fields": [{"name": "a", "type": "b2"}]}],
                                         "actions": [{"name": "transfer", "type": "transfer", "ricardian_contract": "x"}],
                                         "tables": [{"name": "accounts", "type": "transfer", "key_names": ["k"]}],
                                         "variants": [{"name": "v", "types": ["b2", "string"]}],
                                         "action_results": [{"name": "transfer", "result_type": "v"}])"));
    // resolve_type follows typedefs of the whole name only: "b2" goes through bytes32 to
    // checksum256, while "bytes32[]" comes back unchanged.
    EXPECT_EQ(abi.resolve_type(TypeName("b2")).text(), "checksum256");
    EXPECT_EQ(abi.resolve_type(TypeName("bytes32[]")).text(), "bytes32[]");
    EXPECT_EQ(abi.resolve_type(TypeName("uint8")).text(), "uint8");
    ASSERT_NE(abi.find_typedef("bytes32"), nullptr);
    // find_typedef takes one step only and is null for a built-in type. Likewise, find_struct is
    // null for a name that belongs to a variant.
    EXPECT_EQ(*abi.find_typedef("bytes32"), "checksum256");
    EXPECT_EQ(abi.find_typedef("checksum256"), nullptr);
    ASSERT_NE(abi.find_struct("transfer"), nullptr);
    EXPECT_EQ(abi.find_struct("transfer")->fields.at(0).type_, "b2");
    EXPECT_EQ(abi.find_struct("v"), nullptr);
    ASSERT_NE(abi.find_variant("v"), nullptr);
    EXPECT_EQ(abi.find_variant("v")->types, (std::vector<std::string>{"b2", "string"}));
    // Actions, tables and action results are keyed by Name, so the lookups take a parsed Name
    // rather than text.
    const auto transfer = *yelv::Name::new_("transfer");
    ASSERT_NE(abi.find_action(transfer), nullptr);
    EXPECT_EQ(*abi.find_action(transfer), "transfer");
    EXPECT_EQ(abi.find_action(*yelv::Name::new_("accounts")), nullptr);
    ASSERT_NE(abi.find_table(*yelv::Name::new_("accounts")), nullptr);
    EXPECT_EQ(*abi.find_table(*yelv::Name::new_("accounts")), "transfer");
    ASSERT_NE(abi.find_action_result(transfer), nullptr);
    EXPECT_EQ(*abi.find_action_result(transfer), "v");
}

// The published ABIs build, with every record in its map.
TEST(ABI, PublishedABIsBuild) {
    struct Case {
        std::string_view file;
        std::size_t typedefs, structs, actions, tables, variants, action_results;
    };
    // The counts are the records of each bundled file; matching them shows no record was lost
    // while building.
    for (const auto& c : {Case{"eosio.json", 3, 149, 91, 36, 2, 11}, Case{"eosio.token.json", 0, 10, 8, 2, 0, 0},
                          Case{"core.vaulta.json", 0, 53, 44, 4, 0, 0}}) {
        const ABI abi = build_ok(builtin_text(c.file));
        EXPECT_EQ(abi.typedefs().size(), c.typedefs) << c.file;
        EXPECT_EQ(abi.structs().size(), c.structs) << c.file;
        EXPECT_EQ(abi.actions().size(), c.actions) << c.file;
        EXPECT_EQ(abi.tables().size(), c.tables) << c.file;
        EXPECT_EQ(abi.variants().size(), c.variants) << c.file;
        EXPECT_EQ(abi.action_results().size(), c.action_results) << c.file;
    }
    const ABI eosio = build_ok(builtin_text("eosio.json"));
    // A typedef whose target is a variant resolves to the variant's name.
    EXPECT_EQ(eosio.resolve_type(TypeName("block_signing_authority")).text(), "variant_block_signing_authority_v0");
    EXPECT_EQ(*eosio.find_action_result(*yelv::Name::new_("getpeerkeys")), "getpeerkeys_res_t");
}

// ---- the maps' hash --------------------------------------------------------------------

TEST(KeyedHash, SipHashReferenceVector) {
    // SipHash-2-4 of the bytes 00..0e under the key 00..0f (the reference test vector).
    std::vector<std::uint8_t> message(15);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
    const std::uint64_t reference = yelv::abi::siphash<2, 4>(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message);
    EXPECT_EQ(reference, 0xa129ca6149be45e5ULL);
    // Every length up to two blocks gives its own value.
    std::set<std::uint64_t> seen;
    // SipHash-1-3 with keys 1 and 2 over lengths 0 to 15 must give 16 distinct values, covering
    // tails of 0 to 7 bytes before and after the first full 8-byte word.
    for (std::size_t n = 0; n <= message.size(); ++n) {
        seen.insert(yelv::abi::siphash<1, 3>(1, 2, std::span(message.data(), n)));
    }
    EXPECT_EQ(seen.size(), 16U);
}

namespace {

// SipHash written plainly, byte by byte, to check the word loads of the library's.
std::uint64_t plain_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> m) {
    // The state starts as the two keys xored with four fixed constants. round is one SipRound;
    // each message word is absorbed with c rounds between the two xors, and finalization runs d
    // rounds.
    std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                          k1 ^ 0x7465646279746573ULL};
    const auto round = [&v] {
        v[0] += v[1], v[1] = std::rotl(v[1], 13), v[1] ^= v[0], v[0] = std::rotl(v[0], 32);
        v[2] += v[3], v[3] = std::rotl(v[3], 16), v[3] ^= v[2];
        v[0] += v[3], v[3] = std::rotl(v[3], 21), v[3] ^= v[0];
        v[2] += v[1], v[1] = std::rotl(v[1], 17), v[1] ^= v[2], v[2] = std::rotl(v[2], 32);
    };
    const auto block = [&](std::uint64_t word) {
        v[3] ^= word;
        for (int r = 0; r < c; ++r) round();
        v[0] ^= word;
    };
    std::uint64_t word = 0;
    // Bytes fill the word little-endian, and the word is absorbed and cleared after every eighth
    // byte. For 15 bytes, bytes 0 to 7 form one block. Bytes 8 to 14 remain in the low seven bytes
    // of the last word, whose top byte then gets the length, 15.
    for (std::size_t i = 0; i < m.size(); ++i) {
        word |= std::uint64_t{m[i]} << (8 * (i % 8));
        if (i % 8 == 7) block(std::exchange(word, 0));
    }
    // Only the length modulo 256 goes into the top byte. The following xor of v[2] with 0xff marks
    // the start of finalization.
    block(word | (std::uint64_t{m.size() & 0xff} << 56));
    v[2] ^= 0xff;
    for (int r = 0; r < d; ++r) round();
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace

// Offsets 0 to 7 start the span at each position within a word, and lengths up to 40 minus the
// offset cover each tail length several times. The library's hash is compared with the plain one
// for both round counts.
TEST(KeyedHash, SipHashOfEveryTailLengthAndOffset) {
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x9d * i + 0x31);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n = 0; n + offset <= 40; ++n) {
            const auto m = std::span<const std::uint8_t>(bytes).subspan(offset, n);
            EXPECT_EQ((yelv::abi::siphash<1, 3>(3, 5, m)), plain_siphash(1, 3, 3, 5, m)) << offset << " " << n;
            EXPECT_EQ((yelv::abi::siphash<2, 4>(7, 11, m)), plain_siphash(2, 4, 7, 11, m)) << offset << " " << n;
        }
    }
}

// Default construction draws a random key, so two hashers disagree on the same text and on the
// same Name. With a fixed key the hash repeats, and std::string and std::string_view of equal text
// hash alike.
TEST(KeyedHash, EachHasherDrawsItsOwnKey) {
    const yelv::abi::KeyedHash a;
    const yelv::abi::KeyedHash b;
    EXPECT_NE(a("transfer"), b("transfer"));
    EXPECT_NE(a(*yelv::Name::new_("eosio")), b(*yelv::Name::new_("eosio")));
    const yelv::abi::KeyedHash fixed(1, 2);
    EXPECT_EQ(fixed(std::string("abc")), fixed(std::string_view("abc")));
}

// Four threads each make 100 hashers and hash "transfer" once with each. Equal keys would give
// equal hashes, so 400 distinct values show that no two hashers shared a key, within a thread or
// across threads.
TEST(KeyedHash, HashersMadeOnManyThreadsGetKeysOfTheirOwn) {
    std::array<std::vector<std::size_t>, 4> hashes;
    std::vector<std::thread> threads;
    for (auto& out : hashes) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 100; ++i) out.push_back(yelv::abi::KeyedHash()("transfer"));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::size_t> distinct;
    for (const auto& out : hashes) distinct.insert(out.begin(), out.end());
    EXPECT_EQ(distinct.size(), 400U);
}
