// A provider that hangs, as each of the three clients meets it: a stream still open when
// the session's time is up ends as TRANSLATION_TIMEOUT, also when the client's own silence
// limit is as long as the session's. Both limits are short here; the program's are 60 s.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/translation/translation_session.hpp"
#include "support/loopback_server.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::translation {
namespace {

using namespace std::chrono_literals;
using zarvi::testing::Exchange;
using zarvi::testing::LoopbackServer;

// How one client's service frames a piece of the translation.
struct Client {
    const char* provider_id;
    bool ndjson;  // Ollama: a chunked body of JSON lines; the others: server-sent events
    std::function<std::string(const std::string&)> piece;
};

const Client clients[] = {
    {"openai", false,
     [](const std::string& text) { return R"(data: {"choices":[{"delta":{"content":")" + text + "\"}}]}\n\n"; }},
    {"claude", false,
     [](const std::string& text) {
         return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                "\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
                text + "\"}}\n\n";
     }},
    {"ollama", true,
     [](const std::string& text) { return R"({"message":{"role":"assistant","content":")" + text + "\"},\"done\":false}\n"; }},
};

enum class Hang {
    no_head,             // the request is read, nothing is answered
    silent_after_head,   // a 200 head, then nothing
    piece_then_silence,  // a 200 head and one piece, then nothing
    endless_trickle,     // a piece every 100 ms, never an end
};

void hang(Exchange& ex, const Client& client, Hang how) {
    if (how == Hang::no_head) {
        ex.wait_for_peer_close(20s);
        return;
    }
    auto send = [&](const std::string& bytes) { return client.ndjson ? ex.chunk(bytes) : ex.write(bytes); };
    if (client.ndjson) {
        ex.begin_chunked(200, "application/x-ndjson");
    } else {
        ex.begin_stream();
    }
    if (how == Hang::piece_then_silence) send(client.piece("你好"));
    if (how == Hang::endless_trickle) {
        while (send(client.piece("x")) && ex.pause(100ms)) {
        }
        return;
    }
    ex.wait_for_peer_close(20s);
}

struct Outcome {
    std::size_t chunks = 0;
    std::optional<SessionFailed> failed;
    bool completed = false;
};

class HangingProviderTest : public ::testing::Test {
protected:
    // One session against the server, the client's silence limit and the session's limit
    // given; every event until the session ends.
    Outcome run(const Client& client, std::chrono::milliseconds silence, std::chrono::milliseconds limit) {
        TranslationService& service = *app.services->translation_service;
        service.timeout = limit;
        const ai::ProviderConfig config{.provider_name = client.provider_id,
                                        .api_key = "",
                                        .model = "loop-model",
                                        .base_url = server.url("/chat")};
        auto begun = service.sessions.begin_session();
        PreparedTranslation prepared{
            .response = {},
            .request_id = begun.request_id,
            .cancel_token = begun.token,
            .provider = ai::create_ai_provider(config, {.timeout = silence}),
            .config = config,
            .request = {.text = "Hello", .source_lang = "en", .target_lang = "zh-CN"},
        };
        auto spawned = spawn_translation_session(service, std::move(prepared));
        Outcome outcome;
        const auto give_up = runtime::Clock::now() + 20s;
        for (;;) {
            auto event = spawned.events.recv(nullptr, give_up);
            if (!event) break;  // the session has ended (or never will: the checks below say so)
            if (std::holds_alternative<SessionChunk>(*event)) ++outcome.chunks;
            if (auto* failed = std::get_if<SessionFailed>(&*event)) outcome.failed = *failed;
            if (std::holds_alternative<SessionCompleted>(*event)) outcome.completed = true;
        }
        return outcome;
    }

    zarvi::testing::TestAppState app;
    LoopbackServer server;
};

TEST_F(HangingProviderTest, AStreamStillOpenAtTheSessionLimitEndsAsTranslationTimeout) {
    struct Case {
        const char* name;
        Hang how;
        std::chrono::milliseconds silence;  // the client's own limit
        std::chrono::milliseconds limit;    // the session's
        const char* code;
        std::size_t min_chunks;
        std::size_t max_chunks;
    };
    const Case cases[] = {
        {"no head, equal limits", Hang::no_head, 1s, 1s, "TRANSLATION_TIMEOUT", 0, 0},
        {"silent after the head, equal limits", Hang::silent_after_head, 1s, 1s, "TRANSLATION_TIMEOUT", 0, 0},
        {"one piece then silence, equal limits", Hang::piece_then_silence, 1s, 1s, "TRANSLATION_TIMEOUT", 1, 1},
        {"never silent for long, never done", Hang::endless_trickle, 400ms, 1s, "TRANSLATION_TIMEOUT", 2, 10},
        // A silence that ends before the session's time is the client's own failure.
        {"silent for longer than the client allows", Hang::silent_after_head, 300ms, 3s, "TRANSLATION_FAILED", 0, 0},
    };
    for (const Client& client : clients) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(client.provider_id) + ": " + c.name);
            server.answer([&client, how = c.how](Exchange& ex) { hang(ex, client, how); });
            const Outcome outcome = run(client, c.silence, c.limit);
            EXPECT_FALSE(outcome.completed);
            ASSERT_TRUE(outcome.failed.has_value());
            EXPECT_EQ(outcome.failed->error.code, c.code) << outcome.failed->error.message;
            EXPECT_TRUE(outcome.failed->error.retryable);
            EXPECT_GE(outcome.chunks, c.min_chunks);
            EXPECT_LE(outcome.chunks, c.max_chunks);
            EXPECT_EQ(outcome.failed->sequence, outcome.chunks + 1);
            if (std::string_view(c.code) == "TRANSLATION_TIMEOUT") {
                EXPECT_EQ(outcome.failed->error.message, "翻译请求超时，请重试");
            }
        }
    }
}

}  // namespace
}  // namespace zarvi::translation
