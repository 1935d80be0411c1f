/*
 * Checks the chain action type and its permission levels: their text, debug, JSON record and
 * binary forms, and how Action::from_json builds an action from parsed JSON. Data given as a hex
 * string is copied as bytes with no ABI involved. Data given as an object is packed through the
 * ABI that the registry holds for the action's account, and with_data and the decode calls use
 * that ABI the same way. The failure table pins the order in which from_json checks its fields and
 * the exact message chain each failure produces. Helpers build a fixed eosio.token transfer action
 * and turn a from_json result into "ok" or its full error message.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <string>
#include <vector>

#include "abi/registry.hpp"
#include "chain/action.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using yelv::Bytes;
using yelv::full_error_message;
using yelv::Name;
using yelv::chain::Action;
using yelv::chain::ActionError;
using yelv::chain::PermissionLevel;
namespace json = yelv::json;

namespace {

using yelv::test::name;

using yelv::test::parse;

// Requires well-formed, even-length hex, because the parse result is dereferenced without a check;
// only fixture bytes go through here, never error cases.
Bytes hex(std::string_view text) { return *Bytes::from_hex(text); }

// alice to bob, 1.0000 EOS, memo "hi", as the eosio.token ABI packs it.
constexpr std::string_view kTransferJson =
    R"({"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"})";
// The amount 10000 is 0x2710, stored low byte first, hence 1027 followed by zeros. The memo is a
// length byte 02 followed by its two bytes.
constexpr std::string_view kTransferHex =
    "0000000000855c34"   // alice
    "0000000000000e3d"   // bob
    "1027000000000000"   // 10000
    "04454f5300000000"   // precision 4, EOS
    "026869";            // "hi"

// Builds the same eosio.token::transfer action authorized by alice@active. Data defaults to empty
// so tests can compare the empty and non-empty debug forms.
Action transfer_action(Bytes data = {}) {
    return Action{name("eosio.token"), name("transfer"), {{name("alice"), name("active")}}, std::move(data)};
}

// Collapses a from_json result to "ok" or the full cause chain, so the failure table can compare
// plain strings.
std::string from_json_error(std::string_view text) {
    auto action = Action::from_json(parse(text));
    return action ? "ok" : full_error_message(action.error());
}

}  // namespace

// Both the text and debug forms of a permission level are actor@permission. The binary form is the
// actor's 8 bytes followed by the permission's 8 bytes, with no length prefix.
TEST(PermissionLevel, TextJsonAndBinaryForms) {
    const PermissionLevel level{name("alice"), name("active")};
    EXPECT_EQ(level.to_string(), "alice@active");
    EXPECT_EQ(level.debug(), "alice@active");
    EXPECT_EQ(json::to_string(level.to_json()), R"({"actor":"alice","permission":"active"})");
    Bytes out;
    level.to_bin(out);
    EXPECT_EQ(out.to_hex(), "0000000000855c34" "00000000a8ed3232");
}

// Binary layout traced here: account (8 bytes), then name (8 bytes), then a count byte 02 for the
// two levels, then each level as 16 bytes, and finally the data as length byte 02 followed by
// 01ff. Adding bob after construction shows that the authorization order is kept in every form.
TEST(Action, BinaryFormAndDebugText) {
    Action action = transfer_action(hex("01ff"));
    action.authorization.push_back({name("bob"), name("active")});
    Bytes out;
    ASSERT_TRUE(action.to_bin(out));
    EXPECT_EQ(out.to_hex(),
              "00a6823403ea3055" "000000572d3ccdcd"
              "02" "0000000000855c34" "00000000a8ed3232" "0000000000000e3d" "00000000a8ed3232"
              "02" "01ff");
    EXPECT_EQ(action.debug(), "Action(eosio.token::transfer [alice@active, bob@active] data=01ff)");
    EXPECT_EQ(transfer_action(hex("01ff")).debug(), "Action(eosio.token::transfer [alice@active] data=01ff)");
    // debug_actions puts the per-action debug texts in brackets, separated by a comma and a space.
    // An empty list gives just the brackets.
    EXPECT_EQ(yelv::chain::debug_actions(std::vector<Action>{transfer_action(), transfer_action(hex("00"))}),
              "[Action(eosio.token::transfer [alice@active] data=), "
              "Action(eosio.token::transfer [alice@active] data=00)]");
    EXPECT_EQ(yelv::chain::debug_actions({}), "[]");
    // to_record writes data as its hex string without decoding it (01ff is no valid transfer), and
    // its result is used without an error check.
    EXPECT_EQ(json::to_string(action.to_record()),
              R"({"account":"eosio.token","name":"transfer","authorization":[{"actor":"alice","permission":"active"},)"
              R"({"actor":"bob","permission":"active"}],"data":"01ff"})");
}

// An authorization entry may be a two-element [actor, permission] array or an object whose keys
// come in any order, with unknown keys such as x ignored. Hex data is read case-insensitively and
// written back lowercase, so 0A0b becomes 0a0b.
TEST(Action, FromJsonWithHexData) {
    // Hexadecimal data needs no ABI: the account here has none.
    auto action = Action::from_json(parse(
        R"({"account":"nobody","name":"hi","authorization":[["alice","active"],{"permission":"owner","x":1,"actor":"bob"}],"data":"0A0b"})"));
    ASSERT_TRUE(action) << full_error_message(action.error());
    EXPECT_EQ(action->account, name("nobody"));
    EXPECT_EQ(action->name, name("hi"));
    ASSERT_EQ(action->authorization.size(), 2u);
    EXPECT_EQ(action->authorization[0].to_string(), "alice@active");
    EXPECT_EQ(action->authorization[1].to_string(), "bob@owner");
    EXPECT_EQ(action->data.to_hex(), "0a0b");

    // An empty data string gives empty bytes rather than an error.
    auto empty = Action::from_json(parse(R"({"account":"nobody","name":"hi","authorization":[],"data":""})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.empty());
}

// The account must be a string before anything else is looked at; a missing key and a non-object
// input such as [1] both read as Null. Name is checked next, then the authorization list, where a
// missing key also reads as null. Authorization problems are reported as a failed match of the
// JSON object to an action, and an unnormalized actor such as Alice fails there too.
TEST(Action, FromJsonFailuresInOrder) {
    struct Case {
        std::string_view json;
        std::string_view message;
    };
    const Case cases[] = {
        {R"({"account":5})", "Cannot convert action['account'] to str, actual type: Number(5)"},
        {R"({})", "Cannot convert action['account'] to str, actual type: Null"},
        {R"([1])", "Cannot convert action['account'] to str, actual type: Null"},
        {R"({"account":"a","name":["x",true]})",
         "Cannot convert action['name'] to str, actual type: Array [String(\"x\"), Bool(true)]"},
        {R"({"account":"a","name":"b","data":""})",
         "could not match JSON object to action: invalid type: null, expected a sequence at line 1 column 4"},
        {R"({"account":"a","name":"b","authorization":{},"data":""})",
         "could not match JSON object to action: invalid type: map, expected a sequence at line 1 column 0"},
        {R"({"account":"a","name":"b","authorization":[["alice"]],"data":""})",
         "could not match JSON object to action: invalid length 1, expected struct PermissionLevel with 2 "
         "elements at line 1 column 10"},
        {R"({"account":"a","name":"b","authorization":[{"actor":"alice"}],"data":""})",
         "could not match JSON object to action: missing field `permission` at line 1 column 18"},
        {R"({"account":"a","name":"b","authorization":[5],"data":""})",
         "could not match JSON object to action: invalid type: integer `5`, expected struct PermissionLevel at "
         "line 1 column 2"},
        {R"({"account":"a","name":"b","authorization":[["alice","active","x"]],"data":""})",
         "could not match JSON object to action: trailing characters at line 1 column 20"},
        {R"({"account":"a","name":"b","authorization":[{"actor":"Alice","permission":"active"}],"data":""})",
         "could not match JSON object to action: Name not properly normalized (given name: \"Alice\", normalized: "
         "\".lice\") at line 1 column 17"},
        {R"({"account":"a","name":"b","authorization":[],"data":"abc"})",
         "invalid hex representation: Odd number of digits"},
        {R"({"account":"nobody","name":"b","authorization":[],"data":{}})",
         "ABI error: unknown ABI with name: 'nobody'"},
        {R"({"account":"Nobody","name":"b","authorization":[],"data":"00"})",
         "Invalid name: Name not properly normalized (given name: \"Nobody\", normalized: \".obody\")"},
        // Object data looks the ABI up by the unparsed text, so the ABI fails first.
        {R"({"account":"Nobody","name":"b","authorization":[],"data":{}})",
         "ABI error: unknown ABI with name: 'Nobody'"},
        {R"({"account":"a","name":"b.","authorization":[],"data":""})",
         "Invalid name: Name not properly normalized (given name: \"b.\", normalized: \"b\")"},
    };
    // Streams the input JSON after a mismatch so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(from_json_error(c.json), c.message) << c.json;
}

// FieldType errors carry no source. FromHex errors expose the hex error as both cause and source.
// ABI errors wrap an ABIError whose kind can be tested. The debug texts nest the same way.
TEST(ActionError, KindsSourcesAndDebugForms) {
    auto missing = Action::from_json(parse("{}"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<ActionError::FieldType>());
    EXPECT_EQ(missing.error().source(), nullptr);
    EXPECT_EQ(missing.error().debug(), "FieldType { field_name: \"account\", value: Null }");

    auto odd = Action::from_json(parse(R"({"account":"a","name":"b","authorization":[],"data":"abc"})"));
    ASSERT_FALSE(odd);
    ASSERT_TRUE(odd.error().is<ActionError::FromHex>());
    EXPECT_EQ(odd.error().cause(), odd.error().source());
    EXPECT_EQ(odd.error().debug(), "FromHex { source: OddLength }");

    auto unknown = Action::from_json(parse(R"({"account":"nobody","name":"b","authorization":[],"data":{}})"));
    ASSERT_FALSE(unknown);
    ASSERT_TRUE(unknown.error().is<ActionError::ABI>());
    EXPECT_TRUE(unknown.error().get_if<ActionError::ABI>()->source.is<yelv::abi::ABIError::UnknownABIError>());
    EXPECT_EQ(unknown.error().debug(), "ABI { source: UnknownABIError { name: \"nobody\" } }");

    // InvalidValue is built directly from a message here; its full message is that message after
    // the "Invalid value: " prefix.
    const ActionError invalid = ActionError::InvalidValue{"cannot create Vec<Action> from JSON value that is not an array"};
    EXPECT_EQ(full_error_message(invalid),
              "Invalid value: cannot create Vec<Action> from JSON value that is not an array");
    EXPECT_EQ(invalid.debug(),
              "InvalidValue { message: \"cannot create Vec<Action> from JSON value that is not an array\" }");
}

// fmt::format's doubled braces become single ones, so the transfer JSON is inlined as the data
// object; packing it must reproduce kTransferHex exactly.
TEST(Action, FromJsonEncodesObjectDataThroughTheAccountsAbi) {
    auto action = Action::from_json(parse(
        fmt::format(R"({{"account":"eosio.token","name":"transfer","authorization":[],"data":{}}})", kTransferJson)));
    ASSERT_TRUE(action) << full_error_message(action.error());
    EXPECT_EQ(action->data.to_hex(), kTransferHex);

    // An object lacking required transfer fields fails while packing and surfaces as an ABI error,
    // not a field error.
    auto bad = Action::from_json(
        parse(R"({"account":"eosio.token","name":"transfer","authorization":[],"data":{"from":"alice"}})"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is<ActionError::ABI>()) << full_error_message(bad.error());
}

// with_data packs the JSON through the account's ABI, replacing the old deadbeef bytes while the
// authorization stays as it was.
TEST(Action, WithDataReplacesTheData) {
    auto action = Action::with_data(transfer_action(hex("deadbeef")), parse(kTransferJson));
    ASSERT_TRUE(action) << full_error_message(action.error());
    EXPECT_EQ(action->data.to_hex(), kTransferHex);
    EXPECT_EQ(action->authorization.size(), 1u);

    // An account with no registered ABI fails even for an empty object.
    Action unknown{name("nobody"), name("hi"), {}, {}};
    auto failed = Action::with_data(unknown, parse("{}"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(full_error_message(failed.error()), "ABI error: unknown ABI with name: 'nobody'");
}

TEST(Action, DecodeDataAndJsonForm) {
    // One byte more than the transfer needs is ignored.
    const Action action = transfer_action(hex(std::string(kTransferHex) + "ff"));
    auto data = action.decode_data();
    ASSERT_TRUE(data) << full_error_message(data.error());
    EXPECT_EQ(json::to_string(*data), kTransferJson);

    auto whole = action.to_json();
    ASSERT_TRUE(whole) << full_error_message(whole.error());
    EXPECT_EQ(json::to_string(*whole),
              fmt::format(R"({{"account":"eosio.token","name":"transfer","authorization":[{{"actor":"alice",)"
                          R"("permission":"active"}}],"data":{}}})",
                          kTransferJson));

    const Action unknown{name("nobody"), name("hi"), {}, hex("00")};
    // decode_data and to_json report the bare ABI message, without the "ABI error: " prefix that
    // from_json adds.
    EXPECT_EQ(full_error_message(unknown.decode_data().error()), "unknown ABI with name: 'nobody'");
    EXPECT_EQ(full_error_message(unknown.to_json().error()), "unknown ABI with name: 'nobody'");

    // Too few bytes: the decoder's error, and no object.
    const Action truncated = transfer_action(hex("0000"));
    // The first dereference unwraps the registry result, the second yields the ABI that the
    // *_with_abi variants are given explicitly.
    auto abi = yelv::abi::registry::get_abi("eosio.token");
    ASSERT_TRUE(abi);
    EXPECT_FALSE(truncated.decode_data_with_abi(**abi));
    EXPECT_FALSE(truncated.to_json_with_abi(**abi));
}
