#include "api.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "json/writer.hpp"

namespace yelv::api {

namespace {

constexpr std::string_view kPostContentType = "Content-Type: application/json; charset=utf-8";
constexpr std::string_view kHeadersCutOff = "connection closed before the end of the reply's headers";
// Sessions kept for reuse beyond this many are closed when their request ends.
constexpr std::size_t kMaxIdleSessions = 8;
// Bounds a chain of redirects that would otherwise never end.
constexpr long kMaxRedirects = 30;
// Idle connections each session keeps (what curl_easy_perform allows its own multi handle).
constexpr long kMaxCachedConnections = 5;
// How long a transfer without a wait handler sleeps between looks at its sockets
// when libcurl has no earlier deadline of its own (as curl_easy_perform does).
constexpr int kIdlePollMs = 1000;
// How the transfer reads an address: a missing scheme is guessed, any scheme parses.
constexpr unsigned int kUrlFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

// The handler for the requests of this thread, installed by a WaitScope.
thread_local WaitHandler* current_wait_handler = nullptr;

// libcurl is set up once per process, by whichever thread gets there first.
// A failed set-up (memory ran out) is reported and tried again by the next
// request: the static is only set by a set-up that succeeded.
CURLcode global_init() {
    struct Failed {
        CURLcode code;
    };
    try {
        static const bool ready = [] {
            const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
            if (code != CURLE_OK) throw Failed{code};
            return true;
        }();
        static_cast<void>(ready);
        return CURLE_OK;
    } catch (const Failed& failed) {
        return failed.code;
    }
}

struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The headers of every POST: the body's content type, and an empty "Expect:"
// so that a large body is sent at once rather than after waiting for a
// "100 Continue" that a node does not send. Null if memory ran out; the next
// call then makes them again.
const curl_slist* post_headers() {
    try {
        static const Slist headers = [] {
            Slist list(curl_slist_append(nullptr, std::string(kPostContentType).c_str()));
            if (!list || curl_slist_append(list.get(), "Expect:") == nullptr) throw std::bad_alloc();
            return list;
        }();
        return headers.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

json::Error body_too_large() {
    return json::Error(fmt::format("response body is larger than {} bytes", kMaxReplyBytes));
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The state of one transfer, seen by the callbacks.
struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    // An exception of a callback (out of memory), raised again once the
    // transfer is out of libcurl's frames.
    std::exception_ptr failure;
    bool over_limit = false;
    // The header block of the current reply named a place to go to.
    bool redirect_named = false;
    // The headers of the reply that ends the request (not an interim or a
    // followed redirect) have all arrived: a later failure is one of reading its body.
    bool reply_arrived = false;
};

void note_header(Transfer& transfer, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        transfer.redirect_named = false;
        transfer.reply_arrived = false;
    } else if (starts_with_ignoring_case(line, "location:")) {
        transfer.redirect_named = !is_blank(line.substr(9));
    } else if (is_blank(line)) {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        const bool followed = status >= 300 && status < 400 && transfer.redirect_named;
        transfer.reply_arrived = status >= 200 && !followed;
        if (transfer.reply_arrived) {
            // The announced length, if any, sizes the buffer once (never past the limit).
            curl_off_t announced = -1;
            curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0) {
                transfer.body.reserve(std::min(static_cast<std::size_t>(announced), kMaxReplyBytes));
            }
        }
    }
}

// Runs a callback's work; an exception must not pass through libcurl, so it is
// kept and the transfer ended (by returning 0).
template <class F>
std::size_t without_throwing(Transfer& transfer, std::size_t length, F&& work) noexcept {
    try {
        return std::forward<F>(work)();
    } catch (...) {
        transfer.failure = std::current_exception();
        return length == 0 ? 1 : 0;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    return without_throwing(transfer, length, [&] {
        note_header(transfer, std::string_view(data, length));
        return length;
    });
}

// Collects the body; returning less than was given ends the transfer once the limit is passed.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    return without_throwing(transfer, length, [&]() -> std::size_t {
        if (length > kMaxReplyBytes - transfer.body.size()) {
            transfer.over_limit = true;
            return 0;
        }
        transfer.body.append(data, length);
        return length;
    });
}

TransportError request_failure(CURLcode code, const char* detail) {
    std::string text = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
    return TransportError::Request{static_cast<int>(code), std::move(text)};
}

// Sets every option of a request; the options of an earlier request were cleared.
CURLcode configure(CURL* handle, const std::string& address, const std::string* post_body, Transfer& transfer,
                   char* error_text) {
    const auto set = [&](CURLoption option, auto value) { return curl_easy_setopt(handle, option, value); };
    CURLcode code = CURLE_OK;
    const auto apply = [&](CURLcode result) {
        if (code == CURLE_OK) code = result;
    };
    apply(set(CURLOPT_ERRORBUFFER, error_text));
    apply(set(CURLOPT_URL, address.c_str()));
    // An HTTP client only: an endpoint or a redirect naming another scheme is refused.
    apply(set(CURLOPT_PROTOCOLS_STR, "http,https"));
    apply(set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    apply(set(CURLOPT_FOLLOWLOCATION, 1L));
    apply(set(CURLOPT_MAXREDIRS, kMaxRedirects));
    apply(set(CURLOPT_ACCEPT_ENCODING, ""));
    // Several threads may send at once; signals are process-wide.
    apply(set(CURLOPT_NOSIGNAL, 1L));
    apply(set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    apply(set(CURLOPT_HEADERFUNCTION, &on_header));
    apply(set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer)));
    apply(set(CURLOPT_WRITEFUNCTION, &on_body));
    apply(set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer)));
    if (post_body != nullptr) {
        const curl_slist* headers = post_headers();
        if (headers == nullptr) return CURLE_OUT_OF_MEMORY;
        apply(set(CURLOPT_HTTPHEADER, const_cast<curl_slist*>(headers)));  // libcurl only reads the list
        apply(set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size())));
        apply(set(CURLOPT_POSTFIELDS, post_body->data()));
    } else {
        apply(set(CURLOPT_HTTPGET, 1L));
    }
    return code;
}

}  // namespace

// ---- errors ------------------------------------------------------------------

std::string TransportError::message() const {
    return std::visit(Overloaded{
                          [](const Request& e) { return e.text; },
                          [](const Json& e) { return "json: " + e.source.message(); },
                      },
                      kind_);
}

std::string TransportError::debug() const {
    return std::visit(Overloaded{
                          [](const Request& e) {
                              return debug_record("Request",
                                                  {{"code", std::to_string(e.code)}, {"text", debug_quote(e.text)}});
                          },
                          [](const Json& e) { return debug_record("Json", {{"source", e.source.debug()}}); },
                      },
                      kind_);
}

std::string HttpError::message() const {
    return std::visit(Overloaded{
                          [](const Status& e) { return fmt::format("http status: {} - error: {}", e.code, e.message); },
                          [](const ConnectionError& e) { return e.source.message(); },
                          [](const JsonError& e) { return e.source.message(); },
                          [](const PathError& e) {
                              return fmt::format("{} would leave the endpoint: a path may not change the scheme, "
                                                 "user, host or port",
                                                 debug_quote(e.path));
                          },
                      },
                      kind_);
}

const Error* HttpError::source() const noexcept {
    return std::visit(Overloaded{
                          [](const Status&) -> const Error* { return nullptr; },
                          [](const ConnectionError& e) -> const Error* { return &e.source; },
                          [](const JsonError& e) -> const Error* { return &e.source; },
                          [](const PathError&) -> const Error* { return nullptr; },
                      },
                      kind_);
}

std::string HttpError::debug() const {
    return std::visit(Overloaded{
                          [](const Status& e) {
                              return debug_record("HttpError",
                                                  {{"code", std::to_string(e.code)}, {"message", debug_quote(e.message)}});
                          },
                          [](const ConnectionError& e) {
                              return debug_record("ConnectionError", {{"source", e.source.debug()}});
                          },
                          [](const JsonError& e) { return debug_record("JsonError", {{"source", e.source.debug()}}); },
                          [](const PathError& e) { return debug_record("PathError", {{"path", debug_quote(e.path)}}); },
                      },
                      kind_);
}

// ---- replies -----------------------------------------------------------------

namespace {

// The body as one JSON value, within the limit; whitespace may surround it.
std::expected<json::Value, HttpError> parse_body(std::expected<std::string, json::Error> body) {
    if (!body) return std::unexpected(HttpError::JsonError{TransportError::Json{std::move(body.error())}});
    if (body->size() > kMaxReplyBytes) return std::unexpected(HttpError::JsonError{TransportError::Json{body_too_large()}});
    auto value = json::parse(*body);
    if (!value) return std::unexpected(HttpError::JsonError{TransportError::Json{std::move(value.error())}});
    return std::move(*value);
}

}  // namespace

std::expected<json::Value, HttpError> return_checked_json_response(Response response) {
    auto value = parse_body(std::move(response.body));
    if (!value) return value;
    if (response.status >= 400 && response.status <= 599) {
        const json::Value* error = value->find("error");
        return std::unexpected(HttpError::Status{response.status, error != nullptr ? json::to_string(*error) : "null"});
    }
    return value;
}

// ---- waiting -----------------------------------------------------------------

WaitScope::WaitScope(WaitHandler& handler) noexcept : previous_(std::exchange(current_wait_handler, &handler)) {}

WaitScope::~WaitScope() { current_wait_handler = previous_; }

namespace {

// Calls the handler's begin_wait and end_wait around one transfer.
class WaitWindow {
public:
    explicit WaitWindow(WaitHandler* handler) noexcept : handler_(handler) {
        if (handler_ != nullptr) handler_->begin_wait();
    }
    WaitWindow(const WaitWindow&) = delete;
    WaitWindow& operator=(const WaitWindow&) = delete;
    ~WaitWindow() {
        if (handler_ != nullptr) handler_->end_wait();
    }

private:
    WaitHandler* handler_;
};

// How a transfer ended: libcurl's result, and its text when libcurl's error
// buffer has none (a failure of the multi interface itself).
struct Outcome {
    CURLcode code = CURLE_OK;
    const char* text = nullptr;
    bool abandoned = false;
    // The transfer ran to its end (or never started), so its connections can be kept.
    bool reusable = true;
};

Outcome multi_failure(CURLMcode code) {
    return {code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT, curl_multi_strerror(code), false,
            false};
}

// The result of the finished transfer of `easy`.
CURLcode finished_result(CURLM* multi, CURL* easy) {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    }
    return CURLE_RECV_ERROR;  // libcurl reports every finished transfer; not reached
}

// Milliseconds until the deadline, at least 0 and at most kIdlePollMs.
int poll_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kIdlePollMs));
}

// Runs the configured transfer of `easy` in `multi` to its end, asking the
// handler (if any) about every kWaitCheckInterval whether to go on. The multi
// interface is driven here, rather than through curl_easy_perform, because
// libcurl calls a progress callback only about once a second while a
// connection is silent.
Outcome run_transfer(CURLM* multi, CURL* easy, WaitHandler* handler) {
    if (const CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) return multi_failure(added);
    Outcome outcome;
    {
        const WaitWindow window(handler);
        using Clock = std::chrono::steady_clock;
        auto next_check = Clock::now() + kWaitCheckInterval;
        for (;;) {
            int running = 0;
            if (const CURLMcode performed = curl_multi_perform(multi, &running); performed != CURLM_OK) {
                outcome = multi_failure(performed);
                break;
            }
            if (running == 0) {
                outcome.code = finished_result(multi, easy);
                break;
            }
            if (handler != nullptr && Clock::now() >= next_check) {
                if (!handler->keep_waiting()) {
                    outcome = {CURLE_ABORTED_BY_CALLBACK, nullptr, true, false};
                    break;
                }
                next_check = Clock::now() + kWaitCheckInterval;
            }
            const int wait_ms = handler != nullptr ? poll_ms(next_check) : kIdlePollMs;
            if (const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr); polled != CURLM_OK) {
                outcome = multi_failure(polled);
                break;
            }
        }
        // Ends an unfinished transfer too; libcurl then closes its connection.
        curl_multi_remove_handle(multi, easy);
    }
    return outcome;
}

}  // namespace

// ---- agent -------------------------------------------------------------------

// A transfer handle and the multi handle it runs in, which keeps the
// connection cache between transfers. The handle is in the multi handle only
// while a transfer runs.
struct Agent::Session {
    struct MultiDeleter {
        void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
    };
    struct EasyDeleter {
        void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
    };
    // Declared first so that it is freed last, after the handle.
    std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
    std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
};

void Agent::SessionDeleter::operator()(Session* session) const noexcept { std::default_delete<Session>()(session); }

Agent::SessionPtr Agent::take() const {
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            SessionPtr session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
    }
    auto made = std::make_unique<Session>();
    if (!made->multi || !made->easy) return nullptr;
    // The bound on cached connections that curl_easy_perform gives its own multi handle.
    curl_multi_setopt(made->multi.get(), CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    return SessionPtr(made.release());
}

void Agent::put_back(SessionPtr session) const noexcept {
    // Clears the options (which point into the finished transfer) and keeps the open connections.
    curl_easy_reset(session->easy.get());
    const std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleSessions) {
        try {
            idle_.push_back(std::move(session));
        } catch (...) {
            // Out of memory: the session and its connections are closed instead.
        }
    }
}

std::expected<Response, TransportError> Agent::send(const std::string& address, const std::string* post_body) const {
    if (const CURLcode init = global_init(); init != CURLE_OK) return std::unexpected(request_failure(init, nullptr));
    // libcurl reads the address up to its first zero byte; such an address is not the one asked for.
    if (address.find('\0') != std::string::npos) {
        return std::unexpected(request_failure(CURLE_URL_MALFORMAT, nullptr));
    }
    SessionPtr session = take();
    if (!session) return std::unexpected(request_failure(CURLE_FAILED_INIT, nullptr));
    CURL* const easy = session->easy.get();

    Transfer transfer;
    transfer.handle = easy;
    char error_text[CURL_ERROR_SIZE] = {};
    Outcome outcome;
    outcome.code = configure(easy, address, post_body, transfer, error_text);
    if (outcome.code == CURLE_OK) outcome = run_transfer(session->multi.get(), easy, current_wait_handler);
    if (outcome.text != nullptr && error_text[0] == '\0') {
        std::strncat(error_text, outcome.text, CURL_ERROR_SIZE - 1);
    }
    // The session is closed with its connections when the transfer did not end
    // cleanly (a connection may be left half read).
    if (transfer.failure) std::rethrow_exception(transfer.failure);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const CURLcode code = outcome.code;
    std::expected<Response, TransportError> result;
    if (outcome.abandoned) {
        result = std::unexpected(request_failure(code, nullptr));
    } else if (code == CURLE_OK && !transfer.reply_arrived) {
        // libcurl takes a connection closed inside the headers for the end of the reply.
        result = std::unexpected(TransportError::Request{static_cast<int>(CURLE_RECV_ERROR), std::string(kHeadersCutOff)});
    } else if (transfer.over_limit || transfer.reply_arrived) {
        Response response;
        response.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
        if (transfer.over_limit) {
            response.body = std::unexpected(body_too_large());
        } else if (code != CURLE_OK) {
            // The reply arrived and its body broke off.
            response.body = std::unexpected(json::Error(request_failure(code, error_text).message()));
        } else {
            response.body = std::move(transfer.body);
        }
        result = std::move(response);
    } else {
        result = std::unexpected(request_failure(code, error_text));
    }
    if (outcome.reusable) put_back(std::move(session));
    return result;
}

std::string Agent::debug() const {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string library = info != nullptr && info->version != nullptr ? info->version : "";
    return debug_record("Agent", {{"library", debug_quote("libcurl/" + library)}});
}

// ---- client ------------------------------------------------------------------

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

// The parts of an address that decide where a request goes and as whom.
constexpr std::array kPlaceParts = {CURLUPART_SCHEME, CURLUPART_USER,   CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                                    CURLUPART_HOST,   CURLUPART_ZONEID, CURLUPART_PORT};
using Place = std::array<std::optional<std::string>, kPlaceParts.size()>;

// Where an address sends a request, read as the transfer reads it; none when
// it does not parse (the transfer then fails without sending anything).
std::expected<std::optional<Place>, TransportError> place_of(const std::string& address) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::unexpected(request_failure(CURLE_OUT_OF_MEMORY, nullptr));
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), kUrlFlags);
    if (parsed == CURLUE_OUT_OF_MEMORY) return std::unexpected(request_failure(CURLE_OUT_OF_MEMORY, nullptr));
    if (parsed != CURLUE_OK) return std::nullopt;
    Place place;
    for (std::size_t i = 0; i < kPlaceParts.size(); ++i) {
        char* got_text = nullptr;
        const CURLUcode got = curl_url_get(url.get(), kPlaceParts[i], &got_text, 0);
        const std::unique_ptr<char, CurlTextDeleter> text(got_text);
        if (got == CURLUE_OUT_OF_MEMORY) return std::unexpected(request_failure(CURLE_OUT_OF_MEMORY, nullptr));
        if (got == CURLUE_OK) place[i] = text.get();
    }
    return place;
}

// Whether the endpoint's text ends inside its authority (scheme://user@host:port,
// or the whole text when it has no scheme), so that whatever follows extends the
// host or port unless it starts a path, a query or a fragment.
bool ends_in_authority(std::string_view endpoint) {
    std::size_t start = 0;
    if (const std::size_t scheme_end = endpoint.find("://");
        scheme_end != std::string_view::npos && endpoint.find_first_of("/?#") > scheme_end) {
        start = scheme_end + 3;
    }
    return endpoint.find_first_of("/?#", start) == std::string_view::npos;
}

// Whether endpoint + path still sends the request to the endpoint's scheme,
// user, host and port, or nowhere. The plain test on the text catches the
// common shapes ("@host", ":port", "host.example") with a clear refusal even
// where the joined address would not parse; the parse compares what the
// transfer would actually use.
std::expected<bool, TransportError> stays_at_endpoint(std::string_view endpoint, std::string_view path,
                                                      const std::string& address) {
    if (path.empty()) return true;
    if (ends_in_authority(endpoint) && path.find_first_of("/?#") != 0) return false;
    auto joined = place_of(address);
    if (!joined) return std::unexpected(std::move(joined.error()));
    if (!*joined) return true;  // goes nowhere
    auto own = place_of(std::string(endpoint));
    if (!own) return std::unexpected(std::move(own.error()));
    return *own && **own == **joined;
}

}  // namespace

std::shared_ptr<APIClient> APIClient::new_(std::string_view endpoint) {
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
    return std::make_shared<APIClient>(Private{}, std::string(endpoint));
}

std::expected<std::string, HttpError> APIClient::address(std::string_view path) const {
    std::string joined = endpoint_ + std::string(path);
    auto stays = stays_at_endpoint(endpoint_, path, joined);
    if (!stays) return std::unexpected(HttpError::ConnectionError{std::move(stays.error())});
    if (!*stays) return std::unexpected(HttpError::PathError{std::string(path)});
    return joined;
}

std::expected<json::Value, HttpError> APIClient::get(std::string_view path) const {
    auto to = address(path);
    if (!to) return std::unexpected(std::move(to.error()));
    auto response = agent_.send(*to, nullptr);
    if (!response) return std::unexpected(HttpError::ConnectionError{std::move(response.error())});
    return return_checked_json_response(std::move(*response));
}

std::expected<Response, HttpError> APIClient::post(std::string_view path, const json::Value& params) const {
    auto to = address(path);
    if (!to) return std::unexpected(std::move(to.error()));
    const std::string body = json::to_string_pretty(params);
    auto response = agent_.send(*to, &body);
    if (!response) return std::unexpected(HttpError::ConnectionError{std::move(response.error())});
    return std::move(*response);
}

std::expected<json::Value, HttpError> APIClient::call(std::string_view path, const json::Value& params) const {
    auto response = post(path, params);
    if (!response) return std::unexpected(std::move(response.error()));
    return return_checked_json_response(std::move(*response));
}

std::expected<json::Value, HttpError> APIClient::call_unchecked(std::string_view path,
                                                                const json::Value& params) const {
    auto response = post(path, params);
    if (!response) return std::unexpected(std::move(response.error()));
    // Read and parsed as any reply is; the status is not looked at.
    return parse_body(std::move(response->body));
}

std::string APIClient::debug() const {
    return debug_record("APIClient", {{"endpoint", debug_quote(endpoint_)}, {"agent", agent_.debug()}});
}

}  // namespace yelv::api
