/*
 * Runs the Claude provider against a loopback HTTP server. A typical test scripts the server's
 * reply in a handler, points a provider at that server and starts one translation. It then
 * compares three things: the request the server recorded, the deltas and done messages that came
 * through the channel, and the final result. A stream counts as complete once message_stop
 * arrives, while an error event, an unreadable frame or an early end turns the result into a
 * ProviderError. The connection test is covered as well, since it sends a smaller request and
 * reports through its own result type.
 */
#include <gtest/gtest.h>

#include "base/config/prompts.hpp"
#include "base/runtime/task_pool.hpp"
#include "engine/ai/claude_provider.hpp"
#include "provider_test_support.hpp"
#include "support/loopback_server.hpp"

namespace zarvi::ai {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::json_quoted;
using testing::run_stream;
using testing::sample_request;
using testing::LoopbackServer;
using testing::sse;
using Kind = ProviderError::Kind;

// Going through the JSON library escapes quotes and line breaks in the text. A fence followed by a
// newline therefore stays on one data line and cannot end the event early.
std::string text_delta(std::string_view text) {
    return nlohmann::json{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", text}}}}
        .dump();
}

// A Messages stream as the service writes it, with event-name lines.
std::string messages_stream(const std::vector<std::string>& texts) {
    // Every event ends with a blank line, which is what separates events in SSE. The start, ping
    // and stop events carry no reply text, so a run over this stream must yield only the texts
    // passed in.
    std::string body = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"m\"}}\n\n";
    body += "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
            "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
    body += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
    for (const auto& t : texts) body += "event: content_block_delta\ndata: " + text_delta(t) + "\n\n";
    body += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
    body += "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n";
    body += "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return body;
}

// The key and the model are padded with blanks on purpose, so the tests can see them trimmed to
// "ck-test" and "claude-x". The URL ends in a slash, which has to survive unchanged.
ProviderConfig claude_config(const LoopbackServer& server, std::string key = " ck-test ") {
    return ProviderConfig{"claude", std::move(key), "  claude-x  ", server.url("/v1/messages/")};
}

// Compares the whole request, headers and body, with what the provider should put on the wire for
// a padded configuration.
TEST(ClaudeProviderTest, SendsTheExactStreamingRequest) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(messages_stream({"hi"}));
    });
    ClaudeProvider provider(claude_config(server));
    ASSERT_TRUE(run_stream(provider, sample_request).result.has_value());
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/messages/");  // used as configured, trailing slash and all
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("x-api-key"), "ck-test");
    // The key travels in x-api-key alone, with no bearer header beside it.
    EXPECT_FALSE(seen.header("authorization").has_value());
    // The body is compared as text, not as parsed JSON. Its keys stand in alphabetical order
    // because nlohmann::json keeps objects sorted by default, so a new field must be added here at
    // its sorted place.
    const std::string expected = R"({"max_tokens":4096,"messages":[{"content":)" +
                                 json_quoted(config::build_user_message(sample_request.text, sample_request.source_lang, sample_request.target_lang)) +
                                 R"(,"role":"user"}],"model":"claude-x","stream":true,"system":)" +
                                 json_quoted(config::TRANSLATION_SYSTEM_PROMPT) + "}";
    EXPECT_EQ(seen.body, expected);
}

// An empty model selects the default model. A base URL made of blanks is treated like one that is
// not set, and both lead to the built-in endpoint.
TEST(ClaudeProviderTest, Defaults) {
    ClaudeProvider provider(ProviderConfig{"claude", "k", "", "   "});
    EXPECT_EQ(provider.model(), "claude-3-5-haiku-latest");
    EXPECT_EQ(provider.endpoint(), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(ClaudeProvider(ProviderConfig{"claude", "k", "", std::nullopt}).endpoint(), builtin_messages_url());
}

// Shows that reading does not depend on how the bytes are split across writes, and that the done
// message carries the joined text as received.
TEST(ClaudeProviderTest, DeltasAndAnUncleanedDone) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        const auto body = messages_stream({"```\n", "Hallo", "", "\n```"});
        // cut in the middle of an event line, twice
        ex.write(body.substr(0, 250));
        ex.pause(20ms);
        // The second piece covers bytes 250 to 360, since 250 + 111 = 361, and the last write
        // resumes at 361. The three pieces add up to the unbroken body, so a lost or repeated byte
        // would be the reader's doing.
        ex.write(body.substr(250, 111));
        ex.pause(20ms);
        ex.write(body.substr(361));
    });
    ClaudeProvider provider(claude_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().display();
    // Four texts go in and three deltas come out, because the empty text is not passed on.
    EXPECT_EQ(run.deltas(), (std::vector<std::string>{"```\n", "Hallo", "\n```"}));
    EXPECT_EQ(run.dones(), std::vector<std::string>{"```\nHallo\n```"});  // the session cleans it
}

// Errors as the service frames them ("type" "error") and as gateways that re-frame them
// send them (named by the event line alone), and what is no error.
TEST(ClaudeProviderTest, StreamFailures) {
    // The expected deltas show whether the event ended the stream. With "before" alone reading
    // stopped at the event; with both texts the event was passed over.
    const std::vector<std::string> before_only = {"before"};
    const std::vector<std::string> both = {"before", "after"};
    struct Case {
        std::string event;  // one event, event line and all
        Kind kind;
        // Compared in full for RequestFailed, but only as the beginning of the message for
        // ParseError.
        std::string message;
        std::vector<std::string> deltas;
    };
    // This payload has no "type" of its own, so only an event line can mark it as an error. The
    // cases use it with and without such a line.
    const std::string overloaded = R"({"error":{"type":"overloaded_error","message":"Overloaded"}})";
    // An error without a usable message, be it missing, a number or a payload that is no object,
    // gets the general text. An empty string is a usable message and is kept as "". Payloads that
    // are not JSON become a ParseError, even under an error event line.
    const std::vector<Case> cases = {
        {"data: " R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", Kind::RequestFailed,
         "Overloaded", before_only},
        {"event: error\ndata: " + overloaded, Kind::RequestFailed, "Overloaded", before_only},
        {"event: error\ndata: " R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         Kind::RequestFailed, "Overloaded", before_only},
        {"event: error\ndata: {}", Kind::RequestFailed, "Anthropic 服务返回错误", before_only},
        {"event: error\ndata: \"Overloaded\"", Kind::RequestFailed, "Anthropic 服务返回错误", before_only},
        {"data: " R"({"type":"error","error":{"type":"x"}})", Kind::RequestFailed, "Anthropic 服务返回错误", before_only},
        {"data: " R"({"type":"error","error":{"message":3}})", Kind::RequestFailed, "Anthropic 服务返回错误", before_only},
        {"data: " R"({"type":"error","error":{"message":""}})", Kind::RequestFailed, "", before_only},
        {"data: [DONE]", Kind::ParseError, "无效 SSE 数据帧: ", before_only},
        {"event: error\ndata: Overloaded", Kind::ParseError, "无效 SSE 数据帧: ", before_only},
        // The data's own type decides; the error object alone, without either, is no error.
        {"event: error\ndata: " R"({"type":"ping","error":{"message":"Overloaded"}})", Kind::RequestFailed,
         std::string(reply_cut_short_text), both},
        {"data: " + overloaded, Kind::RequestFailed, std::string(reply_cut_short_text), both},
        // An event line belongs to its own event only.
        {"event: error\n\ndata: " + overloaded, Kind::RequestFailed, std::string(reply_cut_short_text), both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        LoopbackServer server([&](Exchange& ex) {
            ex.begin_stream();
            ex.write(sse({text_delta("before")}));
            // The blank line closes the tested event before "after" is sent. As message_stop is
            // left out, the passed-over events fail too, with the text for a reply cut short, so
            // every case can expect an error.
            ex.write(c.event + "\n\n" + sse({text_delta("after")}));  // and no message_stop
        });
        ClaudeProvider provider(claude_config(server));
        const auto run = run_stream(provider, sample_request);
        ASSERT_FALSE(run.result.has_value());
        EXPECT_EQ(run.result.error().kind, c.kind);
        if (c.kind == Kind::RequestFailed) {
            EXPECT_EQ(run.result.error().message, c.message);
        } else {
            // Whatever follows the prefix is left open, so the test does not depend on the wording
            // of the details.
            EXPECT_TRUE(run.result.error().message.starts_with(c.message)) << run.result.error().message;
        }
        EXPECT_EQ(run.deltas(), c.deltas);
        // A failed stream must not send a done message, even when deltas were already delivered.
        EXPECT_TRUE(run.dones().empty());
    }
}

// Deltas of other types, a text that is a number and a payload that is a bare number are all
// skipped without failing the stream.
TEST(ClaudeProviderTest, DeltasWithoutTextYieldNothing) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(sse({R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})",
                      R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}})",
                      R"({"type":"content_block_delta","delta":{"text":7}})", "42", R"({"type":"message_stop"})"}));
    });
    ClaudeProvider provider(claude_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_TRUE(run.deltas().empty());
    // message_stop still produces one done message, here with empty text.
    EXPECT_EQ(run.dones(), std::vector<std::string>{""});
}

// A missing key is accepted for a localhost endpoint and refused for a remote one.
TEST(ClaudeProviderTest, KeyRule) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(messages_stream({"ok"}));
    });
    auto config = claude_config(server, "");
    // The host is spelled localhost here because the key rule depends on the endpoint's host.
    config.base_url = "http://localhost:" + std::to_string(server.port()) + "/v1/messages";
    ClaudeProvider local(config);
    ASSERT_TRUE(run_stream(local, sample_request).result.has_value());
    // Without a key the header is left out altogether, not sent empty. Model discovery differs on
    // this point.
    EXPECT_FALSE(server.requests().at(0).header("x-api-key").has_value());

    ClaudeProvider remote(ProviderConfig{"claude", "", "", "https://api.example.com/v1/messages"});
    const auto run = run_stream(remote, sample_request);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), ProviderError::invalid_api_key("Claude API Key 未设置"));
    // The connection test words the missing key differently from the translation and carries no
    // request payload.
    const auto probe = remote.test_connection();
    EXPECT_EQ(probe.error, "API Key 未设置");
    EXPECT_EQ(probe.provider, "claude");
    EXPECT_FALSE(probe.request_payload.has_value());
}

// For a failed status the raw body is put behind the status text. The message inside the JSON is
// not picked out, unlike for an error event within a stream.
TEST(ClaudeProviderTest, StatusOutside2xx) {
    LoopbackServer server([](Exchange& ex) {
        ex.respond(529, "application/json", R"({"type":"error","error":{"message":"Overloaded"}})");
    });
    ClaudeProvider provider(claude_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(),
              ProviderError::request_failed(
                  R"(HTTP 529 <unknown status code>: {"type":"error","error":{"message":"Overloaded"}})"));
}

// The server sends one delta and then holds the connection open, so only the cancellation can end
// the translation in time.
TEST(ClaudeProviderTest, CancelDuringTheStream) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(sse({text_delta("one")}));
        ex.wait_for_peer_close(20s);
    });
    ClaudeProvider provider(claude_config(server));
    runtime::CancellationToken token;
    auto [tx, rx] = runtime::make_channel<StreamMessage>(100);
    // The lambda is mutable because it moves the sender on into the call. It refers to the
    // provider and the token, so both must outlive the task, which the join below ensures.
    auto running = runtime::spawn_with_handle(
        [&, sender = std::move(tx)]() mutable { return provider.translate_stream(sample_request, std::move(sender), token); });
    // Waiting for the first delta makes sure the stream is under way before the token is
    // cancelled.
    EXPECT_EQ(rx.recv().value(), StreamMessage::delta("one"));
    token.cancel();
    EXPECT_EQ(running.join().error(), ProviderError::cancelled("请求已取消"));
    // The server must also see its connection closed, which shows that cancelling ends the
    // transfer and not just the caller's wait.
    EXPECT_TRUE(server.wait_for_close(2s).has_value());
}

// A refused connection test still fills in the result: status, parsed body, body text as the
// error, and the payload that was sent.
TEST(ClaudeProviderTest, TestOfARefusingEndpoint) {
    const std::string body = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    // The handler refers to body, which is declared before the server and so outlives it.
    LoopbackServer server([&](Exchange& ex) { ex.respond(401, "application/json", body); });
    ClaudeProvider provider(claude_config(server));
    const auto probe = provider.test_connection();
    EXPECT_FALSE(probe.success);
    EXPECT_EQ(probe.status_code, 401);
    EXPECT_EQ(probe.raw_response, nlohmann::json::parse(body));
    EXPECT_EQ(probe.error, body);
    EXPECT_EQ(probe.provider, "claude");
    EXPECT_EQ(probe.model, "claude-x");
    const auto seen = server.requests().at(0);
    // The test request asks for 100 tokens and has neither the stream flag nor a system prompt.
    EXPECT_EQ(seen.body, R"({"max_tokens":100,"messages":[{"content":"Hello","role":"user"}],"model":"claude-x"})");
    EXPECT_EQ(probe.request_payload, nlohmann::json::parse(seen.body));
    EXPECT_EQ(seen.header("x-api-key"), "ck-test");
}

}  // namespace
}  // namespace zarvi::ai
