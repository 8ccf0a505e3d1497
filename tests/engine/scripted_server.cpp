/*
 * Serves scripted replies on a loopback port, with one accepting thread and one worker thread per
 * connection. A worker reads a request, stores a copy for the test thread, runs the script on an
 * Exchange that writes raw bytes to the socket, then closes the connection. The destructor writes
 * to an eventfd that is never read, so it stays readable and wakes each poll in the accept loop,
 * the workers and the script's waits. The mutex guards the request list, the close time and the
 * stop flag, and the condition variable announces changes to the first two.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zarvi::testing {
namespace {

// Folds ASCII letters only and ignores the locale, which suits header names.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    // Names keep the spelling and order in which they arrived, and repeated headers appear
    // repeatedly.
    for (const auto& [n, v] : headers) names.push_back(n);
    return names;
}

bool Exchange::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole test process.
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        // send may accept only part of the bytes, so the loop continues with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Exchange::respond(int status, std::string_view content_type, std::string_view body, std::string_view reason) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    write(head);
    write(body);
}

void Exchange::begin_stream(int status, std::string_view content_type) {
    // With neither a length nor chunks, the client sees the end of the body only when serve closes
    // the socket after the script returns.
    write("HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: " + std::string(content_type) +
          "\r\nConnection: close\r\n\r\n");
}

void Exchange::begin_chunked(int status, std::string_view content_type) {
    write("HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: " + std::string(content_type) +
          "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
}

bool Exchange::chunk(std::string_view bytes) {
    char size[32];
    // The size line is hexadecimal: 26 bytes give "1a". Empty input writes "0\r\n\r\n", the same
    // bytes as end_chunks, and so ends the body.
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return write(size) && write(bytes) && write("\r\n");
}

void Exchange::end_chunks() { write("0\r\n\r\n"); }

void Exchange::pause(std::chrono::milliseconds duration) {
    pollfd stop{server_.stop_fd_, POLLIN, 0};
    ::poll(&stop, 1, static_cast<int>(duration.count()));
}

bool Exchange::wait_for_peer_close(std::chrono::milliseconds timeout) {
    // A fixed deadline keeps signals and incoming data from extending the wait, since the time
    // left is computed anew each round.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {server_.stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        if (fds[1].revents != 0) return false;
        // Bytes the peer still sends are read and dropped to reach the end of its stream. A reset
        // counts as a close just as an orderly end does.
        const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            {
                std::lock_guard lock(server_.mutex_);
                server_.closed_at_ = std::chrono::steady_clock::now();
            }
            server_.changed_.notify_all();
            return true;
        }
    }
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers can
    // run side by side without agreeing on numbers.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses both descriptors as soon as it runs.
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
    // The acceptor goes first: it alone adds workers, so once it has ended the list can be walked
    // without the lock. Holding the mutex during these joins could deadlock, as workers take it
    // too. The descriptors are closed last because the threads poll them.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
    ::close(stop_fd_);
}

std::string ScriptedServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool ScriptedServer::stopping() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<RecordedRequest> ScriptedServer::wait_for_request(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a request that has already arrived returns at
    // once.
    if (!changed_.wait_for(lock, timeout, [&] { return !requests_.empty(); })) return std::nullopt;
    return requests_.front();
}

std::optional<std::chrono::steady_clock::time_point> ScriptedServer::wait_for_close(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_at_.has_value(); });
    // Still empty after a timeout, so the caller gets nullopt without a separate check.
    return closed_at_;
}

void ScriptedServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Without TCP_NODELAY the kernel may hold back small writes to merge them, which would
        // blur the splits and timing a script sets up.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedServer::serve(int fd) {
    Exchange exchange(*this, fd);
    std::string data;
    char buffer[16384];
    std::size_t head_end = std::string::npos;
    // Read the head, then as much body as Content-Length says.
    std::size_t body_length = 0;
    bool have_head = false;
    for (;;) {
        // The 4 is the blank line's "\r\n\r\n". With head_end at 50 and a body of 10, reading
        // stops once 64 bytes are in.
        if (have_head && data.size() >= head_end + 4 + body_length) break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // Five seconds without data, or a stop, drops the connection with no reply and no recorded
        // request. The limit starts again after each read.
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents != 0) {
            ::close(fd);
            return;
        }
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        // Searches all the data so far, because the terminator may be split between two reads.
        if (!have_head && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            have_head = true;
            std::string_view head(data.data(), head_end);
            auto line_end = head.find("\r\n");
            std::string_view request_line = head.substr(0, line_end);
            const auto sp1 = request_line.find(' ');
            const auto sp2 = request_line.find(' ', sp1 + 1);
            exchange.request_.method = std::string(request_line.substr(0, sp1));
            // For "GET /v1 HTTP/1.1" the spaces are at 3 and 7, so the target starts at 4 and is 7
            // - 3 - 1 = 3 characters long.
            exchange.request_.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
            // The head excludes its final "\r\n", so the last header line has no line end, and a
            // request without headers leaves nothing to parse.
            std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
            while (!rest.empty()) {
                const auto end = rest.find("\r\n");
                auto line = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
                const auto colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                auto value = line.substr(colon + 1);
                while (value.starts_with(' ')) value.remove_prefix(1);
                exchange.request_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            }
            // Without this header body_length stays 0 and the request is complete at the end of
            // its head.
            if (auto length = exchange.request_.header("content-length")) body_length = std::stoul(*length);
        }
    }
    exchange.request_.body = data.substr(head_end + 4, body_length);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the script runs, so a test can wait for the request while the reply is
        // still stalled.
        requests_.push_back(exchange.request_);
    }
    changed_.notify_all();
    if (!stopping()) script_(exchange);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace zarvi::testing

namespace {
// Requests to the loopback servers of these tests never go through a proxy the machine
// may have configured.
const bool loopback_without_proxy = [] {
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost,::1", 1);
    // Returning a value lets the lambda initialize a constant, which runs the setenv calls during
    // program start-up rather than inside a test.
    return true;
}();
}  // namespace
