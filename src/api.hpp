#pragma once
// The client of a chain node's HTTP JSON API.
//
// An APIClient is made once for an endpoint and shared by reference count
// between everything that talks to that node. Each request sends a GET, or a
// POST with a JSON body, to the endpoint followed by a path, and returns the
// node's reply as a JSON value or an HttpError. Replies are bounded at 10 MiB.
// A path never changes where a request goes: one that would name another
// scheme, user, host or port than the endpoint is refused before sending.
//
// Requests have no time-outs. A caller that must stay responsive while one
// waits (the Python layer) installs a WaitHandler for its thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"

namespace yelv::api {

// The largest reply body that is read, in bytes (after content decoding).
inline constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;
// How often a waiting request asks its thread's WaitHandler whether to go on.
inline constexpr std::chrono::milliseconds kWaitCheckInterval{50};

// What a thread does while its requests wait on the network (connecting,
// sending, receiving, following redirects). All three are called on the
// requesting thread, begin_wait and end_wait once around each transfer.
class WaitHandler {
public:
    WaitHandler() = default;
    WaitHandler(const WaitHandler&) = delete;
    WaitHandler& operator=(const WaitHandler&) = delete;

    virtual void begin_wait() noexcept = 0;
    // Called about every kWaitCheckInterval while the transfer runs; false
    // abandons it: the request fails with ConnectionError, and its connections
    // are closed rather than kept for reuse.
    [[nodiscard]] virtual bool keep_waiting() noexcept = 0;
    virtual void end_wait() noexcept = 0;

protected:
    ~WaitHandler() = default;
};

// Installs a handler for the requests of the current thread while it lives;
// the handler installed before it comes back afterwards.
class WaitScope {
public:
    explicit WaitScope(WaitHandler& handler) noexcept;
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
    ~WaitScope();

private:
    WaitHandler* previous_;
};

// A failure of the HTTP client: the transfer failed before a reply arrived, or
// the reply's body could not be read as one JSON value.
class TransportError final : public Error {
public:
    // The transfer failed: the transfer library's error code and its text.
    struct Request {
        int code;
        std::string text;
    };
    // The body was not one JSON value within the limit, or reading it failed.
    struct Json {
        json::Error source;
    };
    YELV_ERROR_KINDS(TransportError, Request, Json)

    // The transfer's own text, or "json: " followed by the reader's message.
    // The JSON error is not given as source(): the message already carries it.
    [[nodiscard]] std::string message() const override;
    [[nodiscard]] std::string debug() const override;
};

// The error of every request.
class HttpError final : public Error {
public:
    // The node answered with a status from 400 to 599 (the variant "HttpError");
    // message is the compact JSON of the reply's member "error", or "null".
    struct Status {
        std::uint16_t code;
        std::string message;
    };
    // No reply arrived.
    struct ConnectionError {
        TransportError source;
    };
    // The reply was not one JSON value within the limit.
    struct JsonError {
        TransportError source;
    };
    // The path joined to the endpoint would name another scheme, user, host or
    // port (or name one where the endpoint names none); nothing was sent.
    struct PathError {
        std::string path;
    };
    YELV_ERROR_KINDS(HttpError, Status, ConnectionError, JsonError, PathError)

    // "http status: {code} - error: {message}", the source's own text, or the
    // refusal of the path.
    [[nodiscard]] std::string message() const override;
    // The transport error for ConnectionError and JsonError; none otherwise.
    [[nodiscard]] const Error* source() const noexcept override;
    [[nodiscard]] std::string debug() const override;
};

// A reply that arrived: its status and its body as read, or why reading the
// body failed (over the limit, or the connection broke while it was read).
struct Response {
    std::uint16_t status = 0;
    std::expected<std::string, json::Error> body;
};

// Parses the body into one JSON value (whatever the status, so a body that is
// not JSON gives JsonError); a status from 400 to 599 then gives
// HttpError::Status with the reply's member "error". Other statuses return the value.
[[nodiscard]] std::expected<json::Value, HttpError> return_checked_json_response(Response response);

// The HTTP agent of a client: its settings and a pool of transfer sessions, each
// keeping its idle connections open for reuse. Several threads may send through
// one agent at once: each transfer runs on a session of its own, and the pool is
// locked only to take a session and to put it back. A session whose transfer
// was abandoned is closed, never put back.
class Agent {
public:
    Agent() = default;
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Sends a GET (post_body null) or a POST of a JSON body to the address, and
    // reads the reply. Fails when no reply arrives. The thread's WaitHandler,
    // if any, is called while the transfer runs.
    [[nodiscard]] std::expected<Response, TransportError> send(const std::string& address,
                                                               const std::string* post_body) const;
    [[nodiscard]] std::string debug() const;

private:
    struct Session;  // a transfer handle and the connection cache it runs in
    struct SessionDeleter {
        void operator()(Session* session) const noexcept;
    };
    using SessionPtr = std::unique_ptr<Session, SessionDeleter>;

    [[nodiscard]] SessionPtr take() const;
    void put_back(SessionPtr session) const noexcept;

    mutable std::mutex mutex_;
    mutable std::vector<SessionPtr> idle_;
};

class APIClient {
    struct Private {};

public:
    // Keeps the endpoint without its trailing '/' characters; makes no connection.
    [[nodiscard]] static std::shared_ptr<APIClient> new_(std::string_view endpoint);
    APIClient(Private, std::string endpoint) : endpoint_(std::move(endpoint)) {}
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    [[nodiscard]] const std::string& endpoint() const noexcept { return endpoint_; }
    [[nodiscard]] const Agent& agent() const noexcept { return agent_; }

    // GET of endpoint + path; an error status gives HttpError::Status.
    [[nodiscard]] std::expected<json::Value, HttpError> get(std::string_view path) const;
    // POST of the pretty JSON text of params; an error status gives HttpError::Status.
    [[nodiscard]] std::expected<json::Value, HttpError> call(std::string_view path, const json::Value& params) const;
    // As call, but the reply is returned whatever its status.
    [[nodiscard]] std::expected<json::Value, HttpError> call_unchecked(std::string_view path,
                                                                       const json::Value& params) const;

    // APIClient { endpoint: "...", agent: ... }
    [[nodiscard]] std::string debug() const;

private:
    // The request address (endpoint followed by path), or PathError.
    [[nodiscard]] std::expected<std::string, HttpError> address(std::string_view path) const;
    [[nodiscard]] std::expected<Response, HttpError> post(std::string_view path, const json::Value& params) const;

    std::string endpoint_;
    Agent agent_;
};

}  // namespace yelv::api
