#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"

namespace zarvi::testing {

// An OpenAI-compatible chat endpoint on 127.0.0.1 that streams its reply slowly.
class SlowSseServer {
public:
    struct Reply {
        int status = 200;
        std::string error_body;              // the body of a non-2xx reply
        std::vector<std::string> pieces;     // one SSE frame each, then [DONE]
        std::chrono::milliseconds gap{20};   // before every piece
        std::chrono::milliseconds stall{0};  // after the pieces, before [DONE]
    };
    static Reply streaming(std::vector<std::string> pieces,
                           std::chrono::milliseconds gap = std::chrono::milliseconds(20),
                           std::chrono::milliseconds stall = std::chrono::milliseconds(0));
    static Reply failing(int status, std::string body);

    SlowSseServer();
    void set_reply(Reply reply);
    [[nodiscard]] std::string url() const;
    // The chat requests, in arrival order, and their bodies.
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<std::string> bodies() const;

private:
    mutable std::mutex mutex_;
    Reply reply_;
    LoopbackServer server_;  // last: it stops before what its handler reads goes
};

}  // namespace zarvi::testing
