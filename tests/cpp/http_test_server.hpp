/*
 * Answers HTTP/1.1 requests for tests. The constructor binds a loopback socket on a kernel-chosen
 * port and starts an acceptor thread, which gives each accepted connection a worker thread. A
 * worker parses requests from a buffer kept across requests, passes each to the caller's function,
 * records it under the mutex and writes back the Reply bytes. The destructor sets the stop flag
 * and joins the acceptor before the workers.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that the C++ tests start to play a node.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace yelv::test {

struct Request {
    std::string line;  // "GET /path HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Compares names case-insensitively and returns a copy of the first matching value, or nullopt
    // when no header matches.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
                return value;
            }
        }
        return std::nullopt;
    }
};

struct Reply {
    std::string bytes;   // sent as they are
    bool close = false;  // close the connection once sent
};

// Each extra header must end with \r\n, since the blank line follows directly. reply(200, "ok")
// gives "HTTP/1.1 200 Status\r\nContent-Length: 2\r\n\r\nok".
inline Reply reply(int status, std::string_view body, std::string_view extra_headers = "") {
    return {fmt::format("HTTP/1.1 {} Status\r\nContent-Length: {}\r\n{}\r\n{}", status, body.size(), extra_headers,
                        body)};
}

// Owns one descriptor and closes it on destruction. A move leaves the source at -1 so only one
// owner closes it. With move assignment deleted, an Fd can only be moved into a new object.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

// A TCP socket bound to an ephemeral port of 127.0.0.1.
inline Fd bound_socket(std::uint16_t& port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fd();
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Serves each connection on a thread of its own, keeping it open between
// requests; every request is answered by the given function. All loops poll
// briefly and give up after a fixed life, so a stuck test cannot hang.
class TestServer {
public:
    using Answer = std::function<Reply(const Request&)>;

    // port_ is declared before listener_, so its zero initializer runs first and the port written
    // by bound_socket is kept. acceptor_ is declared last, so it starts only once the other
    // members exist.
    explicit TestServer(Answer answer) : answer_(std::move(answer)), listener_(bound_socket(port_)) {
        if (listener_.get() < 0 || ::listen(listener_.get(), 16) != 0) throw std::runtime_error("cannot listen");
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~TestServer() {
        stop_ = true;
        acceptor_.join();
        // No worker is added once the acceptor has ended. The lock is not held
        // while joining: a worker still answering takes it to record its request.
        for (auto& worker : workers_) worker.join();
    }

    [[nodiscard]] std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }
    [[nodiscard]] std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    [[nodiscard]] int connections() const { return connections_; }

private:
    static constexpr auto kLife = std::chrono::seconds(30);

    [[nodiscard]] bool running() const { return !stop_ && std::chrono::steady_clock::now() < deadline_; }

    // Waits for the socket to become readable; false once the server stops.
    [[nodiscard]] bool wait_readable(int fd) const {
        while (running()) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    // A failed accept is skipped. The 5-second send timeout bounds send_all, which does not check
    // running(). The connection's Fd moves into the worker's callable and is closed when that
    // callable is destroyed.
    void accept_loop() {
        while (wait_readable(listener_.get())) {
            Fd connection(::accept(listener_.get(), nullptr, nullptr));
            if (connection.get() < 0) continue;
            ++connections_;
            const timeval send_limit{5, 0};
            ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
            const std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd = std::move(connection)] { serve(fd.get()); });
        }
    }

    // The buffer lives across requests, so bytes already read past one request are kept for the
    // next. A request is recorded before its reply is sent, so a client holding the reply finds it
    // in requests().
    void serve(int fd) {
        std::string buffer;
        for (;;) {
            auto request = read_request(fd, buffer);
            if (!request) return;
            const Reply answer = answer_(*request);
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(std::move(*request));
            }
            if (!send_all(fd, answer.bytes) || answer.close) return;
        }
    }

    [[nodiscard]] std::optional<Request> read_request(int fd, std::string& buffer) const {
        std::size_t head_end = 0;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > 65536 || !receive(fd, buffer)) return std::nullopt;
        }
        Request request;
        std::size_t line_start = 0;
        // The bound is <= head_end so that the last header line, whose \r\n opens the blank line,
        // is read. For "GET / HTTP/1.1\r\nA: b\r\n\r\n", head_end is 20: lines ending at 14 and 20
        // are read, and the next search from 22 passes it. Lines without a colon are skipped, and
        // leading spaces of values are dropped.
        for (std::size_t line_end; (line_end = buffer.find("\r\n", line_start)) <= head_end;
             line_start = line_end + 2) {
            const std::string line = buffer.substr(line_start, line_end - line_start);
            if (line_start == 0) {
                request.line = line;
            } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                const auto value_start = line.find_first_not_of(' ', colon + 1);
                request.headers.emplace_back(line.substr(0, colon),
                                             value_start == std::string::npos ? "" : line.substr(value_start));
            }
        }
        const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
        const std::size_t total = head_end + 4 + length;
        while (buffer.size() < total) {
            if (!receive(fd, buffer)) return std::nullopt;
        }
        request.body = buffer.substr(head_end + 4, length);
        // Only this request's bytes are removed, so a pipelined request that follows stays in the
        // buffer.
        buffer.erase(0, total);
        return request;
    }

    [[nodiscard]] bool receive(int fd, std::string& buffer) const {
        if (!wait_readable(fd)) return false;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    static bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A partial
            // send resumes from the first unsent byte.
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    Answer answer_;
    std::uint16_t port_ = 0;
    Fd listener_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kLife;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    // Guards requests_ and workers_; it is mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace yelv::test
