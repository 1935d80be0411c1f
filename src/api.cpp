#include "api.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "json/writer.hpp"

namespace yelv::api {

namespace {

constexpr std::string_view kPostContentType = "Content-Type: application/json; charset=utf-8";
constexpr std::string_view kHeadersCutOff = "connection closed before the end of the reply's headers";
// Handles kept for reuse beyond this many are closed when their request ends.
constexpr std::size_t kMaxIdleHandles = 8;
// Bounds a chain of redirects that would otherwise never end.
constexpr long kMaxRedirects = 30;

// libcurl is set up once per process, by whichever thread gets there first.
CURLcode global_init() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The headers of every POST: the body's content type, and an empty "Expect:"
// so that a large body is sent at once rather than after waiting for a
// "100 Continue" that a node does not send. Null if memory ran out.
const curl_slist* post_headers() {
    static const Slist headers = [] {
        Slist list(curl_slist_append(nullptr, std::string(kPostContentType).c_str()));
        if (!list) return list;
        if (curl_slist_append(list.get(), "Expect:") == nullptr) list.reset();
        return list;
    }();
    return headers.get();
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
    bool over_limit = false;
    // The header block of the current reply named a place to go to.
    bool redirect_named = false;
    // The headers of the reply that ends the request (not an interim or a
    // followed redirect) have all arrived: a later failure is one of reading its body.
    bool reply_arrived = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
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
    return length;
}

// Collects the body; returning less than was given ends the transfer once the limit is passed.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (length > kMaxReplyBytes - transfer.body.size()) {
        transfer.over_limit = true;
        return 0;
    }
    transfer.body.append(data, length);
    return length;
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
                      },
                      kind_);
}

const Error* HttpError::source() const noexcept {
    return std::visit(Overloaded{
                          [](const Status&) -> const Error* { return nullptr; },
                          [](const ConnectionError& e) -> const Error* { return &e.source; },
                          [](const JsonError& e) -> const Error* { return &e.source; },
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

// ---- agent -------------------------------------------------------------------

void Agent::HandleDeleter::operator()(void* handle) const noexcept { curl_easy_cleanup(handle); }

Agent::Handle Agent::take() const {
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            Handle handle = std::move(idle_.back());
            idle_.pop_back();
            return handle;
        }
    }
    return Handle(curl_easy_init());
}

void Agent::put_back(Handle handle) const noexcept {
    // Clears the options (which point into the finished transfer) and keeps the open connections.
    curl_easy_reset(handle.get());
    const std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles) {
        try {
            idle_.push_back(std::move(handle));
        } catch (...) {
            // Out of memory: the handle and its connections are closed instead.
        }
    }
}

std::expected<Response, TransportError> Agent::send(const std::string& address, const std::string* post_body) const {
    if (const CURLcode init = global_init(); init != CURLE_OK) return std::unexpected(request_failure(init, nullptr));
    // libcurl reads the address up to its first zero byte; such an address is not the one asked for.
    if (address.find('\0') != std::string::npos) {
        return std::unexpected(request_failure(CURLE_URL_MALFORMAT, nullptr));
    }
    Handle handle = take();
    if (!handle) return std::unexpected(request_failure(CURLE_FAILED_INIT, nullptr));

    Transfer transfer;
    transfer.handle = handle.get();
    char error_text[CURL_ERROR_SIZE] = {};
    CURLcode code = configure(handle.get(), address, post_body, transfer, error_text);
    if (code == CURLE_OK) code = curl_easy_perform(handle.get());

    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    std::expected<Response, TransportError> result;
    if (code == CURLE_OK && !transfer.reply_arrived) {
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
    put_back(std::move(handle));
    return result;
}

std::string Agent::debug() const {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string library = info != nullptr && info->version != nullptr ? info->version : "";
    return debug_record("Agent", {{"library", debug_quote("libcurl/" + library)}});
}

// ---- client ------------------------------------------------------------------

std::shared_ptr<APIClient> APIClient::new_(std::string_view endpoint) {
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
    return std::make_shared<APIClient>(Private{}, std::string(endpoint));
}

std::expected<json::Value, HttpError> APIClient::get(std::string_view path) const {
    auto response = agent_.send(endpoint_ + std::string(path), nullptr);
    if (!response) return std::unexpected(HttpError::ConnectionError{std::move(response.error())});
    return return_checked_json_response(std::move(*response));
}

std::expected<Response, HttpError> APIClient::post(std::string_view path, const json::Value& params) const {
    const std::string body = json::to_string_pretty(params);
    auto response = agent_.send(endpoint_ + std::string(path), &body);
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
