// What a provider's reply can make a client hold, and how long it may take: the same
// rules for the three clients, each against a loopback server, with the bounds passed in
// small.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "provider_test_support.hpp"
#include "support/loopback_server.hpp"

namespace zarvi::ai {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::run_stream;
using testing::sample_request;
using testing::LoopbackServer;

using Client = testing::ClientKind;
using testing::client_kinds;

// A server that writes the reply's head and then runs `body`; it notes whether the client
// closed the connection afterwards.
struct BoundsServer {
    explicit BoundsServer(const Client& client, std::function<void(Exchange&)> body)
        : server([this, type = client.content_type, body = std::move(body)](Exchange& ex) {
              ex.begin_stream(200, type);
              body(ex);
              closed_by_client = ex.wait_for_peer_close(5s);
          }) {}
    // Whether the client hung up while the server still held the connection open.
    bool wait_for_client_close() {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!closed_by_client && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        return closed_by_client;
    }
    std::atomic<bool> closed_by_client{false};
    LoopbackServer server;
};

TEST(StreamBoundsTest, ALineLongerThanTheLimitEndsTheRequestAndTheConnection) {
    for (const auto& client : client_kinds()) {
        SCOPED_TRACE(client.name);
        BoundsServer bounds(client, [&](Exchange& ex) {
            ex.write(client.frame("fine"));
            ex.write(std::string(600, 'x'));  // no line feed, and more keeps coming
            ex.write(std::string(600, 'x'));
        });
        auto provider = client.make(bounds.server, {.timeout = 5s, .max_line_bytes = 1000});
        const auto run = run_stream(*provider, sample_request);
        ASSERT_FALSE(run.result.has_value());
        EXPECT_EQ(run.result.error(), ProviderError::request_failed("服务商响应中的单行数据超过 1000 字节，已停止接收"));
        EXPECT_TRUE(run.dones().empty());
        EXPECT_TRUE(bounds.wait_for_client_close());
    }
}

TEST(StreamBoundsTest, ATranslationLongerThanTheLimitEndsTheRequestAndTheConnection) {
    for (const auto& client : client_kinds()) {
        SCOPED_TRACE(client.name);
        BoundsServer bounds(client, [&](Exchange& ex) {
            for (int i = 0; i < 3; ++i) ex.write(client.frame("你好世界"));  // 12 characters, 36 bytes
        });
        auto provider = client.make(bounds.server, {.timeout = 5s, .max_translation_chars = 10});
        const auto run = run_stream(*provider, sample_request);
        ASSERT_FALSE(run.result.has_value());
        EXPECT_EQ(run.result.error(), ProviderError::request_failed("译文超过 10 个字符，已停止接收"));
        EXPECT_EQ(run.deltas(), (std::vector<std::string>{"你好世界", "你好世界"}));
        EXPECT_TRUE(run.dones().empty());
        EXPECT_TRUE(bounds.wait_for_client_close());
    }

    // Exactly at the limit is still a translation.
    const Client openai = client_kinds().front();
    LoopbackServer exact([&](Exchange& ex) {
        ex.begin_stream();
        ex.write(openai.frame("你好世界你好") + openai.frame("世界你好") + openai.end);
    });
    auto provider = openai.make(exact, {.timeout = 5s, .max_translation_chars = 10});
    const auto run = run_stream(*provider, sample_request);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    EXPECT_EQ(run.dones(), std::vector<std::string>{"你好世界你好世界你好"});
}

TEST(StreamBoundsTest, TheClientLimitBoundsEachSilenceNotTheWholeStream) {
    for (const auto& client : client_kinds()) {
        SCOPED_TRACE(client.name);
        // Twelve pieces 100 ms apart: 1.2 s in all, more than twice the limit, never silent for long.
        LoopbackServer steady([&](Exchange& ex) {
            ex.begin_stream(200, client.content_type);
            for (int i = 0; i < 12; ++i) {
                ex.pause(100ms);
                if (!ex.write(client.frame("p"))) return;
            }
            ex.write(client.end);
        });
        auto patient = client.make(steady, {.timeout = 500ms});
        const auto completed = run_stream(*patient, sample_request);
        ASSERT_TRUE(completed.result.has_value()) << completed.result.error().message;
        EXPECT_EQ(completed.deltas().size(), 12U);
        EXPECT_EQ(completed.dones(), std::vector<std::string>{"pppppppppppp"});

        // One silence longer than the limit ends it.
        LoopbackServer stalling([&](Exchange& ex) {
            ex.begin_stream(200, client.content_type);
            ex.write(client.frame("p"));
            ex.pause(1500ms);
            ex.write(client.frame("late"));
        });
        auto impatient = client.make(stalling, {.timeout = 500ms});
        const auto stalled = run_stream(*impatient, sample_request);
        ASSERT_FALSE(stalled.result.has_value());
        if (std::string(client.name) == "ollama") {
            EXPECT_EQ(stalled.result.error(), ProviderError::timeout("Ollama 请求超时"));
        } else {
            EXPECT_EQ(stalled.result.error().kind, ProviderError::Kind::RequestFailed);
            EXPECT_NE(stalled.result.error().message.find("Timeout"), std::string::npos)
                << stalled.result.error().message;
        }
        EXPECT_EQ(stalled.deltas(), std::vector<std::string>{"p"});

        // So does a reply whose head does not come within the limit.
        LoopbackServer late_head([&](Exchange& ex) {
            ex.pause(1500ms);
            ex.begin_stream(200, client.content_type);
            ex.write(client.frame("p"));
        });
        auto waiting = client.make(late_head, {.timeout = 500ms});
        const auto headless = run_stream(*waiting, sample_request);
        ASSERT_FALSE(headless.result.has_value());
        EXPECT_TRUE(headless.messages.empty());
    }
}

TEST(StreamBoundsTest, AProviderTestKeepsTheTotalLimit) {
    // A body that trickles in for longer than the limit: fine for a stream, not for a probe.
    LoopbackServer trickle([](Exchange& ex) {
        ex.begin_chunked(200, "application/json");
        for (const char* piece : {"{\"id\"", ":", "\"x\"", ",\"a\":", "1", "}"}) {
            ex.pause(200ms);
            if (!ex.chunk(piece)) return;
        }
        ex.end_chunks();
    });
    OpenAiCompatibleProvider provider(ProviderConfig{"deepseek", "k", "m", trickle.url("/v1")}, {.timeout = 500ms});
    const auto result = provider.test_connection();
    // The head came in time; the body was cut off at the limit, so there is nothing to read.
    EXPECT_EQ(result.status_code, 200);
    EXPECT_FALSE(result.raw_response.has_value());
}

}  // namespace
}  // namespace zarvi::ai
