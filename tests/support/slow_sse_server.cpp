/*
 * Serves one chat path and answers each request from the reply set at that moment: an error body
 * at once, or one event per piece with pauses between. The test sets the reply while handlers read
 * it, so a mutex guards it. The underlying server records the requests, and requests() and
 * bodies() narrow them down to the chat path.
 */
#include "support/slow_sse_server.hpp"

#include <nlohmann/json.hpp>

namespace zarvi::testing {
namespace {

constexpr const char* chat_path = "/v1/chat/completions";

std::string sse_delta(const std::string& piece) {
    // The piece "Hi" gives data: {"choices":[{"delta":{"content":"Hi"}}]}, and the blank line
    // after it ends the event.
    const nlohmann::json frame = {{"choices", nlohmann::json::array({{{"delta", {{"content", piece}}}}})}};
    return "data: " + frame.dump() + "\n\n";
}

}  // namespace

SlowSseServer::Reply SlowSseServer::streaming(std::vector<std::string> pieces, std::chrono::milliseconds gap,
                                              std::chrono::milliseconds stall) {
    Reply r;
    r.pieces = std::move(pieces);
    r.gap = gap;
    r.stall = stall;
    return r;
}

SlowSseServer::Reply SlowSseServer::failing(int status, std::string body) {
    Reply r;
    r.status = status;
    r.error_body = std::move(body);
    return r;
}

SlowSseServer::SlowSseServer() {
    server_.answer(chat_path, [this](const httplib::Request&, httplib::Response& response) {
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            // A copy under the lock lets the reply change without touching a stream that has
            // begun.
            reply = reply_;
        }
        if (reply.status != 200) {
            response.status = reply.status;
            response.set_content(reply.error_body, "application/json");
            return;
        }
        // The provider runs after this handler has returned, so it holds its own copy of the
        // reply. Returning false cuts the stream off without [DONE].
        response.set_chunked_content_provider("text/event-stream", [this, reply](std::size_t, httplib::DataSink& sink) {
            for (const auto& piece : reply.pieces) {
                if (!server_.pause(reply.gap)) return false;
                const std::string frame = sse_delta(piece);
                if (!sink.write(frame.data(), frame.size())) return false;
            }
            if (!server_.pause(reply.stall)) return false;
            const std::string done = "data: [DONE]\n\n";
            sink.write(done.data(), done.size());
            sink.done();
            return true;
        });
    });
}

void SlowSseServer::set_reply(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::string SlowSseServer::url() const { return server_.url(chat_path); }

std::vector<RecordedRequest> SlowSseServer::requests() const {
    std::vector<RecordedRequest> out;
    for (auto& request : server_.requests()) {
        if (request.path == chat_path) out.push_back(std::move(request));
    }
    return out;
}

std::vector<std::string> SlowSseServer::bodies() const {
    std::vector<std::string> out;
    for (auto& request : requests()) out.push_back(std::move(request.body));
    return out;
}

}  // namespace zarvi::testing
