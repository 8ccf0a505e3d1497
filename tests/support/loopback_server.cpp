#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <utility>

namespace zarvi::testing {
namespace {

// The connection the current thread serves, and its request head as it came. cpp-httplib
// hands neither to a route; a script writes to the one, and the record keeps the other
// (cpp-httplib's own parse drops headers without a value).
thread_local int current_connection = -1;
thread_local std::string current_head;

int port_of(const sockaddr_in& address) { return static_cast<int>(ntohs(address.sin_port)); }

// The request head on the socket, read without taking it from the socket: up to the blank line.
std::string peek_head(int fd) {
    std::string buffer(64 * 1024, '\0');
    for (int round = 0; round < 5000; ++round) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) return {};
        const auto n = ::recv(fd, buffer.data(), buffer.size(), MSG_PEEK);
        if (n <= 0) return {};
        const std::string_view seen(buffer.data(), static_cast<std::size_t>(n));
        if (const auto end = seen.find("\r\n\r\n"); end != std::string_view::npos) return std::string(seen.substr(0, end));
        if (seen.size() == buffer.size()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of the head is on its way
    }
    return {};
}

// The header lines of a request head, values as sent but for the blanks after the colon.
httplib::Headers headers_of(std::string_view head) {
    httplib::Headers headers;
    const auto first_end = head.find("\r\n");
    std::string_view rest = first_end == std::string_view::npos ? std::string_view() : head.substr(first_end + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto value = line.substr(colon + 1);
        while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
        headers.emplace(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

// cpp-httplib's task queue, one thread a connection: it finds the socket each new
// connection came on, so that the route can reach it.
class Connections : public httplib::TaskQueue {
public:
    explicit Connections(std::uint16_t port) : port_(port) {}

    void enqueue(std::function<void()> serve) override {
        const int fd = newest_connection();
        std::lock_guard lock(mutex_);
        threads_.emplace_back([fd, serve = std::move(serve)] {
            current_connection = fd;
            current_head = fd >= 0 ? peek_head(fd) : std::string();
            serve();
            current_connection = -1;
        });
    }
    void shutdown() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

private:
    // cpp-httplib enqueues each connection right after accepting it: the one socket of this
    // server's port whose two ends have not been seen before.
    int newest_connection() {
        DIR* folder = ::opendir("/proc/self/fd");
        if (folder == nullptr) return -1;
        int found = -1;
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0') continue;
            const int fd = static_cast<int>(number);
            sockaddr_in peer{};
            sockaddr_in local{};
            socklen_t peer_length = sizeof peer;
            socklen_t local_length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
                local.sin_family != AF_INET || port_of(local) != port_ ||
                ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
                continue;
            }
            if (seen_.insert({fd, port_of(peer)}).second) found = fd;
        }
        ::closedir(folder);
        return found;
    }

    const int port_;
    std::set<std::pair<int, int>> seen_;  // (socket, peer port) of every connection so far
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// The reason phrase means nothing to a client; this one makes sure of it.
std::string status_line(int status) { return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n"; }

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    if (auto it = headers.find(name); it != headers.end()) return it->second;
    return std::nullopt;
}

bool Exchange::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Exchange::respond(int status, std::string_view content_type, std::string_view body) {
    std::string head = status_line(status);
    if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    write(head);
    write(body);
}

void Exchange::begin_stream(int status, std::string_view content_type) {
    write(status_line(status) + "Content-Type: " + std::string(content_type) + "\r\nConnection: close\r\n\r\n");
}

void Exchange::begin_chunked(int status, std::string_view content_type) {
    write(status_line(status) + "Content-Type: " + std::string(content_type) +
          "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
}

bool Exchange::chunk(std::string_view bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return write(size) && write(bytes) && write("\r\n");
}

void Exchange::end_chunks() { write("0\r\n\r\n"); }

bool Exchange::pause(std::chrono::milliseconds duration) { return server_.pause(duration); }

bool Exchange::wait_for_peer_close(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {server_.stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        if (fds[1].revents != 0) return false;
        const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            server_.closed_by_peer();
            return true;
        }
    }
}

LoopbackServer::LoopbackServer() {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) throw std::runtime_error("eventfd");
    // One request a connection: every reply ends with the connection, as a script's does.
    http_.set_keep_alive_max_count(1);
    http_.set_tcp_nodelay(true);
    // Slow readers are what some suites are about; a stalled write is not a failure.
    http_.set_write_timeout(std::chrono::seconds(60));
    const auto routed = [this](const httplib::Request& request, httplib::Response& response) {
        route(request, response);
    };
    http_.Get(".*", routed);
    http_.Post(".*", routed);
    http_.Put(".*", routed);
    http_.Patch(".*", routed);
    http_.Delete(".*", routed);
    http_.Options(".*", routed);
    const int bound = http_.bind_to_any_port("127.0.0.1");
    if (bound <= 0) throw std::runtime_error("no port on 127.0.0.1");
    port_ = static_cast<std::uint16_t>(bound);
    http_.new_task_queue = [this] { return new Connections(port_); };
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::LoopbackServer(Handler handler) : LoopbackServer() { answer(std::move(handler)); }

LoopbackServer::LoopbackServer(Script script) : LoopbackServer() { answer(std::move(script)); }

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
    http_.stop();
    thread_.join();
    ::close(stop_fd_);
}

void LoopbackServer::answer(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    script_ = nullptr;
}

void LoopbackServer::answer(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    handler_ = nullptr;
}

void LoopbackServer::answer(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& request : requests_) out.push_back(request.path);
    return out;
}

std::optional<RecordedRequest> LoopbackServer::wait_for_request(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !requests_.empty(); })) return std::nullopt;
    return requests_.front();
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::optional<std::chrono::steady_clock::time_point> LoopbackServer::wait_for_close(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_at_.has_value(); });
    return closed_at_;
}

bool LoopbackServer::pause(std::chrono::milliseconds duration) {
    pollfd stop{stop_fd_, POLLIN, 0};
    ::poll(&stop, 1, static_cast<int>(duration.count()));
    return !stopping_;
}

void LoopbackServer::closed_by_peer() {
    {
        std::lock_guard lock(mutex_);
        closed_at_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

void LoopbackServer::route(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest seen{request.method, request.target, request.path, headers_of(current_head), request.body};
    Handler handler;
    Script script;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
        if (auto it = handlers_.find(request.path); it != handlers_.end()) {
            handler = it->second;
        } else {
            handler = handler_;
            script = script_;
        }
    }
    changed_.notify_all();
    if (handler) {
        handler(request, response);
    } else if (script) {
        const int fd = current_connection;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Exchange exchange(*this, fd, std::move(seen));
        if (!stopping_) script(exchange);
        // The script has written the whole reply: the connection ends here, and what
        // cpp-httplib would still write after the route goes nowhere.
        ::shutdown(fd, SHUT_RDWR);
    } else {
        response.status = 404;
    }
}

}  // namespace zarvi::testing

namespace {
// Requests to the loopback servers never go through a proxy the machine may have configured,
// and a write to a connection the client has left fails instead of ending the process.
const bool loopback_without_proxy = [] {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost,::1", 1);
    return true;
}();
}  // namespace
