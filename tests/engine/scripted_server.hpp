#pragma once

// A loopback HTTP/1.1 server that plays a script on each connection: it reads one request,
// then writes whatever bytes the script says, when it says, so that tests can split
// replies mid-line or mid-character, stall, and see when the client hangs up.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zarvi::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // The first header of that name (case-insensitive).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> header_names() const;
};

class ScriptedServer;

// One accepted connection, handed to the script once its request has been read.
class Exchange {
public:
    [[nodiscard]] const RecordedRequest& request() const { return request_; }

    // False once the peer is gone or the server stops.
    bool write(std::string_view bytes);
    // Head of a reply with Content-Length, then the body.
    void respond(int status, std::string_view content_type, std::string_view body,
                 std::string_view reason = "Whatever");
    // Head of a reply whose body runs until the connection closes (no length, no chunks).
    void begin_stream(int status = 200, std::string_view content_type = "text/event-stream");
    // Head of a chunked reply; chunk() and end_chunks() write the body.
    void begin_chunked(int status = 200, std::string_view content_type = "application/json");
    bool chunk(std::string_view bytes);
    void end_chunks();
    // Sleeps, or returns early when the server stops.
    void pause(std::chrono::milliseconds duration);
    // Blocks until the peer closes the connection (true) or the time passes (false).
    bool wait_for_peer_close(std::chrono::milliseconds timeout);

private:
    friend class ScriptedServer;
    Exchange(ScriptedServer& server, int fd) : server_(server), fd_(fd) {}
    ScriptedServer& server_;
    int fd_;
    RecordedRequest request_;
};

class ScriptedServer {
public:
    using Script = std::function<void(Exchange&)>;
    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    [[nodiscard]] std::string url(std::string_view path = "") const;

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // Waits for the first request to arrive.
    std::optional<RecordedRequest> wait_for_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // When the client closed a connection the script waited on with wait_for_peer_close.
    std::optional<std::chrono::steady_clock::time_point> wait_for_close(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    friend class Exchange;
    void accept_loop();
    void serve(int fd);
    bool stopping() const;

    Script script_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;  // eventfd, readable once the server stops
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::optional<std::chrono::steady_clock::time_point> closed_at_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
    bool stop_ = false;
};

}  // namespace zarvi::testing
