/*
 * Checks how a Transaction packs, reads from JSON, computes its signing digest, signs, links to a
 * node and sends. Local tests build transactions directly or with from_json. The TransactionLink
 * tests run a TestServer that answers get_info, so link can fill the reference block fields, chain
 * id, expiration and client from the reply. Signing needs a chain id and sending needs a client,
 * so these tests call link, then sign, then send on the returned signed transaction.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chain/transaction.hpp"
#include "http_test_server.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using yelv::Bytes;
using yelv::Checksum256;
using yelv::full_error_message;
using yelv::Name;
using yelv::PrivateKey;
using yelv::api::APIClient;
using yelv::chain::Action;
using yelv::chain::ActionError;
using yelv::chain::Transaction;
using yelv::chain::TransactionError;
using yelv::test::reply;
using yelv::test::Request;
using yelv::test::TestServer;
namespace json = yelv::json;

namespace {

using yelv::test::name;

using yelv::test::parse;

// Serializes through to_bin and returns the hex of the output. A packing failure marks the current
// test as failed without stopping it, and the hex of whatever was written is still returned.
std::string packed_hex(const Transaction& tx) {
    Bytes out;
    EXPECT_TRUE(tx.to_bin(out));
    return out.to_hex();
}

// The chain id is used only as 64 hex digits; nothing here depends on which chain it names.
constexpr std::string_view kChainId = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906";
// Bytes 0-3 are 01 02 03 04, bytes 8-11 are 0a 0b 0c 0d.
constexpr std::string_view kBlockId = "01020304050607080a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021";

// Builds a get_info reply from pieces that are already JSON. Callers pass quoted strings for valid
// values and bare tokens such as 7, null or {} to produce wrong types. The doubled braces escape
// fmt's placeholders.
std::string get_info(std::string_view block_id, std::string_view chain_id, std::string_view head_time) {
    return fmt::format(R"({{"server_version":"x","last_irreversible_block_id":{},"chain_id":{},"head_block_time":{}}})",
                       block_id, chain_id, head_time);
}

// Wraps text in double quotes without escaping anything, which is enough for the hex and date
// strings used here.
std::string quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

class TransactionLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
};

// Sets by hand the fields link would derive from kBlockId, kChainId and a head time of
// 2024-01-01T00:00:00, without a server. Expiration is the head time plus 120 seconds: 1704067200
// + 120 = 1704067320. ref_block_num 772 is 0x0304, the low 16 bits of the first four block id
// bytes 01020304. ref_block_prefix 218893066 is 0x0d0c0b0a, which is bytes 8-11 read
// little-endian. client stays empty.
Transaction linked_transfer() {
    Transaction tx;
    tx.expiration = yelv::TimePointSec(1704067320);
    tx.ref_block_num = 772;
    tx.ref_block_prefix = 218893066;
    tx.actions.push_back(Action{name("eosio.token"), name("transfer"), {{name("alice"), name("active")}},
                                *Bytes::from_hex("01ff")});
    tx.chain_id = *Checksum256::from_hex(kChainId);
    return tx;
}

}  // namespace

// The sixteen bytes are four for expiration, two for ref_block_num, four for ref_block_prefix and
// one each for the three limits. The last three are one zero count each for the two action lists
// and the extensions. debug prints the empty optional chain_id and client as None.
TEST(Transaction, DefaultPacksToSixteenZeroBytes) {
    const Transaction tx;
    EXPECT_EQ(packed_hex(tx), std::string(32, '0'));
    EXPECT_EQ(tx.debug(),
              "Transaction { expiration: TimePointSec(0), ref_block_num: 0, ref_block_prefix: 0, max_net_usage_words: "
              "VarUint32(0), max_cpu_usage_ms: 0, delay_sec: VarUint32(0), context_free_actions: [], actions: [], "
              "transaction_extensions: [], chain_id: None, client: None }");
}

// from_json accepts numbers as hex strings ("0x10"), decimal strings ("255") or plain numbers. It
// reads extensions as [type, hex] pairs.
TEST(Transaction, BinaryFormOfEveryField) {
    auto tx = Transaction::from_json(parse(R"({
        "expiration": "2024-01-01T00:00:00", "ref_block_num": "0x10", "ref_block_prefix": 4294967295,
        "max_net_usage_words": 300, "max_cpu_usage_ms": "255", "delay_sec": 1,
        "context_free_actions": [{"account":"alice","name":"hi","authorization":[],"data":""}],
        "actions": [{"account":"eosio.token","name":"transfer","authorization":[["alice","active"]],"data":"01ff"}],
        "transaction_extensions": [[1, "00ff"], [65535, ""]]})"));
    ASSERT_TRUE(tx) << full_error_message(tx.error());
    EXPECT_EQ(tx->expiration.seconds(), 1704067200u);
    EXPECT_EQ(tx->ref_block_num, 16);
    // Each value is written little-endian. 1704067200 is 0x65920080, written as 80009265, and 16
    // becomes 1000. 300 packs as the varint ac02: its low seven bits 0x2c with the continuation
    // bit give ac, and 300 >> 7 gives 02. Then come ff and 01. Each list starts with its count.
    // Extension type 1 is 0100 and 65535 is ffff, each followed by a data length and the data.
    EXPECT_EQ(packed_hex(*tx),
              "80009265" "1000" "ffffffff" "ac02" "ff" "01"
              "01" "0000000000855c34" "000000000000806b" "00" "00"
              "01" "00a6823403ea3055" "000000572d3ccdcd" "01" "0000000000855c34" "00000000a8ed3232" "02" "01ff"
              "02" "0100" "02" "00ff" "ffff" "00");
    EXPECT_EQ(tx->debug(),
              "Transaction { expiration: TimePointSec(1704067200), ref_block_num: 16, ref_block_prefix: 4294967295, "
              "max_net_usage_words: VarUint32(300), max_cpu_usage_ms: 255, delay_sec: VarUint32(1), "
              "context_free_actions: [Action(alice::hi [] data=)], "
              "actions: [Action(eosio.token::transfer [alice@active] data=01ff)], "
              "transaction_extensions: [(1, Bytes([0, 255])), (65535, Bytes([]))], chain_id: None, client: None }");
}

// Every member is optional in from_json, and missing members keep their defaults, so {} packs
// exactly like a default Transaction.
TEST(Transaction, FromJsonReadsEmptyObjectAsDefault) {
    auto tx = Transaction::from_json(parse("{}"));
    ASSERT_TRUE(tx);
    EXPECT_EQ(packed_hex(*tx), std::string(32, '0'));
    EXPECT_FALSE(tx->chain_id);
    EXPECT_FALSE(tx->client);
}

TEST(Transaction, FromJsonFailures) {
    struct Case {
        std::string_view json;
        std::string_view message;
    };
    // Errors in the action lists are wrapped as invalid action, even when only the second action
    // is bad. Extension errors are reported as a failure to match the JSON object to a
    // transaction.
    const Case cases[] = {
        {"[]", "cannot convert field to required target type: cannot convert given variant [] to type "
               "\"object\""},
        {R"({"signatures":[]})", "unknown field: 'signatures'"},
        {R"({"ref_block_num":65536})", "cannot convert field to required target type: "},
        {R"({"expiration":5})", "cannot convert field to required target type: "},
        {R"({"expiration":"2024-13-01T00:00:00"})", "cannot parse date/time: "},
        {R"({"actions":{}})",
         "invalid action: Invalid value: cannot create Vec<Action> from JSON value that is not an array"},
        {R"({"actions":[{"account":"alice","name":"hi","authorization":[],"data":""},{"account":1}]})",
         "invalid action: Cannot convert action['account'] to str, actual type: Number(1)"},
        {R"({"context_free_actions":null})",
         "invalid action: Invalid value: cannot create Vec<Action> from JSON value that is not an array"},
        {R"({"transaction_extensions":[[70000,""]]})",
         "could not match JSON object to transaction: invalid value: integer `70000`, expected u16 at line 1 column 7"},
        {R"({"transaction_extensions":[[1]]})",
         "could not match JSON object to transaction: invalid length 1, expected a tuple of size 2 at line 1 column 4"},
        {R"({"transaction_extensions":{}})",
         "could not match JSON object to transaction: invalid type: map, expected a sequence at line 1 column 0"},
        {R"({"transaction_extensions":[[1,"0"]]})",
         "could not match JSON object to transaction: Odd number of digits at line 1 column 8"},
        // The first failing member ends the reading.
        {R"({"bogus":1,"ref_block_num":-1})", "unknown field: 'bogus'"},
    };
    for (const auto& c : cases) {
        auto tx = Transaction::from_json(parse(c.json));
        ASSERT_FALSE(tx) << c.json;
        const std::string message = full_error_message(tx.error());
        // Messages of the conversions and the date parser are their own; only the start is checked for them.
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << c.json << " -> " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.json;
        }
    }
    // Apart from the text, the error for a non-array actions member must be an InvalidAction whose
    // source is ActionError::InvalidValue, so callers can branch on the kind of error.
    auto actions = Transaction::from_json(parse(R"({"actions":{}})"));
    ASSERT_FALSE(actions);
    ASSERT_TRUE(actions.error().is<TransactionError::InvalidAction>());
    EXPECT_TRUE(actions.error().get_if<TransactionError::InvalidAction>()->source.is<ActionError::InvalidValue>());
}

// Both sig_digest and sign refuse a transaction whose chain_id is empty and report unlinked
// transaction.
TEST(Transaction, DigestAndSigningNeedAChainId) {
    const Transaction tx;
    auto digest = tx.sig_digest({});
    ASSERT_FALSE(digest);
    EXPECT_EQ(full_error_message(digest.error()),
              "unlinked transaction: you need a chain ID to be set to compute the tx digest");
    auto signed_tx = tx.sign(*PrivateKey::eosio_dev());
    ASSERT_FALSE(signed_tx);
    EXPECT_EQ(full_error_message(signed_tx.error()), "unlinked transaction: cannot sign transaction");
}

TEST(Transaction, SigningDigest) {
    const Transaction tx = linked_transfer();
    // In linked_transfer's packed form, f8009265 is 1704067320 little-endian, and 0403 and
    // 0a0b0c0d are the reference fields. Four zero bytes follow: the three limits and the empty
    // context-free action list. Then comes one action, and the final 00 is the empty extension
    // list.
    EXPECT_EQ(packed_hex(tx),
              "f800926504030a0b0c0d000000000100a6823403ea3055000000572d3ccdcd010000000000855c3400000000a8ed32320201ff00");
    // SHA-256 of chain id, packed transaction and 32 zero bytes, or the SHA-256 of the context-free data.
    auto digest = tx.sig_digest({});
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->to_hex(), "fc2a9faf1c41ddf0d2d829ae50d2c86a08645484e77c7311ee6a0d05a7bec5bc");
    const std::uint8_t zero[] = {0};
    // Non-empty context-free data replaces the 32 zero bytes with its own SHA-256, so even a
    // single zero byte changes the digest.
    auto with_cfd = tx.sig_digest(zero);
    ASSERT_TRUE(with_cfd);
    EXPECT_EQ(with_cfd->to_hex(), "3bc60514316d41ba03354bae4443067b265bcd31cb2d7c31b1357ccbe501bf85");
}

// sign produces exactly one signature, made over sig_digest with no context-free data. It keeps
// the packed transaction and its chain id and sets no compression.
TEST(Transaction, SignMakesOneSignatureOfTheDigest) {
    const Transaction tx = linked_transfer();
    const PrivateKey key = *PrivateKey::eosio_dev();
    auto signed_tx = tx.sign(key);
    ASSERT_TRUE(signed_tx) << full_error_message(signed_tx.error());
    ASSERT_EQ(signed_tx->signatures().size(), 1u);
    EXPECT_EQ(signed_tx->signatures()[0], *key.sign_digest(tx.sig_digest({})->bytes()));
    EXPECT_TRUE(signed_tx->packed_context_free_data().empty());
    EXPECT_FALSE(signed_tx->compression());
    EXPECT_EQ(packed_hex(signed_tx->tx()), packed_hex(tx));
    EXPECT_EQ(signed_tx->tx().chain_id, tx.chain_id);

    // A key that cannot sign (not K1) is reported, not signed with.
    PrivateKey r1 = key;
    r1.key_type = yelv::KeyType::R1;
    auto refused = tx.sign(r1);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<TransactionError::Signing>());
    EXPECT_TRUE(full_error_message(refused.error()).starts_with("cannot sign transaction: ")) << full_error_message(refused.error());
}

// A single get_info request fills the reference fields from last_irreversible_block_id, sets
// chain_id, and sets expiration to the head time plus two minutes. It also stores as client the
// same pointer that was passed in.
TEST_F(TransactionLink, SetsReferenceBlockChainIdExpirationAndClient) {
    TestServer server([](const Request&) {
        return reply(200, get_info(quoted(kBlockId), quoted(kChainId), "\"2024-01-01T00:00:00.000\""));
    });
    const auto client = APIClient::new_(server.url());
    Transaction tx;
    auto linked = tx.link(client);
    ASSERT_TRUE(linked) << full_error_message(linked.error());
    EXPECT_EQ(tx.ref_block_num, 772);
    EXPECT_EQ(tx.ref_block_prefix, 218893066u);
    EXPECT_EQ(tx.chain_id->to_hex(), kChainId);
    EXPECT_EQ(tx.expiration.seconds(), 1704067320u);  // 2024-01-01T00:02:00
    EXPECT_EQ(tx.client, client);
    EXPECT_EQ(server.requests().at(0).line, "GET /v1/chain/get_info HTTP/1.1");
    EXPECT_TRUE(tx.debug().ends_with(fmt::format("client: Some({}) }}", client->debug()))) << tx.debug();
    // debug prints checksum bytes in decimal, so the chain id's first bytes ac, a3 and 76 appear
    // as 172, 163 and 118.
    EXPECT_NE(tx.debug().find("chain_id: Some(Checksum256([172, 163, 118, "), std::string::npos) << tx.debug();
}

// The flags show the order of link's steps: block id, then chain id, then head time. Fields set by
// steps before the failing one stay set. Expiration and client stay at their defaults in every
// case, so they are set only when all steps succeed. Bodies that are not objects, such as 5 or [],
// fail at the first lookup.
TEST_F(TransactionLink, HostileOrBrokenChainInfo) {
    const std::string block = quoted(kBlockId);
    const std::string chain = quoted(kChainId);
    const std::string head = "\"2024-01-01T00:00:00.000\"";
    struct Case {
        std::string body;
        std::string message;  // the start of the full message
        bool reference_set;   // ref_block_num and ref_block_prefix were set before the failure
        bool chain_id_set;
    };
    const std::vector<Case> cases = {
        {"5", "Nodeos error: chain info 'last_irreversible_block_id' is not a string", false, false},
        {"[]", "Nodeos error: chain info 'last_irreversible_block_id' is not a string", false, false},
        {get_info("7", chain, head), "Nodeos error: chain info 'last_irreversible_block_id' is not a string", false,
         false},
        {get_info("\"xyz\"", chain, head), "Nodeos error: chain info 'last_irreversible_block_id' is not an hex value",
         false, false},
        {get_info(block, "null", head), "Nodeos error: chain info 'chain_id' is not a string", true, false},
        {get_info(block, quoted(kChainId.substr(1)), head),
         fmt::format("invalid chain id: {}: Odd number of digits", kChainId.substr(1)), true, false},
        {get_info(block, chain, "{}"), "Nodeos error: chain info 'head_block_time' is not a string", true, true},
        {get_info(block, chain, "\"yesterday\""), "cannot parse date/time: ", true, true},
        // Two minutes past this head block time no TimePointSec exists.
        {get_info(block, chain, "\"2106-02-07T06:27:00\""), "cannot parse date/time: ", true, true},
    };
    for (const auto& c : cases) {
        // Each case gets a new server and a new transaction, so fields set in earlier cases cannot
        // affect the flags.
        TestServer server([&](const Request&) { return reply(200, c.body); });
        Transaction tx;
        auto linked = tx.link(APIClient::new_(server.url()));
        ASSERT_FALSE(linked) << c.body;
        const std::string message = full_error_message(linked.error());
        EXPECT_TRUE(message.starts_with(c.message)) << c.body << " -> " << message;
        EXPECT_EQ(tx.ref_block_num == 772, c.reference_set) << c.body;
        EXPECT_EQ(tx.chain_id.has_value(), c.chain_id_set) << c.body;
        EXPECT_EQ(tx.expiration.seconds(), 0u);
        EXPECT_FALSE(tx.client);
    }

    // A 500 reply fails as a network error whose full message gives the top-level text, a details
    // line, and then the chained HTTP error.
    TestServer failing([](const Request&) { return reply(500, R"({"error":{"code":1}})"); });
    Transaction tx;
    auto linked = tx.link(APIClient::new_(failing.url()));
    ASSERT_FALSE(linked);
    EXPECT_EQ(full_error_message(linked.error()),
              "network error: cannot get chain info\ndetails: http status: 500 - error: {\"code\":1}: "
              "http status: 500 - error: {\"code\":1}");
}

// ---- signed transactions ---------------------------------------------------------------

namespace {

// The head time given to every node; it makes linked transactions expire at 1704067320.
constexpr std::string_view kInfoAt2024 = "\"2024-01-01T00:00:00.000\"";

// A node that answers get_info and then every push with the given status and body.
TestServer node(int push_status, std::string push_body) {
    // Requests are routed by the request line's prefix alone, and the body of a push is never
    // examined.
    return TestServer([push_status, push_body = std::move(push_body)](const Request& request) {
        if (request.line.starts_with("GET /v1/chain/get_info ")) {
            return reply(200, get_info(quoted(kBlockId), quoted(kChainId), kInfoAt2024));
        }
        return reply(push_status, push_body);
    });
}

}  // namespace

// to_json writes signatures, compression, packed_context_free_data and packed_trx in that order.
// packed_trx is the hex of the transaction's to_bin.
TEST_F(TransactionLink, JsonFormOfASignedTransaction) {
    TestServer server = node(200, "{}");
    Transaction tx;
    ASSERT_TRUE(tx.link(APIClient::new_(server.url())));
    auto signed_tx = tx.sign(*PrivateKey::eosio_dev());
    ASSERT_TRUE(signed_tx);
    const json::Value body = signed_tx->to_json();
    const std::string signature = *signed_tx->signatures()[0].to_string();
    EXPECT_TRUE(signature.starts_with("SIG_K1_"));
    // No actions: 16 bytes, expiration first.
    EXPECT_EQ(json::to_string(body),
              fmt::format(R"({{"signatures":["{}"],"compression":false,"packed_context_free_data":"",)"
                          R"("packed_trx":"{}"}})",
                          signature, packed_hex(tx)));
    // The linked empty transaction differs from the default one only in expiration (f8009265),
    // ref_block_num (0403) and the prefix (0a0b0c0d). Six zero bytes for the limits and counts
    // follow.
    EXPECT_EQ(packed_hex(tx), "f8009265" "0403" "0a0b0c0d" "000000" "000000");
}

// send and send_unchecked both POST the same pretty-printed JSON to push_transaction and return
// the reply body parsed as JSON; with a 202 both succeed. The three requests are link's get_info
// and then one per send.
TEST_F(TransactionLink, SendPostsTheBodyAndReturnsTheReply) {
    TestServer server = node(202, R"({"transaction_id":"ab"})");
    Transaction tx;
    ASSERT_TRUE(tx.link(APIClient::new_(server.url())));
    auto signed_tx = tx.sign(*PrivateKey::eosio_dev());
    ASSERT_TRUE(signed_tx);
    for (const auto& sent : {signed_tx->send(), signed_tx->send_unchecked()}) {
        ASSERT_TRUE(sent) << full_error_message(sent.error());
        EXPECT_EQ(json::to_string(*sent), R"({"transaction_id":"ab"})");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].line, "POST /v1/chain/push_transaction HTTP/1.1");
    EXPECT_EQ(requests[1].body, json::to_string_pretty(signed_tx->to_json()));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[2].body, requests[1].body);
}

// send turns a non-2xx reply into TransactionError::Network, whose source is an HttpError::Status
// holding the code and the error member re-serialized. Its message includes the signed
// transaction's JSON. send_unchecked ignores the status and returns the whole body.
TEST_F(TransactionLink, SendOfAnErrorStatus) {
    TestServer server = node(500, R"({"code":500,"error":{"what":"boom"}})");
    Transaction tx;
    ASSERT_TRUE(tx.link(APIClient::new_(server.url())));
    auto signed_tx = tx.sign(*PrivateKey::eosio_dev());
    ASSERT_TRUE(signed_tx);

    auto sent = signed_tx->send();
    ASSERT_FALSE(sent);
    const auto* network = sent.error().get_if<TransactionError::Network>();
    ASSERT_NE(network, nullptr);
    const auto* status = network->source.get_if<yelv::api::HttpError::Status>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->code, 500);
    EXPECT_EQ(status->message, R"({"what":"boom"})");
    EXPECT_EQ(sent.error().message(),
              fmt::format("network error: Could not push transaction: {}\ndetails: http status: 500 - error: "
                          R"({{"what":"boom"}})",
                          json::to_string(signed_tx->to_json())));

    auto unchecked = signed_tx->send_unchecked();
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(json::to_string(*unchecked), R"({"code":500,"error":{"what":"boom"}})");
}

// A head time of 1 is a number, so link fails at its last step after setting the reference fields
// and chain_id but not client. sign needs only the chain id and succeeds. Both sends need the
// client, so they fail without a request, and the server sees only get_info.
TEST_F(TransactionLink, ATransactionWhoseFirstLinkFailedLateSignsButCannotBeSent) {
    TestServer server([](const Request&) { return reply(200, get_info(quoted(kBlockId), quoted(kChainId), "1")); });
    Transaction tx;
    ASSERT_FALSE(tx.link(APIClient::new_(server.url())));
    ASSERT_TRUE(tx.chain_id);
    auto signed_tx = tx.sign(*PrivateKey::eosio_dev());
    ASSERT_TRUE(signed_tx);
    EXPECT_FALSE(signed_tx->tx().client);
    for (const auto& sent : {signed_tx->send(), signed_tx->send_unchecked()}) {
        ASSERT_FALSE(sent);
        EXPECT_EQ(full_error_message(sent.error()), "unlinked transaction: cannot send transaction");
    }
    EXPECT_EQ(server.requests().size(), 1u);
}
