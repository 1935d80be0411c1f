/*
 * Runs APIClient against a local TestServer that records each request's line, headers and body and
 * answers with a canned Reply built by reply() or given as raw bytes. The tests check how the
 * endpoint and the path are joined, how status and body become a JSON value or an HttpError
 * (Status, JsonError, ConnectionError or PathError), the reply size limit, gzip, redirects,
 * connection reuse, sharing across threads and abandoning a request through a WaitHandler. Each
 * test builds its own server and client. The fixture sets the proxy bypass once for the whole
 * suite.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "api.hpp"
#include "http_test_server.hpp"
#include "json/writer.hpp"

using yelv::api::APIClient;
using yelv::api::HttpError;
using yelv::api::kMaxReplyBytes;
namespace json = yelv::json;
using yelv::test::bound_socket;
using yelv::test::Fd;
using yelv::test::Reply;
using yelv::test::Request;
using yelv::test::TestServer;
using yelv::test::reply;

namespace {

// Every request of these tests goes straight to 127.0.0.1, whatever proxy the environment names.
class APIClientTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. Both spellings are set so the bypass is found
    // whichever case is read, and the last argument 1 replaces any value already set.
    static void SetUpTestSuite() {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
};

// Removes a file when it goes out of scope.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::string path) : path_(std::move(path)) {}
    // Copying is deleted so only one object ever unlinks the path.
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
    // The result of unlink is ignored, so a file that is already gone leaves no error.
    ~RemovedAtEnd() { ::unlink(path_.c_str()); }

private:
    std::string path_;
};

// The message of a failed request, or "ok".
std::string outcome(const std::expected<json::Value, HttpError>& result) {
    // Turns each result into the one string the case tables compare against.
    return result ? "ok" : result.error().message();
}

}  // namespace

// Trailing slashes are removed from the endpoint, and the path is then appended exactly as given,
// with no separator added.
TEST_F(APIClientTest, TrailingSlashesAreDroppedAndThePathIsAppendedUnchanged) {
    TestServer server([](const Request&) { return reply(200, R"({"head_block_num":7})"); });
    const auto client = APIClient::new_(server.url() + "///");
    EXPECT_EQ(client->endpoint(), server.url());
    // rfind with position 0 is a prefix check: the debug text starts with the trimmed endpoint
    // followed by the agent.
    EXPECT_EQ(client->debug().rfind("APIClient { endpoint: \"" + server.url() + "\", agent: Agent { ", 0), 0u)
        << client->debug();

    auto info = client->get("/v1/chain/get_info");
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(json::to_string(*info), R"({"head_block_num":7})");

    const auto prefixed = APIClient::new_(server.url() + "/v1/");
    EXPECT_TRUE(prefixed->get("chain/get_info?limit=1"));

    // The recorded requests are taken after both clients have sent theirs.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].line, "GET /v1/chain/get_info HTTP/1.1");
    // Worked example: "/v1/" loses its trailing slash and becomes "/v1", then
    // "chain/get_info?limit=1" is appended directly, so the server sees
    // "/v1chain/get_info?limit=1".
    EXPECT_EQ(requests[1].line, "GET /v1chain/get_info?limit=1 HTTP/1.1");
    // A GET carries no body and no content type; gzip-encoded replies are asked for.
    EXPECT_EQ(requests[0].body, "");
    EXPECT_FALSE(requests[0].header("Content-Type"));
    EXPECT_NE(requests[0].header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
}

// Trimming turns each of these endpoints into "". The request then names no server, and it fails
// in the transport layer as a ConnectionError.
TEST_F(APIClientTest, EndpointOfSlashesOnlyBecomesEmptyAndCannotBeRequested) {
    for (const char* endpoint : {"/", "///", ""}) {
        const auto client = APIClient::new_(endpoint);
        EXPECT_EQ(client->endpoint(), "");
        auto result = client->get("/v1/chain/get_info");
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().is<HttpError::ConnectionError>()) << result.error().debug();
        EXPECT_FALSE(result.error().message().empty());
        ASSERT_NE(result.error().source(), nullptr);
        // A ConnectionError takes its message unchanged from its transport source.
        EXPECT_EQ(result.error().source()->message(), result.error().message());
        EXPECT_EQ(result.error().debug().rfind("ConnectionError { source: Request { code: ", 0), 0u);
    }
    // Whitespace and the rest of the text are kept as given.
    EXPECT_EQ(APIClient::new_(" http://127.0.0.1:1/ /")->endpoint(), " http://127.0.0.1:1/ ");
}

// Only statuses from 400 to 599 are errors, so 399 and 600 count as ok even with an "error"
// member. An error message is "http status: N - error: " followed by the compact JSON of the
// body's "error" member, or null when the body is not an object or that member is missing or null.
TEST_F(APIClientTest, StatusDecidesBetweenReplyAndHttpError) {
    const struct {
        int status;
        std::string_view body;
        std::string_view expected;  // "ok" or the error message from get and call
    } cases[] = {
        {200, R"({"a":1})", "ok"},
        {399, R"({"error":{"code":1}})", "ok"},
        {600, R"({"error":{"code":1}})", "ok"},
        {400, R"({"error":"bad"})", R"(http status: 400 - error: "bad")"},
        {599, R"({"error":{"code":1}})", R"(http status: 599 - error: {"code":1})"},
        {404, R"({"code":404, "error": {"name": "not found", "details": [ {"line": 2} ]}})",
         R"(http status: 404 - error: {"name":"not found","details":[{"line":2}]})"},
        {500, "[1,2]", "http status: 500 - error: null"},
        {500, R"("text")", "http status: 500 - error: null"},
        {500, R"({"code":500,"message":"x"})", "http status: 500 - error: null"},
        {500, R"({"error":null})", "http status: 500 - error: null"},
        {409, "{}", "http status: 409 - error: null"},
    };
    for (const auto& c : cases) {
        // The server is created fresh for each case and destroyed at the end of the iteration, so
        // capturing c by reference stays valid while it serves.
        TestServer server([&](const Request&) { return reply(c.status, c.body); });
        const auto client = APIClient::new_(server.url());
        EXPECT_EQ(outcome(client->get("/get")), c.expected) << c.status << " " << c.body;
        // call with empty object params is held to the same status rules as get.
        EXPECT_EQ(outcome(client->call("/call", json::Object{})), c.expected) << c.status << " " << c.body;
        // call_unchecked returns every JSON reply unchanged.
        auto unchecked = client->call_unchecked("/call", json::Object{});
        ASSERT_TRUE(unchecked) << unchecked.error().message();
        // json::parse(...).value() would throw on an invalid body, but every body in this table is
        // valid JSON.
        EXPECT_EQ(*unchecked, json::parse(c.body).value()) << c.status << " " << c.body;
    }
}

TEST_F(APIClientTest, HttpErrorForms) {
    TestServer server([](const Request&) { return reply(409, "{}"); });
    auto result = APIClient::new_(server.url())->get("/");
    ASSERT_FALSE(result);
    const HttpError& error = result.error();
    ASSERT_TRUE(error.is<HttpError::Status>());
    // get_if gives a pointer to the Status alternative, and its code holds the HTTP status.
    EXPECT_EQ(error.get_if<HttpError::Status>()->code, 409);
    EXPECT_EQ(error.message(), "http status: 409 - error: null");
    // With no source chain, the full message is the same as the message.
    EXPECT_EQ(yelv::full_error_message(error), "http status: 409 - error: null");
    EXPECT_EQ(error.source(), nullptr);
    // The debug form quotes the JSON of the error member as a string.
    EXPECT_EQ(error.debug(), R"(HttpError { code: 409, message: "null" })");
}

// The body is parsed before the status is looked at. HTML under 500 or 404 therefore gives a
// JsonError, not a Status error.
TEST_F(APIClientTest, BodyThatIsNotOneJsonValueIsJsonErrorWhateverTheStatus) {
    const struct {
        int status;
        std::string_view body;
        std::string_view message;
    } cases[] = {
        {500, "<html><body>Internal Server Error</body></html>", "json: expected value at line 1 column 1"},
        {404, "<html></html>", "json: expected value at line 1 column 1"},
        {200, "", "json: EOF while parsing a value at line 1 column 0"},
        {200, "{} {}", "json: trailing characters at line 1 column 4"},
        {200, " \n{\"a\":1}\r\n\t ", "ok"},
    };
    for (const auto& c : cases) {
        TestServer server([&](const Request&) { return reply(c.status, c.body); });
        const auto client = APIClient::new_(server.url());
        // The braced list runs get, call and call_unchecked left to right, so the server answers
        // three requests before any check.
        for (const auto& result : {client->get("/"), client->call("/", nullptr), client->call_unchecked("/", nullptr)}) {
            EXPECT_EQ(outcome(result), c.message) << c.body;
            if (!result) {
                EXPECT_TRUE(result.error().is<HttpError::JsonError>());
                ASSERT_NE(result.error().source(), nullptr);
                EXPECT_EQ(result.error().source()->message(), c.message);
            }
        }
    }
    TestServer server([](const Request&) { return reply(200, ""); });
    // The debug text shows the whole chain: JsonError over Json over the parser's Error, with its
    // line and column.
    EXPECT_EQ(APIClient::new_(server.url())->get("/").error().debug(),
              R"(JsonError { source: Json { source: Error("EOF while parsing a value", line: 1, column: 0) } })");
}

TEST_F(APIClientTest, ReplyBodyIsBoundedAtTenMebibytes) {
    // A valid JSON value padded with whitespace to the size wanted.
    const auto padded = [](std::size_t size) { return "[1]" + std::string(size - 3, ' '); };
    // A body of exactly kMaxReplyBytes passes and one more byte fails. The limit is checked before
    // the status, so the 500 case gives the same message.
    const std::string at_limit = padded(kMaxReplyBytes);
    const std::string over_limit = padded(kMaxReplyBytes + 1);
    const std::string too_large = "json: response body is larger than 10485760 bytes";
    const struct {
        int status;
        // Bound by reference to the strings above, so the 10 MiB bodies are not copied into each
        // case.
        const std::string& body;
        std::string_view expected;
    } cases[] = {
        {200, at_limit, "ok"},
        {200, over_limit, too_large},
        {500, over_limit, too_large},
    };
    for (const auto& c : cases) {
        TestServer server([&](const Request&) { return reply(c.status, c.body); });
        const auto client = APIClient::new_(server.url());
        EXPECT_EQ(outcome(client->get("/")), c.expected) << c.status << " " << c.body.size();
        EXPECT_EQ(outcome(client->call_unchecked("/", nullptr)), c.expected) << c.status << " " << c.body.size();
    }
    // Without an announced length the body is cut off the same way.
    TestServer server([&](const Request&) { return Reply{"HTTP/1.1 200 OK\r\n\r\n" + over_limit, true}; });
    EXPECT_EQ(outcome(APIClient::new_(server.url())->get("/")), too_large);
    // A body handed over directly is held to the same limit.
    EXPECT_EQ(outcome(yelv::api::return_checked_json_response({200, over_limit})), too_large);
}

// The params are sent pretty-printed, and the keys keep their insertion order.
TEST_F(APIClientTest, CallPostsPrettyJsonWithItsContentType) {
    json::Object params;
    params.insert_or_assign("zeta", json::Array{1, "two", nullptr});
    params.insert_or_assign("alpha", json::Object{});
    // The 2 MiB string makes the body large, the case in which a client may otherwise add an
    // Expect header.
    params.insert_or_assign("large", std::string(2 * 1024 * 1024, 'x'));
    // Status 202 is below 400, so the reply is returned as a value.
    TestServer server([](const Request&) { return reply(202, R"({"transaction_id":"ab"})"); });
    const auto client = APIClient::new_(server.url());
    auto result = client->call("/v1/chain/push_transaction", params);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(json::to_string(*result), R"({"transaction_id":"ab"})");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "POST /v1/chain/push_transaction HTTP/1.1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[0].body, json::to_string_pretty(params));
    // The prefix shows two-space indentation and that "zeta" comes first, as it was inserted
    // first.
    EXPECT_EQ(requests[0].body.rfind("{\n  \"zeta\": [\n    1,", 0), 0u);
    // The body goes out at once, without waiting for a "100 Continue".
    EXPECT_FALSE(requests[0].header("Expect"));
}

TEST_F(APIClientTest, GzipEncodedReplyIsDecoded) {
    static constexpr char kGzipped[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\xaf\x52\xb2\x2a\x29\x2a\x4d\xad\x05\x00\x3d\xcc\x1d\xac"
        "\x0b\x00\x00\x00";  // {"gz":true}
    TestServer server([](const Request&) {
        // The bytes contain zero bytes, so the length comes from sizeof minus the literal's own
        // terminator rather than from a search for the first zero.
        return reply(200, std::string_view(kGzipped, sizeof kGzipped - 1), "Content-Encoding: gzip\r\n");
    });
    auto result = APIClient::new_(server.url())->get("/");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(json::to_string(*result), R"({"gz":true})");
}

// A failure before a full reply header arrives is a ConnectionError. A failure after the header,
// while the body is being read, is a JsonError.
TEST_F(APIClientTest, FailureBeforeTheReplyIsConnectionErrorAndWhileReadingItJsonError) {
    std::uint16_t refused_port = 0;
    // bound_socket writes the chosen port into refused_port through its reference.
    const Fd not_listening = bound_socket(refused_port);  // bound without listening: connections are refused
    ASSERT_GE(not_listening.get(), 0);
    const std::string refused = fmt::format("http://127.0.0.1:{}", refused_port);

    auto result = APIClient::new_(refused)->get("/v1/chain/get_info");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<HttpError::ConnectionError>()) << result.error().debug();
    // The ConnectionError holds a TransportError, and its Request alternative carries the numeric
    // transport code.
    EXPECT_EQ(result.error().get_if<HttpError::ConnectionError>()->source.get_if<yelv::api::TransportError::Request>()->code,
              7);  // could not connect

    const struct {
        Reply reply;
        bool connection_error;
    } cases[] = {
        {{"", true}, true},                                                            // closed without a reply
        {{"HTTP/1.1 200 OK\r\nContent-Le", true}, true},                               // closed inside the headers
        {{"HTTP/1.1 302 Found\r\nLocation: " + refused + "/\r\nContent-Length: 0\r\n\r\n"}, true},  // failed redirect
        {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":", true}, false},      // body broken off
        {{"HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n", true}, false},           // body never sent
    };
    for (const auto& c : cases) {
        TestServer server([&](const Request&) { return c.reply; });
        auto failed = APIClient::new_(server.url())->get("/");
        ASSERT_FALSE(failed) << c.reply.bytes;
        if (c.connection_error) {
            EXPECT_TRUE(failed.error().is<HttpError::ConnectionError>()) << c.reply.bytes << failed.error().debug();
        } else {
            EXPECT_TRUE(failed.error().is<HttpError::JsonError>()) << c.reply.bytes << failed.error().debug();
            EXPECT_EQ(failed.error().message().rfind("json: ", 0), 0u);
        }
    }
}

// The 301's HTML body is never parsed: only the final reply after the redirect is read as JSON.
TEST_F(APIClientTest, RedirectsAreFollowed) {
    TestServer server([](const Request& request) {
        if (request.line.starts_with("GET /old ")) return reply(301, "<html>moved</html>", "Location: /new\r\n");
        return reply(200, R"({"at":"new"})");
    });
    auto result = APIClient::new_(server.url())->get("/old");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(json::to_string(*result), R"({"at":"new"})");
}

TEST_F(APIClientTest, ClientStaysUsableAfterFailuresAndReusesItsConnection) {
    // Atomic because the handler runs on the server's side, apart from the test thread.
    std::atomic<int> served = 0;
    const std::string over_limit(kMaxReplyBytes + 1, ' ');
    TestServer server([&](const Request&) {
        switch (served++) {
            case 0: return reply(200, over_limit);
            // Content-Length 10 is announced but only one byte is sent.
            case 1: return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{", true};
            case 2: return reply(500, "<html></html>");
            case 3: return reply(503, R"({"error":"busy"})");
            default: return reply(200, R"({"ok":true})");
        }
    });
    const auto client = APIClient::new_(server.url());
    EXPECT_TRUE(client->get("/").error().is<HttpError::JsonError>());
    EXPECT_TRUE(client->get("/").error().is<HttpError::JsonError>());
    EXPECT_TRUE(client->get("/").error().is<HttpError::JsonError>());
    EXPECT_TRUE(client->get("/").error().is<HttpError::Status>());
    // Counted after the last failure, so the three good requests below must add no new connection.
    const int connections_before = server.connections();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(outcome(client->get("/")), "ok");
    // The replies after the last failure came through one kept-open connection.
    EXPECT_EQ(server.connections(), connections_before);
}

TEST_F(APIClientTest, SharedClientServesSeveralThreadsAtOnce) {
    // Each reply echoes the request line, so a thread can tell that it got the reply to its own
    // request.
    TestServer server([](const Request& request) { return reply(200, fmt::format(R"({{"path":"{}"}})", request.line)); });
    const auto client = APIClient::new_(server.url());
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string path = fmt::format("/t{}/{}", t, i);
                auto result = client->call(path, json::Object{});
                // A reply counts only if its echoed line matches the path this thread sent. With 4
                // threads of 5 calls each, all 20 must match.
                if (result && *result->find("path")->as_string() == "POST " + path + " HTTP/1.1") ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 20);
    // At most one connection per thread: connections are reused across the 20 calls.
    EXPECT_LE(server.connections(), 4);
}

TEST_F(APIClientTest, AddressesOnlyReachHttpServersAsGiven) {
    // Another scheme is not served: a local file is not read as a reply. The file has a
    // name of its own, so other users' runs and runs at the same time never meet it.
    std::string path = (std::filesystem::path(::testing::TempDir()) / "yelv_reply.XXXXXX").string();
    const Fd file(::mkstemp(path.data()));
    ASSERT_GE(file.get(), 0) << path;
    // Declared after the descriptor, so the file is unlinked when the scope ends, even when a
    // later assertion returns early.
    const RemovedAtEnd removed(path);
    ASSERT_EQ(::write(file.get(), "{}", 2), 2);
    const std::filesystem::path reply_file(path);
    // Directory plus "/" plus name would form a file URL to the temp file. The client refuses it
    // with a ConnectionError and reads nothing.
    auto from_file = APIClient::new_("file://" + reply_file.parent_path().string())
                         ->get("/" + reply_file.filename().string());
    ASSERT_FALSE(from_file);
    EXPECT_TRUE(from_file.error().is<HttpError::ConnectionError>()) << from_file.error().debug();

    // A zero byte would end the address early: the request is refused instead of sent elsewhere.
    TestServer server([](const Request&) { return reply(200, "{}"); });
    // The explicit length 5 keeps the zero byte inside the string, where a C string would end at
    // "/a".
    auto cut = APIClient::new_(server.url())->get(std::string("/a\0/b", 5));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<HttpError::ConnectionError>()) << cut.error().debug();
    // The refused request never reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(APIClientTest, PathsThatWouldLeaveTheEndpointAreRefusedBeforeSending) {
    TestServer server([](const Request&) { return reply(200, "{}"); });
    std::uint16_t closed_port = 0;
    const Fd not_listening = bound_socket(closed_port);
    ASSERT_GE(not_listening.get(), 0);
    const std::string closed = fmt::format("http://127.0.0.1:{}", closed_port);
    const std::string target = server.url().substr(std::string_view("http://").size());  // 127.0.0.1:port

    const struct {
        std::string endpoint;
        std::string path;
    } refused[] = {
        {closed, "@" + target + "/x"},                 // userinfo: the server becomes the host
        {closed, "\\@" + target + "/x"},               // a backslash inside the userinfo
        {closed, "http://" + target + "/x"},           // a second scheme
        {"http://127.0.0.1", target.substr(9) + "/x"},  // ":port" after a host without one
        {"127.0.0.1", target.substr(9) + "/x"},         // the same without a scheme
        {"http:", "//" + target + "/x"},               // the endpoint names no host; the path does
        {fmt::format("http:/127.0.0.1:{}", closed_port), "@" + target + "/x"},  // read as libcurl reads one '/'
        {"", "http://" + target + "/x"},
        {"", target + "/x"},
    };
    for (const auto& c : refused) {
        const auto client = APIClient::new_(c.endpoint);
        for (const auto& result : {client->get(c.path), client->call(c.path, json::Object{})}) {
            ASSERT_FALSE(result) << c.endpoint << " + " << c.path;
            ASSERT_TRUE(result.error().is<HttpError::PathError>()) << c.endpoint << " + " << result.error().debug();
            // A PathError is raised by the client itself and has no source.
            EXPECT_EQ(result.error().source(), nullptr);
        }
    }
    EXPECT_TRUE(server.requests().empty());
    const HttpError error = HttpError::PathError{"@h/x"};
    EXPECT_EQ(error.message(),
              R"("@h/x" would leave the endpoint: a path may not change the scheme, user, host or port)");
    EXPECT_EQ(error.debug(), R"(PathError { path: "@h/x" })");

    // Paths that start a path, a query or a fragment, or that continue the
    // endpoint's own path, reach the endpoint as given.
    const struct {
        std::string endpoint;
        std::string path;
        std::string line;
    } kept[] = {
        {server.url(), "/v1/chain/get_table_rows?json=true", "GET /v1/chain/get_table_rows?json=true HTTP/1.1"},
        {server.url(), "?a=b", "GET /?a=b HTTP/1.1"},
        {server.url(), "//127.0.0.1:1/x", "GET //127.0.0.1:1/x HTTP/1.1"},
        {server.url() + "/v1", "@127.0.0.1:1/x", "GET /v1@127.0.0.1:1/x HTTP/1.1"},
        {target, "/x", "GET /x HTTP/1.1"},
    };
    for (const auto& c : kept) {
        auto result = APIClient::new_(c.endpoint)->get(c.path);
        ASSERT_TRUE(result) << c.endpoint << " + " << c.path << ": " << result.error().debug();
        // Each case sends one request, so the last one recorded belongs to this case.
        EXPECT_EQ(server.requests().back().line, c.line);
    }
}

namespace {

// Counts its calls and abandons the request at the given check.
struct CountingWait final : yelv::api::WaitHandler {
    explicit CountingWait(int stop_at) : stop_at(stop_at) {}
    void begin_wait() noexcept override { ++begun; }
    // Returns false on the stop_at-th check. With 3, checks 1 and 2 keep waiting and check 3
    // abandons the request.
    bool keep_waiting() noexcept override { return ++checks < stop_at; }
    void end_wait() noexcept override { ++ended; }
    int stop_at;
    int begun = 0, checks = 0, ended = 0;
};

}  // namespace

TEST_F(APIClientTest, WaitHandlerIsAskedWhileARequestWaitsAndMayAbandonIt) {
    std::atomic<bool> release = false;
    TestServer server([&](const Request& request) {
        if (request.line.starts_with("GET /stall ")) {
            // The stall lasts until release is set or ten seconds pass, so a stuck test cannot
            // hang the server forever.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!release && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return reply(200, R"({"ok":true})");
    });
    const auto client = APIClient::new_(server.url());

    CountingWait abandoning(3);
    {
        const yelv::api::WaitScope scope(abandoning);
        auto result = client->get("/stall");
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().is<HttpError::ConnectionError>()) << result.error().debug();
        EXPECT_EQ(result.error().get_if<HttpError::ConnectionError>()->source.get_if<yelv::api::TransportError::Request>()->code,
                  42);  // aborted by the application
    }
    EXPECT_EQ(abandoning.begun, 1);
    // Exactly three checks were made before the request was abandoned at the third.
    EXPECT_EQ(abandoning.checks, 3);
    EXPECT_EQ(abandoning.ended, 1);

    // The abandoned connection is closed, not reused; the client goes on as before.
    CountingWait patient(1000);
    {
        const yelv::api::WaitScope scope(patient);
        EXPECT_EQ(outcome(client->get("/ok")), "ok");
        EXPECT_EQ(outcome(client->call("/ok", json::Object{})), "ok");
    }
    // begin_wait and end_wait run once per request: get and call make 2. The checks are not
    // asserted, since their number depends on timing.
    EXPECT_EQ(patient.begun, 2);
    EXPECT_EQ(patient.ended, 2);
    EXPECT_EQ(outcome(client->get("/ok")), "ok");  // outside the scope: no handler is called
    EXPECT_EQ(patient.begun, 2);
    // Two connections: the abandoned one, and one kept open for all three later requests.
    EXPECT_EQ(server.connections(), 2);
    // Set before the server is destroyed, so the stalled handler returns at once instead of
    // waiting out its ten seconds.
    release = true;
}
