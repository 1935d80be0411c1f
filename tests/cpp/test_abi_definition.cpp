// Reading ABI definitions: the records in object and array form, their errors
// with positions, their debug forms, and the published ABI texts.

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "abi/definition.hpp"

using yelv::Name;
using yelv::abi::definition::ABIDefinition;
using yelv::abi::definition::Field;
using yelv::abi::definition::Struct;
using yelv::abi::definition::Variant;

namespace {

// Collapses a read into one comparable string: the literal "read" when parsing succeeds, otherwise
// the error's message, so the case tables below can check success and failure with a single
// EXPECT_EQ.
std::string error_of(std::string_view text) {
    auto result = ABIDefinition::from_json(text);
    return result ? std::string("read") : result.error().message();
}

// Failure is recorded as a non-fatal expectation, so the test keeps running with a
// default-constructed definition; the streamed text and error message are only evaluated when the
// expectation fails, so error() is never called on a successful result.
ABIDefinition read_ok(std::string_view text) {
    auto result = ABIDefinition::from_json(text);
    EXPECT_TRUE(result) << text << ": " << result.error().message();
    return result ? std::move(*result) : ABIDefinition{};
}

using yelv::test::builtin_text;

using yelv::test::name;

}  // namespace

// The object form with only "version" and the one-element array form must both equal a default
// definition with only its version set, so every list left out reads as empty and a short array
// form is accepted.
TEST(ABIDefinition, VersionAloneGivesEmptyLists) {
    for (const std::string_view text : {R"({"version": "eosio::abi/1.1"})", R"(["eosio::abi/1.1"])"}) {
        const ABIDefinition d = read_ok(text);
        ABIDefinition expected;
        expected.version = "eosio::abi/1.1";
        EXPECT_EQ(d, expected) << text;
    }
}

// Keys may appear in any order inside a record (the memo field and the second action give "type"
// first), and members left out read as empty: base, ricardian_contract, index_type, key_types and
// a variant's types. Type names are stored as written and not resolved, so "nowhere_defined" and
// "string$" are accepted.
TEST(ABIDefinition, ReadsEveryRecordInObjectForm) {
    const ABIDefinition d = read_ok(R"({
        "version": "eosio::abi/1.2",
        "types": [{"new_type_name": "account_name", "type": "name"}],
        "structs": [{"name": "transfer", "base": "base_t", "fields": [{"name": "from", "type": "name"},
                                                                      {"type": "string$", "name": "memo"}]},
                    {"fields": [], "name": "nobase"}],
        "actions": [{"name": "transfer", "type": "transfer", "ricardian_contract": "text"},
                    {"type": "x", "name": "eosio.token"}],
        "tables": [{"name": "accounts", "type": "account", "index_type": "i64",
                    "key_names": ["currency"], "key_types": ["uint64"]},
                   {"name": "stat", "type": "stats", "key_names": []}],
        "ricardian_clauses": [{"id": "Data Storage", "body": "\u00e9\n"}],
        "error_messages": [{"error_code": 18446744073709551615, "error_msg": "too big"}],
        "variants": [{"name": "v", "types": ["uint8", "nowhere_defined"]}, {"name": "empty"}],
        "action_results": [{"name": "transfer", "result_type": "asset"}],
        "abi_extensions": [[1, "00"]]
    })");
    EXPECT_EQ(d.version, "eosio::abi/1.2");
    ASSERT_EQ(d.types.size(), 1u);
    EXPECT_EQ(d.types[0].new_type_name, "account_name");
    EXPECT_EQ(d.types[0].type, "name");

    ASSERT_EQ(d.structs.size(), 2u);
    EXPECT_EQ(d.structs[0],
              (Struct{"transfer", "base_t", {Field{"from", "name"}, Field{"memo", "string$"}}}));
    EXPECT_EQ(d.structs[1], (Struct{"nobase", "", {}}));

    ASSERT_EQ(d.actions.size(), 2u);
    EXPECT_EQ(d.actions[0].name, name("transfer"));
    EXPECT_EQ(d.actions[0].type, "transfer");
    EXPECT_EQ(d.actions[0].ricardian_contract, "text");
    EXPECT_EQ(d.actions[1].name, name("eosio.token"));
    EXPECT_EQ(d.actions[1].ricardian_contract, "");

    ASSERT_EQ(d.tables.size(), 2u);
    EXPECT_EQ(d.tables[0].name, name("accounts"));
    EXPECT_EQ(d.tables[0].index_type, "i64");
    EXPECT_EQ(d.tables[0].key_names, std::vector<std::string>{"currency"});
    EXPECT_EQ(d.tables[0].key_types, std::vector<std::string>{"uint64"});
    EXPECT_EQ(d.tables[1].index_type, "");
    EXPECT_TRUE(d.tables[1].key_names.empty());
    EXPECT_TRUE(d.tables[1].key_types.empty());

    ASSERT_EQ(d.ricardian_clauses.size(), 1u);
    EXPECT_EQ(d.ricardian_clauses[0].id, "Data Storage");
    EXPECT_EQ(d.ricardian_clauses[0].body, "\xc3\xa9\n");
    ASSERT_EQ(d.error_messages.size(), 1u);
    // The largest u64 value must survive exactly, so error codes are read as integers and not
    // through a double.
    EXPECT_EQ(d.error_messages[0].error_code, UINT64_MAX);
    EXPECT_EQ(d.error_messages[0].error_msg, "too big");

    ASSERT_EQ(d.variants.size(), 2u);
    EXPECT_EQ(d.variants[0], (Variant{"v", {"uint8", "nowhere_defined"}}));
    EXPECT_EQ(d.variants[1], (Variant{"empty", {}}));
    ASSERT_EQ(d.action_results.size(), 1u);
    EXPECT_EQ(d.action_results[0].name, name("transfer"));
    EXPECT_EQ(d.action_results[0].result_type, "asset");
}

// The array form is positional: version, types, structs, actions, tables, ricardian clauses, error
// messages, variants and action results, and trailing elements may be dropped. Inside records, the
// action array omits its ricardian contract and the table array omits its key types; both then
// match the empty values given in the object form.
TEST(ABIDefinition, ArrayAndObjectFormsMixAtEveryLevel) {
    const std::string_view object_form = R"({
        "version": "v",
        "types": [{"new_type_name": "n", "type": "t"}],
        "structs": [{"name": "s", "base": "", "fields": [{"name": "a", "type": "u8"}, {"name": "b", "type": "u16"}]}],
        "actions": [{"name": "act", "type": "s", "ricardian_contract": ""}],
        "tables": [{"name": "tab", "type": "s", "index_type": "i64", "key_names": ["k"], "key_types": []}],
        "ricardian_clauses": [{"id": "i", "body": "b"}],
        "error_messages": [{"error_code": 7, "error_msg": "m"}],
        "variants": [{"name": "var", "types": ["u8"]}],
        "action_results": [{"name": "act", "result_type": "u8"}]
    })";
    const std::string_view array_form = R"([
        "v",
        [["n", "t"]],
        [["s", "", [["a", "u8"], {"type": "u16", "name": "b"}]]],
        [["act", "s"]],
        [["tab", "s", "i64", ["k"]]],
        [["i", "b"]],
        [[7, "m"]],
        [["var", ["u8"]]],
        [{"result_type": "u8", "name": "act"}]
    ])";
    const ABIDefinition expected = read_ok(object_form);
    // Comparing whole definitions checks that every member read from the array form matches, not
    // only the counts.
    EXPECT_EQ(read_ok(array_form), expected);
    // Array forms inside an object-form struct and the other way round.
    EXPECT_EQ(read_ok(R"({"version": "v", "structs": [["s", "b", [{"name": "f", "type": "t"}]],
                                                      {"name": "s", "base": "b", "fields": [["f", "t"]]}]})")
                  .structs,
              std::vector<Struct>(2, Struct{"s", "b", {Field{"f", "t"}}}));
}

// Unknown keys, and "abi_extensions" given as null or as an object, are skipped without a type
// check. Unlike a repeated "structs" key, which fails below, repeating a skipped key is not an
// error. The struct without "base" still reads with an empty base.
TEST(ABIDefinition, UnknownKeysAreDroppedEvenWhenRepeated) {
    const ABIDefinition d = read_ok(R"({"abi_extensions": null, "version": "v", "abi_extensions": {"a": [1, 2.5, true]},
        "other": "x", "other": [], "structs": [{"name": "s", "fields": [], "comment": null, "comment": 1}]})");
    EXPECT_EQ(d.version, "v");
    ASSERT_EQ(d.structs.size(), 1u);
    EXPECT_EQ(d.structs[0].base, "");
}

// Every message ends with the position where reading stopped: the column counts the characters
// consumed on that line, so an empty text reports column 0. A missing field is reported at the
// object's closing brace, for example column 2 for "{}", and trailing characters are reported at
// their first column. In the ten-list array, the tenth list starts at column 39 and is rejected
// there, so the array form takes at most nine elements.
TEST(ABIDefinition, ShapeErrorsCarryTheirPositions) {
    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{}", "missing field `version` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct ABIDefinition with 9 elements at line 1 column 2"},
        {"null", "invalid type: null, expected struct ABIDefinition at line 1 column 4"},
        {R"("eosio::abi/1.2")", "invalid type: string \"eosio::abi/1.2\", expected struct ABIDefinition at line 1 column 16"},
        {R"({"version": null})", "invalid type: null, expected a string at line 1 column 16"},
        {R"({"version": "v"} {})", "trailing characters at line 1 column 18"},
        {R"({"version": "v"},)", "trailing characters at line 1 column 17"},
        {R"(["v", [], [], [], [], [], [], [], [], []])", "trailing characters at line 1 column 39"},
        {R"({"version": "v")", "EOF while parsing an object at line 1 column 15"},
        {R"({"version": "v", "structs": [], "structs": []})", "duplicate field `structs` at line 1 column 41"},
        {R"({"version": "v", "types": null})", "invalid type: null, expected a sequence at line 1 column 30"},
        {R"({"version": "v", "types": [["a"]]})", "invalid length 1, expected struct TypeDef with 2 elements at line 1 column 32"},
        // Structs.
        {R"({"version": "v", "structs": [{"name": "s", "base": null, "fields": []}]})",
         "invalid type: null, expected a string at line 1 column 55"},
        {R"({"version": "v", "structs": [{"name": "s", "base": "b"}]})", "missing field `fields` at line 1 column 55"},
        {R"({"version": "v", "structs": [{"base": "b"}]})", "missing field `name` at line 1 column 42"},
        {R"({"version": "v", "structs": [["s"]]})", "invalid length 2, expected struct Struct with 3 elements at line 1 column 34"},
        {R"({"version": "v", "structs": [5]})", "invalid type: integer `5`, expected struct Struct at line 1 column 30"},
        {R"({"version": "v", "structs": [{"name": "s", "fields": [{"name": "f"}]}]})",
         "missing field `type` at line 1 column 67"},
        {R"({"version": "v", "structs": [{"name": "s", "fields": [{"name": "f", "type": 1}]}]})",
         "invalid type: integer `1`, expected a string at line 1 column 77"},
        // A failing value is reported before a missing key of the same object.
        {R"({"structs": 1})", "invalid type: integer `1`, expected a sequence at line 1 column 13"},
        // Tables: a four-element array form lacks only the optional key types.
        {R"({"version": "v", "tables": [{"name": "t", "type": "r"}]})", "missing field `key_names` at line 1 column 54"},
        {R"({"version": "v", "tables": [["t", "r", "i64"]]})",
         "invalid length 3, expected struct Table with 5 elements at line 1 column 45"},
        {R"({"version": "v", "tables": [["t", "r", "i64", [1]]]})", "invalid type: integer `1`, expected a string at line 1 column 48"},
        // Other records.
        {R"({"version": "v", "actions": [["a"]]})", "invalid length 1, expected struct Action with 3 elements at line 1 column 34"},
        {R"({"version": "v", "ricardian_clauses": [{"id": "i"}]})", "missing field `body` at line 1 column 50"},
        {R"({"version": "v", "error_messages": [[1]]})",
         "invalid length 1, expected struct ErrorMessage with 2 elements at line 1 column 39"},
        {R"({"version": "v", "variants": [{"name": "v", "types": "u8"}]})",
         "invalid type: string \"u8\", expected a sequence at line 1 column 57"},
        {R"({"version": "v", "action_results": [{"name": "a"}]})", "missing field `result_type` at line 1 column 49"},
        {R"({"version": "v", "action_results": {}})", "invalid type: map, expected a sequence at line 1 column 35"},
    };
    // The input text is streamed with each failure so that one bad case in the table can be
    // identified.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// Names must be JSON strings of at most 13 characters that read back unchanged; the message shows
// the normalized form, where the capital letter became a dot and the trailing dot was dropped.
// These errors point at the closing quote, for example column 49 for "a.". Error codes must be
// non-negative integers that fit in u64; 2^64 is read as a floating point value and rejected as
// one.
TEST(ABIDefinition, NamesAndErrorCodesAreChecked) {
    const struct {
        std::string_view text;
        const char* message;
    } cases[] = {
        {R"({"version": "v", "actions": [{"name": "abcdefghijklmn", "type": "t"}]})",
         "Name is longer than 13 characters: \"abcdefghijklmn\" at line 1 column 54"},
        {R"({"version": "v", "actions": [{"name": 5, "type": "t"}]})",
         "invalid type: integer `5`, expected a borrowed string at line 1 column 39"},
        {R"({"version": "v", "tables": [["Accounts", "t", "", []]]})",
         "Name not properly normalized (given name: \"Accounts\", normalized: \".ccounts\") at line 1 column 41"},
        {R"({"version": "v", "action_results": [{"name": "a.", "result_type": "t"}]})",
         "Name not properly normalized (given name: \"a.\", normalized: \"a\") at line 1 column 49"},
        {R"({"version": "v", "error_messages": [{"error_code": -1, "error_msg": "m"}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 53"},
        {R"({"version": "v", "error_messages": [{"error_code": 1.5, "error_msg": "m"}]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 54"},
        {R"({"version": "v", "error_messages": [{"error_code": "5", "error_msg": "m"}]})",
         "invalid type: string \"5\", expected u64 at line 1 column 54"},
        {R"({"version": "v", "error_messages": [{"error_code": 18446744073709551616, "error_msg": "m"}]})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 71"},
        {R"({"version": "v", "error_messages": [{"error_code": null, "error_msg": "m"}]})",
         "invalid type: null, expected u64 at line 1 column 55"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// debug() writes each record as its type name followed by its members in braces. Strings are
// quoted, with embedded quotes and newlines escaped, the field's type member appears as type_, and
// an empty list prints as [].
TEST(ABIDefinition, DebugForms) {
    const Struct transaction{"transaction",
                             "transaction_header",
                             {Field{"context_free_actions", "action[]"}, Field{"actions", "action[]"},
                              Field{"transaction_extensions", "extension[]"}}};
    EXPECT_EQ(transaction.debug(),
              "Struct { name: \"transaction\", base: \"transaction_header\", fields: [Field { name: "
              "\"context_free_actions\", type_: \"action[]\" }, Field { name: \"actions\", type_: \"action[]\" }, "
              "Field { name: \"transaction_extensions\", type_: \"extension[]\" }] }");
    EXPECT_EQ((Variant{"variant_v0_data", {"v0_data"}}).debug(), "Variant { name: \"variant_v0_data\", types: [\"v0_data\"] }");
    EXPECT_EQ((Struct{"s\"q", "", {}}).debug(), "Struct { name: \"s\\\"q\", base: \"\", fields: [] }");
    EXPECT_EQ((Variant{"v", {}}).debug(), "Variant { name: \"v\", types: [] }");
    EXPECT_EQ((Field{"a\nb", ""}).debug(), "Field { name: \"a\\nb\", type_: \"\" }");
}

TEST(ABIDefinition, PublishedTextsReadWithTheirCounts) {
    // One row per published text: the expected sizes of each list, plus field types ending in '$'
    // (bin_ext) or '?' (optional), and the number of structs with a non-empty base.
    struct Counts {
        std::string_view file;
        std::size_t types, structs, actions, tables, variants, action_results, clauses, bin_ext, optional, with_base;
    };
    const Counts expected[] = {
        {"eosio.json", 3, 149, 91, 36, 2, 11, 2, 8, 19, 2},
        {"eosio.token.json", 0, 10, 8, 2, 0, 0, 0, 0, 0, 0},
        {"core.vaulta.json", 0, 53, 44, 4, 0, 0, 0, 6, 0, 0},
    };
    for (const Counts& c : expected) {
        // Names the file in any failure message, since every row runs the same expectations.
        SCOPED_TRACE(c.file);
        const ABIDefinition d = read_ok(builtin_text(c.file));
        EXPECT_EQ(d.version, "eosio::abi/1.2");
        EXPECT_EQ(d.types.size(), c.types);
        EXPECT_EQ(d.structs.size(), c.structs);
        EXPECT_EQ(d.actions.size(), c.actions);
        EXPECT_EQ(d.tables.size(), c.tables);
        EXPECT_EQ(d.variants.size(), c.variants);
        EXPECT_EQ(d.action_results.size(), c.action_results);
        EXPECT_EQ(d.ricardian_clauses.size(), c.clauses);
        std::size_t bin_ext = 0, optional = 0;
        for (const Struct& s : d.structs) {
            for (const Field& f : s.fields) {
                // ends_with returns a bool, which adds 1 for a match and 0 otherwise.
                bin_ext += f.type_.ends_with('$');
                optional += f.type_.ends_with('?');
            }
        }
        EXPECT_EQ(bin_ext, c.bin_ext);
        EXPECT_EQ(optional, c.optional);
        // count_if returns a signed difference type, so the expected count is cast to match it and
        // avoid a sign-compare mismatch.
        EXPECT_EQ(std::count_if(d.structs.begin(), d.structs.end(), [](const Struct& s) { return !s.base.empty(); }),
                  static_cast<std::ptrdiff_t>(c.with_base));
    }
}

TEST(ABIDefinition, EscapedTextsReadAsTheirUtf8Form) {
    // The eosio text holds non-ASCII characters in its ricardian texts; written
    // as \uXXXX escapes (pairs beyond the basic plane), it reads the same.
    const std::string text = builtin_text("eosio.json");
    std::string escaped;
    std::size_t non_ascii = 0;
    // Since JSON allows non-ASCII bytes only inside strings, each multi-byte sequence replaced
    // here lies inside a string literal, and the escaped text stays valid JSON.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            escaped += text[i++];
            continue;
        }
        // The lead byte gives the sequence length: 0xF0 and up means four bytes, 0xE0 and up
        // three, and anything else at or above 0x80 two. Continuation bytes are not checked, so
        // this relies on the text being well-formed UTF-8.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three and 0x07 for four. For C3 A9, 0xC3 & 0x1F = 3, and (3 << 6) | (0xA9 & 0x3F) =
        // 0xE9.
        std::uint32_t code_point = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (text[i + k] & 0x3F);
        i += length;
        ++non_ascii;
        // Code points above the basic plane become a surrogate pair. For 0x1F600: subtracting
        // 0x10000 leaves 0xF600, the high half is 0xD800 + 0x3D = 0xD83D, and the low half is
        // 0xDC00 + 0x200 = 0xDE00. The high half is written in lowercase hex and the low half in
        // uppercase, so the reader must accept both.
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            escaped += fmt::format("\\u{:04x}\\u{:04X}", 0xD800 + (code_point >> 10), 0xDC00 + (code_point & 0x3FF));
        } else {
            escaped += fmt::format("\\u{:04x}", code_point);
        }
    }
    // Makes sure the text held something to escape; otherwise the comparison below would compare
    // the text with itself.
    ASSERT_GT(non_ascii, 0u);
    EXPECT_EQ(read_ok(escaped), read_ok(text));
}

TEST(ABIDefinition, EveryCutOfAPublishedTextFailsCleanly) {
    const std::string text = builtin_text("eosio.token.json");
    // Trailing whitespace is excluded, because a cut that lacks only whitespace is still a
    // complete text and would read. For a text of only whitespace, npos + 1 wraps to 0 and the
    // loop does not run.
    const std::size_t end = text.find_last_not_of(" \t\r\n") + 1;
    for (std::size_t length = 0; length < end; ++length) {
        auto result = ABIDefinition::from_json(std::string_view(text).substr(0, length));
        // ASSERT stops at the first cut that reads, so one success is not followed by hundreds of
        // repeated messages.
        ASSERT_FALSE(result) << "a text cut at " << length << " was read";
        // Each truncation must still report where reading stopped, not only that it failed.
        EXPECT_TRUE(result.error().has_position());
    }
}

TEST(ABIDefinition, KeepingOnlyTypesChecksTheOtherTextsAlike) {
    // With Keep::Types the documentation members must come back empty: action contracts, table
    // index types and keys, whole ricardian clauses including their ids, and error message texts.
    // Error codes stay set, since only error_msg is cleared.
    const auto without_documentation = [](ABIDefinition d) {
        for (auto& action : d.actions) action.ricardian_contract.clear();
        for (auto& table : d.tables) {
            table.index_type.clear();
            table.key_names.clear();
            table.key_types.clear();
        }
        for (auto& clause : d.ricardian_clauses) clause = {};
        for (auto& message : d.error_messages) message.error_msg.clear();
        return d;
    };
    const std::string eosio = builtin_text("eosio.json");
    const std::string token = builtin_text("eosio.token.json");
    // Pointers avoid copying both texts into the initializer list.
    for (const std::string* text : {&eosio, &token}) {
        auto types = ABIDefinition::from_json(*text, ABIDefinition::Keep::Types);
        ASSERT_TRUE(types);
        EXPECT_EQ(*types, without_documentation(read_ok(*text)));
    }
    // Faults inside the texts that are not kept: the same error at the same place.
    const std::string_view faulty[] = {
        R"({"version": "eosio::abi/1.1", "actions": [{"name": "a", "type": "t", "ricardian_contract": "x\q"}]})",
        R"({"version": "eosio::abi/1.1", "actions": [{"name": "a", "type": "t", "ricardian_contract": "\ud800"}]})",
        R"({"version": "eosio::abi/1.1", "actions": [{"name": "a", "type": "t", "ricardian_contract": "\n)"
        "\x01\"}]}",
        R"({"version": "eosio::abi/1.1", "actions": [{"name": "a", "type": "t", "ricardian_contract": 5}]})",
        R"({"version": "eosio::abi/1.1", "actions": [{"name": "a", "type": "t", "ricardian_contract": "\n)"
        "\xc3\"}]}",
        R"({"version": "eosio::abi/1.1", "tables": [{"name": "t", "type": "t", "index_type": null, "key_names": []}]})",
        R"({"version": "eosio::abi/1.1", "tables": [{"name": "t", "type": "t", "key_names": ["a", 1]}]})",
        R"({"version": "eosio::abi/1.1", "tables": [{"name": "t", "type": "t", "key_names": [], "key_types": "a"}]})",
        R"({"version": "eosio::abi/1.1", "ricardian_clauses": [{"id": "i", "body": "\t\u12"}]})",
        R"({"version": "eosio::abi/1.1", "ricardian_clauses": [{"id": "i"}]})",
        R"({"version": "eosio::abi/1.1", "error_messages": [{"error_code": 1, "error_msg": "\uDC00"}]})",
        R"({"version": "eosio::abi/1.1", "error_messages": [{"error_code": -1, "error_msg": ""}]})",
    };
    for (const std::string_view text : faulty) {
        auto all = ABIDefinition::from_json(text);
        auto types = ABIDefinition::from_json(text, ABIDefinition::Keep::Types);
        ASSERT_FALSE(all) << text;
        ASSERT_FALSE(types) << text;
        // The whole message is compared, so the position must match as well; skipped members are
        // still fully checked while being read.
        EXPECT_EQ(types.error().message(), all.error().message()) << text;
    }
    const std::size_t end = token.find_last_not_of(" \t\r\n") + 1;
    // Truncations must also fail identically in both modes, reusing the whitespace-trimmed end
    // from the cut test above.
    for (std::size_t length = 0; length < end; ++length) {
        const std::string_view cut = std::string_view(token).substr(0, length);
        ASSERT_EQ(ABIDefinition::from_json(cut, ABIDefinition::Keep::Types).error().message(), error_of(cut));
    }
}
