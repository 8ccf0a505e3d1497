#pragma once

// The HTTP server of the suites and the benchmark programs: cpp-httplib on 127.0.0.1, an
// ephemeral port, every request recorded (method, target, headers, body) before it is
// answered.
//
//     LoopbackServer json([](const httplib::Request&, httplib::Response& response) {
//         response.set_content(R"({"data":[]})", "application/json");
//     });
//     LoopbackServer stream([](Exchange& ex) {            // SSE: events, a pause, silence
//         ex.begin_stream();
//         ex.write("data: one\n\n");
//         ex.pause(50ms);
//         ex.wait_for_peer_close(20s);
//     });
//     server.answer("/api/tags", handler);                 // one path, set while it runs
//
// A handler answers through cpp-httplib. A script writes the reply itself, byte by byte
// if it likes: `respond` for a body with its length, `begin_stream` for a body that runs
// until the connection closes (SSE), `begin_chunked` + `chunk` for a chunked one (NDJSON),
// `write` before any of these for a reply whose head the test spells out. Returning from
// the script closes the connection, wherever the reply stood. Each connection carries one
// request.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarvi::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;
    httplib::Headers headers;  // names compare without case
    std::string body;

    // The first header of that name.
    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

class LoopbackServer;

// One request's connection, handed to a script once the request has been read.
class Exchange {
public:
    [[nodiscard]] const RecordedRequest& request() const { return request_; }

    // False once the peer is gone or the server stops.
    bool write(std::string_view bytes);
    // A whole reply with Content-Length; no Content-Type when `content_type` is empty.
    void respond(int status, std::string_view content_type, std::string_view body);
    // Head of a reply whose body runs until the connection closes (no length, no chunks).
    void begin_stream(int status = 200, std::string_view content_type = "text/event-stream");
    // Head of a chunked reply; chunk() and end_chunks() write the body.
    void begin_chunked(int status = 200, std::string_view content_type = "application/json");
    bool chunk(std::string_view bytes);
    void end_chunks();
    // Sleeps; false (early) when the server stops.
    bool pause(std::chrono::milliseconds duration);
    // Blocks until the peer closes the connection (true) or the time passes (false).
    bool wait_for_peer_close(std::chrono::milliseconds timeout);

private:
    friend class LoopbackServer;
    Exchange(LoopbackServer& server, int fd, RecordedRequest request)
        : server_(server), fd_(fd), request_(std::move(request)) {}
    LoopbackServer& server_;
    int fd_;
    RecordedRequest request_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Script = std::function<void(Exchange&)>;

    // Answers 404 to every path until told otherwise.
    LoopbackServer();
    explicit LoopbackServer(Handler handler);
    explicit LoopbackServer(Script script);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // What answers every path without an answer of its own.
    void answer(Handler handler);
    void answer(Script script);
    // What answers one path (without the query).
    void answer(const std::string& path, Handler handler);

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    [[nodiscard]] std::string url(std::string_view path = "") const;

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<std::string> paths() const;
    // The first request, once it has arrived.
    std::optional<RecordedRequest> wait_for_request(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True once `count` requests have arrived.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // When the client closed a connection a script waited on with wait_for_peer_close.
    std::optional<std::chrono::steady_clock::time_point> wait_for_close(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // For handlers that take their time: sleeps, false (early) once the server stops.
    bool pause(std::chrono::milliseconds duration);
    [[nodiscard]] bool stopping() const { return stopping_; }

private:
    friend class Exchange;
    void route(const httplib::Request& request, httplib::Response& response);
    void closed_by_peer();

    httplib::Server http_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    int stop_fd_ = -1;  // eventfd, readable once the server stops
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::optional<std::chrono::steady_clock::time_point> closed_at_;
    Handler handler_;
    Script script_;
    std::map<std::string, Handler> handlers_;
};

}  // namespace zarvi::testing
