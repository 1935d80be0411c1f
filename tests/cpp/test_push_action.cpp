/*
 * Checks how the chain layer reads transaction replies and pushes an action. parse_trace turns a
 * reply into console lines or failure lines, and log_tx_trace logs those lines and turns failures
 * into a Nodeos error. push_action runs end to end against a local HTTP test server that answers
 * get_info and the push. ChainEvents installs itself as the diagnostics sink for its lifetime, so
 * each test creates one before the calls whose events it inspects. The expected packed hex pins
 * the exact bytes that are sent.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chain.hpp"
#include "diag.hpp"
#include "http_test_server.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using yelv::full_error_message;
using yelv::Name;
using yelv::PrivateKey;
using yelv::api::APIClient;
using yelv::chain::TransactionError;
using yelv::test::reply;
using yelv::test::Request;
using yelv::test::TestServer;
namespace chain = yelv::chain;
namespace diag = yelv::diag;
namespace json = yelv::json;

namespace {

using yelv::test::parse;

// The events of the target "yelv::chain", each as "LEVEL message" or "LEVEL line=text".
struct ChainEvents : diag::Sink {
    // Every event of the chain target, in arrival order.
    std::vector<std::string> seen;
    // Installs this object as the global sink and clears it again on destruction; a copy would
    // clear it a second time.
    ChainEvents() { diag::set_sink(this); }
    ~ChainEvents() override { diag::set_sink(nullptr); }
    ChainEvents(const ChainEvents&) = delete;
    ChainEvents& operator=(const ChainEvents&) = delete;

    void event(const diag::Event& e) override {
        // Events of other targets are ignored.
        if (e.target != "yelv::chain") return;
        std::string text = fmt::format("{} {}", diag::level_name(e.level), e.message);
        // Fields are appended straight after the message with no separator, so an event with an
        // empty message reads "DEBUG line=...".
        for (const auto& field : e.fields) text += fmt::format("{}={}", field.name, field.value);
        seen.push_back(std::move(text));
    }
    // Spans are not recorded.
    void span(const diag::SpanRecord&) override {}

    // The events after the TRACE event of parse_trace.
    [[nodiscard]] std::vector<std::string> after_trace() const {
        std::vector<std::string> out;
        for (const auto& text : seen) {
            // Drops every event starting with the parse_trace TRACE prefix, wherever it occurs.
            if (!text.starts_with("TRACE parse trace: ")) out.push_back(text);
        }
        return out;
    }
};

// Renders either branch of TraceLines, the lines or the error's lines, behind a prefix saying
// which, so one string comparison covers both.
std::string lines_of(const chain::TraceLines& lines) {
    const auto& list = lines ? *lines : lines.error();
    std::string out = lines ? "ok:" : "failed:";
    for (const auto& line : list) out += " [" + line + "]";
    return out;
}

}  // namespace

TEST(ParseTrace, LinesOfEachReplyShape) {
    struct Case {
        std::string_view reply;
        std::string_view lines;
    };
    // With processed, lines come from each action trace's console and its direct inline traces
    // only; the nested "deep" is not listed, and empty or absent inline consoles add nothing. A
    // missing inline_traces list on an action trace, a non-string console or a non-object trace is
    // malformed. An error reply gives what and the first detail's message as JSON, with null when
    // absent. Any other shape gives "Unhandled case!!" with the pretty reply.
    const Case cases[] = {
        {R"({"processed":{"action_traces":[{"console":"","inline_traces":[]}]}})", "ok:"},
        {R"({"processed":{"action_traces":[{"console":"hello","inline_traces":[{"console":"world"},{}]}]}})",
         R"(ok: ["hello"] ["world"])"},
        {R"({"processed":{"action_traces":[{"console":"a\nb","inline_traces":[{"console":"c","inline_traces":[{"console":"deep"}]}]},{"inline_traces":[]}]}})",
         R"(ok: ["a\nb"] ["c"])"},
        {R"({"processed":null,"action_traces":[]})", "failed: [malformed trace]"},
        {R"({"processed":{"action_traces":{}}})", "failed: [malformed trace]"},
        {R"({"processed":{"action_traces":[{"console":"hello"}]}})", "failed: [malformed trace]"},
        {R"({"processed":{"action_traces":[{"console":5,"inline_traces":[]}]}})", "failed: [malformed trace]"},
        {R"({"processed":{"action_traces":[{"inline_traces":[{"console":[]}]}]}})", "failed: [malformed trace]"},
        {R"({"processed":{"action_traces":[7]}})", "failed: [malformed trace]"},
        {R"({"error":{"what":"boom","details":[{"message":"bang"},{"message":"more"}]}})",
         R"(failed: ["boom"] ["bang"])"},
        {R"({"error":{"what":"boom","details":[]}})", R"(failed: ["boom"] [null])"},
        {R"({"error":{"what":{"a":1},"details":"x"}})", R"(failed: [{"a":1}] [null])"},
        {R"({"error":3})", "failed: [null] [null]"},
        {"5", "failed: [Unhandled case!! 5]"},
        {R"({"a":[1]})", "failed: [Unhandled case!! {\n  \"a\": [\n    1\n  ]\n}]"},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(chain::parse_trace(parse(c.reply))), c.lines) << c.reply;
}

// Each case gets a fresh ChainEvents so events of earlier cases cannot leak in.
TEST(LogTxTrace, EventsAndResult) {
    struct Case {
        std::string_view reply;
        std::vector<std::string> events;  // after the TRACE event of parse_trace
        std::string_view error;           // "" for success
    };
    // When there are lines, a header naming the transaction id and then each line are logged, at
    // DEBUG on success and at WARN on failure. A missing or non-string id replaces all of that
    // with one warning. A failure's error joins the lines with newlines.
    const Case cases[] = {
        {R"({"transaction_id":"ab","processed":{"action_traces":[{"console":"","inline_traces":[]}]}})", {}, ""},
        {R"({"transaction_id":"ab","processed":{"action_traces":[{"console":"hi","inline_traces":[{"console":"there"}]}]}})",
         {"DEBUG Console output for tx: ab", R"(DEBUG line="hi")", R"(DEBUG line="there")"}, ""},
        // Without a transaction id only the warning is emitted, and the transaction still ran.
        {R"({"processed":{"action_traces":[{"console":"hi","inline_traces":[]}]}})",
         {"WARN no transaction ID in nodeos log"}, ""},
        {R"({"transaction_id":"ab","processed":{"action_traces":[{"console":"hi"}]}})",
         {"WARN Console output for tx: ab", "WARN line=malformed trace"}, "Nodeos error: malformed trace"},
        {R"({"transaction_id":"ab","error":{"what":"boom","details":[{"message":"bang"}]}})",
         {"WARN Console output for tx: ab", R"(WARN line="boom")", R"(WARN line="bang")"},
         "Nodeos error: \"boom\"\n\"bang\""},
        {R"({"transaction_id":5,"error":{}})", {"WARN no transaction ID in nodeos log"}, "Nodeos error: null\nnull"},
        // The pretty reply is cut into its text lines.
        {R"({"transaction_id":"ab"})",
         {"WARN Console output for tx: ab", "WARN line=Unhandled case!! {", R"(WARN line=  "transaction_id": "ab")",
          "WARN line=}"},
         "Nodeos error: Unhandled case!! {\n  \"transaction_id\": \"ab\"\n}"},
    };
    for (const auto& c : cases) {
        ChainEvents events;
        auto logged = chain::log_tx_trace(parse(c.reply));
        EXPECT_EQ(logged ? std::string() : full_error_message(logged.error()), c.error) << c.reply;
        EXPECT_EQ(events.after_trace(), c.events) << c.reply;
        ASSERT_FALSE(events.seen.empty());
        // The first event is always the parse_trace TRACE holding the pretty reply, even when
        // nothing else follows.
        EXPECT_TRUE(events.seen.front().starts_with("TRACE parse trace: {\n  ")) << events.seen.front();
    }
    {
        ChainEvents events;
        // An empty action_traces list succeeds and logs nothing beyond the trace event.
        ASSERT_TRUE(chain::log_tx_trace(parse(R"({"processed":{"action_traces":[]}})")));
        EXPECT_EQ(events.after_trace(), std::vector<std::string>{});
    }
}

namespace {

// Canned get_info reply. The expected packed transaction in the first push test depends on its
// block id and head block time.
constexpr std::string_view kGetInfo =
    R"({"last_irreversible_block_id":"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",)"
    R"("chain_id":"aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906",)"
    R"("head_block_time":"2024-01-01T00:00:00.000"})";

class PushAction : public ::testing::Test {
protected:
    // Keeps HTTP clients that honour proxy variables from sending loopback requests through a
    // proxy; both spellings are set.
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
};

// Answers get_info with kGetInfo and every other request with the given status and body, so each
// test controls only the push reply.
TestServer node(int push_status, std::string push_body) {
    return TestServer([push_status, push_body = std::move(push_body)](const Request& request) {
        if (request.line.starts_with("GET /v1/chain/get_info ")) return reply(200, kGetInfo);
        return reply(push_status, push_body);
    });
}

// The same transfer by alice, signed with PrivateKey::eosio_dev(), so every push test sends
// identical requests.
std::expected<void, TransactionError> push_transfer(const TestServer& server) {
    return chain::push_action(APIClient::new_(server.url()), *Name::new_("alice"), *PrivateKey::eosio_dev(),
                              *Name::new_("eosio.token"), *Name::new_("transfer"),
                              parse(R"({"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"})"));
}

}  // namespace

// A 202 status with a trace body counts as success.
TEST_F(PushAction, BuildsLinksSignsAndSendsOneAction) {
    TestServer server = node(202, R"({"transaction_id":"ab","processed":{"action_traces":[]}})");
    ChainEvents events;
    auto pushed = push_transfer(server);
    ASSERT_TRUE(pushed) << full_error_message(pushed.error());
    ASSERT_FALSE(events.seen.empty());
    // The first chain event names the actor, contract and action, followed by the compact JSON
    // data.
    EXPECT_EQ(events.seen.front(),
              R"(DEBUG PUSH ACTION: alice eosio.token transfer {"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"})");

    const auto requests = server.requests();
    // Exactly two requests are expected, get_info and then the push.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].line, "POST /v1/chain/push_transaction HTTP/1.1");
    auto body = json::parse(requests[1].body);
    ASSERT_TRUE(body);
    // Expiration two minutes after the head block, the reference block, one action by alice@active.
    EXPECT_EQ(json::to_string(*body->find("packed_trx")),
              "\"f80092650403090a0b0c000000000100a6823403ea3055000000572d3ccdcd01"
              "0000000000855c3400000000a8ed3232"
              "230000000000855c340000000000000e3d102700000000000004454f5300000000026869" "00\"");
    // Exactly one signature is attached.
    EXPECT_EQ(body->find("signatures")->as_array()->size(), 1u);
}

TEST_F(PushAction, RefusedTransactionGivesTheNodesLines) {
    // A 500 status with an error body still yields the node's lines rather than a network error.
    TestServer server =
        node(500, R"({"transaction_id":"ab","error":{"what":"boom","details":[{"message":"bang"}]}})");
    auto pushed = push_transfer(server);
    ASSERT_FALSE(pushed);
    // The error is the Nodeos alternative, whose message joins the lines with a newline.
    ASSERT_TRUE(pushed.error().is<TransactionError::Nodeos>());
    EXPECT_EQ(full_error_message(pushed.error()), "Nodeos error: \"boom\"\n\"bang\"");
}

TEST_F(PushAction, FailuresOfTheSteps) {
    // No built-in ABI: fails before any request.
    TestServer server = node(200, "{}");
    auto unknown = chain::push_action(APIClient::new_(server.url()), *Name::new_("alice"), *PrivateKey::eosio_dev(),
                                      *Name::new_("nobody"), *Name::new_("hi"), parse("{}"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(full_error_message(unknown.error()), "invalid action: ABI error: unknown ABI with name: 'nobody'");
    EXPECT_TRUE(server.requests().empty());

    // A node that cannot be linked with.
    TestServer broken([](const Request&) { return reply(200, R"({"chain_id":1})"); });
    // The get_info reply has no string last_irreversible_block_id, so linking fails after that
    // single request.
    auto unlinked = push_transfer(broken);
    ASSERT_FALSE(unlinked);
    EXPECT_EQ(full_error_message(unlinked.error()),
              "Nodeos error: chain info 'last_irreversible_block_id' is not a string");
    EXPECT_EQ(broken.requests().size(), 1u);

    // A push reply that is not JSON.
    TestServer garbled([](const Request& request) {
        // get_info succeeds, but the push reply is not JSON.
        if (request.line.starts_with("GET ")) return reply(200, kGetInfo);
        return reply(200, "<html>");
    });
    auto network = push_transfer(garbled);
    ASSERT_FALSE(network);
    // An unparseable reply is a Network error, not a Nodeos one.
    EXPECT_TRUE(network.error().is<TransactionError::Network>()) << full_error_message(network.error());

    // A reply of another shape.
    TestServer odd = node(200, "[]");
    // A parsed reply of no known shape becomes an Unhandled case error carrying the pretty text,
    // which for an empty array is just "[]".
    auto unhandled = push_transfer(odd);
    ASSERT_FALSE(unhandled);
    EXPECT_EQ(full_error_message(unhandled.error()), "Nodeos error: Unhandled case!! []");
}
