/*
 * Checks the client for OpenAI-style chat endpoints over loopback HTTP, then the helpers around
 * it: address completion, text extraction from an event, the choice of client class by provider
 * id, and error texts. In the streaming tests a handler writes server-sent events, the provider
 * turns them into delta messages on a channel, and one done message with the joined text closes a
 * successful run. Failures and cancels return an error and send no done. Some tests let run_stream
 * collect the messages; others make the channel themselves to control its reading end.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/config/prompts.hpp"
#include "base/runtime/task_pool.hpp"
#include "engine/ai/claude_provider.hpp"
#include "engine/ai/ollama_provider.hpp"
#include "engine/ai/openai_compatible_provider.hpp"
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

// The blanks around key and model must be gone from what is sent: the tests expect "Bearer
// sk-test" and "my-model". The /v1 address is completed to /v1/chat/completions. An empty key also
// works with this config, since the server is on the loopback address.
ProviderConfig local_config(const LoopbackServer& server, std::string key = " sk-test ", std::string name = "deepseek") {
    return ProviderConfig{std::move(name), std::move(key), " my-model ", server.url("/v1")};
}

TEST(OpenAiProviderTest, SendsTheExactStreamingRequest) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        // No [DONE] follows; the end of the body is enough to finish the run with success.
        ex.write(sse({testing::openai_chunk("hi")}));
    });
    OpenAiCompatibleProvider provider(local_config(server));
    ASSERT_TRUE(run_stream(provider, sample_request).result.has_value());

    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/chat/completions");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("authorization"), "Bearer sk-test");
    // The body is compared byte for byte. nlohmann::json writes object keys in sorted order, hence
    // content before role and messages before model. There is no thinking field, as this id is not
    // zhipu.
    const std::string expected = R"({"messages":[{"content":)" + json_quoted(config::TRANSLATION_SYSTEM_PROMPT) +
                                 R"(,"role":"system"},{"content":)" +
                                 json_quoted(config::build_user_message(sample_request.text, sample_request.source_lang, sample_request.target_lang)) +
                                 R"(,"role":"user"}],"model":"my-model","stream":true})";
    EXPECT_EQ(seen.body, expected);
}

TEST(OpenAiProviderTest, ZhipuTurnsThinkingOffAndTheTestRequestIsSmall) {
    LoopbackServer server([](Exchange& ex) { ex.respond(200, "application/json", R"({"id":"x"})"); });
    OpenAiCompatibleProvider provider(ProviderConfig{"zhipu", "k", "", server.url("/api/paas/v4/chat/completions/")});
    EXPECT_TRUE(provider.is_zhipu());
    EXPECT_EQ(provider.model(), "GLM-4-Flash");
    const auto result = provider.test_connection();
    EXPECT_TRUE(result.success);
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.target, "/api/paas/v4/chat/completions");
    // The probe sends a single fixed message with streaming off and leaves out the system prompt.
    // The thinking object is there for zhipu even in this request.
    EXPECT_EQ(seen.body,
              R"({"messages":[{"content":"Hello","role":"user"}],"model":"GLM-4-Flash","stream":false,"thinking":{"type":"disabled"}})");
    EXPECT_EQ(result.request_payload, nlohmann::json::parse(seen.body));
    EXPECT_EQ(result.raw_response, nlohmann::json({{"id", "x"}}));
    EXPECT_EQ(result.provider, "zhipu");
    EXPECT_EQ(result.model, "GLM-4-Flash");
    EXPECT_EQ(result.status_code, 200);
    EXPECT_FALSE(result.error.has_value());
}

TEST(OpenAiProviderTest, ACapitalisedPresetIdIsACustomProvider) {
    // Ids match with case, so this one gets none of zhipu's defaults: the model is gpt-4.1-mini
    // and the missing address gives the built-in endpoint. The name is still reported as written.
    OpenAiCompatibleProvider provider(ProviderConfig{"Zhipu", "k", "", std::nullopt});
    EXPECT_FALSE(provider.is_zhipu());
    EXPECT_EQ(provider.model(), "gpt-4.1-mini");
    EXPECT_EQ(provider.endpoint(), builtin_chat_completions_url());
    EXPECT_EQ(provider.provider_name(), "Zhipu");

    OpenAiCompatibleProvider preset(ProviderConfig{"deepseek", "k", "  ", std::nullopt});
    EXPECT_EQ(preset.model(), "deepseek-chat");
    EXPECT_EQ(preset.endpoint(), "https://api.deepseek.com/chat/completions");
    OpenAiCompatibleProvider unnamed(ProviderConfig{"  ", "k", "m", std::nullopt});
    EXPECT_EQ(unnamed.provider_name(), "openai");
}

TEST(OpenAiProviderTest, DeltasInOrderAndTheDoneTextIsCleaned) {
    const std::string first = testing::openai_chunk("```\n你好");
    LoopbackServer server([&](Exchange& ex) {
        ex.begin_stream();
        // A role without content must give no delta, which is why the expected list starts with
        // the fence.
        ex.write(sse({R"({"choices":[{"delta":{"role":"assistant"},"index":0}]})"}));
        // split inside a line and inside the three bytes of 好
        const std::string event = "data: " + first + "\n\n";
        // 好 takes three bytes and find gives the first, so this cut leaves one byte in the first
        // write. The next write of 5 bytes brings the other two and three bytes of JSON, so no
        // single write holds the whole line.
        const auto cut = event.find("好") + 1;
        ex.write(event.substr(0, cut));
        ex.pause(30ms);
        ex.write(event.substr(cut, 5));
        ex.pause(30ms);
        ex.write(event.substr(cut + 5));
        ex.write(": keep-alive\n\n");
        ex.write(sse({testing::openai_chunk("，世界\n"), testing::openai_chunk("```"),
                      R"({"choices":[{"delta":{},"finish_reason":"stop","index":0}]})", "[DONE]"}));
    });
    OpenAiCompatibleProvider provider(local_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().display();
    EXPECT_EQ(run.deltas(), (std::vector<std::string>{"```\n你好", "，世界\n", "```"}));
    // The full text as it came: the session cleans it, once.
    EXPECT_EQ(run.dones(), std::vector<std::string>{"```\n你好，世界\n```"});
    EXPECT_EQ(run.messages.back().kind, StreamMessage::Kind::done);
}

TEST(OpenAiProviderTest, AReplyWithoutTextEndsWithAnEmptyDone) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        // None of these events holds text. The null content in the delta also blocks the fallback
        // to message.content, so "ignored" must not appear.
        ex.write(sse({R"({"choices":[{"delta":{"role":"assistant"}}]})", testing::openai_chunk(""),
                      R"({"choices":[{"delta":{"content":null},"message":{"content":"ignored"}}]})", "[DONE]"}));
    });
    OpenAiCompatibleProvider provider(local_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_TRUE(run.deltas().empty());
    // One done is still sent, with an empty string, so an empty reply differs from a failed run,
    // which sends none.
    EXPECT_EQ(run.dones(), std::vector<std::string>{""});
}

TEST(OpenAiProviderTest, EventFailures) {
    // events holds raw stream bytes. For RequestFailed, message_start is the whole message; for
    // ParseError it is just the fixed front part, and the details after it are not compared.
    struct Case {
        std::string events;
        Kind kind;
        std::string message_start;
    };
    // An "error" key fails the run even when it is null; null and an object with a non-string
    // message give the fallback text. [DONE]x is not the end marker, so it is parsed as JSON and
    // fails. C3 opens a two-byte sequence, but 28 cannot continue one.
    const std::vector<Case> cases = {
        {sse({R"({"error":{"message":"quota exceeded","code":429}})"}), Kind::RequestFailed, "quota exceeded"},
        {sse({R"({"error":"plain text"})"}), Kind::RequestFailed, "plain text"},
        {sse({R"({"error":null})"}), Kind::RequestFailed, "服务商返回错误"},
        {sse({R"({"error":{"message":7}})"}), Kind::RequestFailed, "服务商返回错误"},
        {sse({"not json"}), Kind::ParseError, "无效 SSE 数据帧: "},
        {sse({"[DONE]x"}), Kind::ParseError, "无效 SSE 数据帧: "},
        {"data: \xC3\x28\n\n", Kind::ParseError, "流式响应包含无效 UTF-8: "},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](Exchange& ex) {
            ex.begin_stream();
            ex.write(sse({testing::openai_chunk("before")}));
            // Gives the client time to read "before" on its own, so that the failing event is
            // unlikely to share its read.
            ex.pause(20ms);
            ex.write(c.events);
            ex.write(sse({testing::openai_chunk("after")}));
        });
        OpenAiCompatibleProvider provider(local_config(server));
        const auto run = run_stream(provider, sample_request);
        ASSERT_FALSE(run.result.has_value()) << c.events;
        EXPECT_EQ(run.result.error().kind, c.kind) << c.events;
        EXPECT_TRUE(run.result.error().message.starts_with(c.message_start)) << run.result.error().message;
        if (c.kind == Kind::RequestFailed) {
            EXPECT_EQ(run.result.error().message, c.message_start);
        }
        // the delta before the failure stays sent (unless a bad line came in its chunk:
        // the splitter drops the whole chunk); nothing after it, and no done
        if (c.kind == Kind::ParseError && c.message_start.starts_with("流式")) {
            EXPECT_LE(run.deltas().size(), 1u);
        } else {
            EXPECT_EQ(run.deltas(), std::vector<std::string>{"before"}) << c.events;
        }
        EXPECT_TRUE(run.dones().empty());
    }
}

TEST(OpenAiProviderTest, DoneMarkerWithBlanksIsSkipped) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        // One blank after the colon belongs to the SSE format; the rest is left to the client to
        // trim. The marker is skipped rather than taken as the end, so the text after it still
        // arrives.
        ex.write("data:  [DONE] \n\n");
        ex.write(sse({testing::openai_chunk("x")}));
    });
    OpenAiCompatibleProvider provider(local_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.dones(), std::vector<std::string>{"x"});
}

TEST(OpenAiProviderTest, StatusOutside2xxCarriesTheWholeBody) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // The message is the code, its reason phrase and the untouched body. 599 has no registered
    // phrase and gets the placeholder, and an empty body leaves the colon and blank at the end.
    // JSON bodies are not unpacked here, unlike an error event inside a 200 stream.
    const std::vector<Case> cases = {
        {500, "boom", "HTTP 500 Internal Server Error: boom"},
        {599, "odd", "HTTP 599 <unknown status code>: odd"},
        {404, "", "HTTP 404 Not Found: "},
        {401, R"({"error":{"message":"Incorrect API key provided: sk-test"}})",
         R"(HTTP 401 Unauthorized: {"error":{"message":"Incorrect API key provided: sk-test"}})"},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](Exchange& ex) { ex.respond(c.status, "application/json", c.body); });
        OpenAiCompatibleProvider provider(local_config(server));
        const auto run = run_stream(provider, sample_request);
        ASSERT_FALSE(run.result.has_value());
        EXPECT_EQ(run.result.error().kind, Kind::RequestFailed);
        EXPECT_EQ(run.result.error().message, c.message);
        EXPECT_TRUE(run.messages.empty());
    }
}

TEST(OpenAiProviderTest, KeyRule) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(sse({testing::openai_chunk("ok")}));
    });
    // no key, endpoint on 127.0.0.1: sent without Authorization
    OpenAiCompatibleProvider local(local_config(server, ""));
    EXPECT_TRUE(local.credentials_ok());
    ASSERT_TRUE(run_stream(local, sample_request).result.has_value());
    EXPECT_FALSE(server.requests().at(0).header("authorization").has_value());

    // no key, remote endpoint: refused before anything is sent
    OpenAiCompatibleProvider remote(ProviderConfig{"deepseek", "  ", "", std::nullopt});
    // With no address given, the deepseek preset's remote endpoint applies, and a key of blanks
    // counts as none.
    const auto run = run_stream(remote, sample_request);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), ProviderError::invalid_api_key("deepseek API Key 未设置"));
    EXPECT_EQ(run.result.error().display(), "API Key 无效: deepseek API Key 未设置");
    const auto probe = remote.test_connection();
    EXPECT_FALSE(probe.success);
    // The probe refuses too, but its text has neither the kind's prefix nor the provider name. As
    // no request is made, status and time are 0 and there is no payload.
    EXPECT_EQ(probe.error, "API Key 未设置");
    EXPECT_EQ(probe.status_code, 0);
    EXPECT_EQ(probe.response_time_ms, 0u);
    EXPECT_FALSE(probe.request_payload.has_value());
    EXPECT_EQ(probe.provider, "deepseek");
    EXPECT_EQ(probe.model, "deepseek-chat");
}

TEST(OpenAiProviderTest, CancelWhileWaitingForTheHead) {
    LoopbackServer server([](Exchange& ex) { ex.wait_for_peer_close(20s); });
    OpenAiCompatibleProvider provider(local_config(server));
    runtime::CancellationToken token;
    auto running = runtime::spawn_with_handle([&] { return run_stream(provider, sample_request, token); });
    // The request has to be in the server's hands before the cancel; otherwise the test could
    // cancel a run that had not sent anything yet.
    ASSERT_TRUE(server.wait_for_request().has_value());
    token.cancel();
    const auto run = running.join();
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), ProviderError::cancelled("请求已取消"));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_TRUE(server.wait_for_close(2s).has_value());
}

TEST(OpenAiProviderTest, CancelDuringTheStreamKeepsTheDeltasSent) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(sse({testing::openai_chunk("one")}));
        ex.wait_for_peer_close(20s);
    });
    OpenAiCompatibleProvider provider(local_config(server));
    runtime::CancellationToken token;
    auto [tx, rx] = runtime::make_channel<StreamMessage>(100);
    // The sender is moved into the lambda and on into the call, so the test holds no live sender.
    // That lets the channel close when the run ends; mutable is needed because moving from the
    // capture changes it.
    auto running = runtime::spawn_with_handle(
        [&, sender = std::move(tx)]() mutable { return provider.translate_stream(sample_request, std::move(sender), token); });
    // recv blocks until the first delta is there, so the cancel falls in the middle of the stream.
    EXPECT_EQ(rx.recv().value(), StreamMessage::delta("one"));
    token.cancel();
    const auto result = running.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ProviderError::cancelled("请求已取消"));
    EXPECT_EQ(rx.recv().error(), runtime::RecvError::closed);  // no done, and the sender is released
    EXPECT_TRUE(server.wait_for_close(2s).has_value());
}

TEST(OpenAiProviderTest, AGoneReceiverEndsTheRunAtTheFirstSend) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(sse({testing::openai_chunk("one"), testing::openai_chunk("two")}));
    });
    OpenAiCompatibleProvider provider(local_config(server));
    // Moving rx into the inner block destroys the receiver before the run starts. The call can
    // then stay on this thread: the first send fails instead of waiting for a reader.
    auto [tx, rx] = runtime::make_channel<StreamMessage>(100);
    { auto gone = std::move(rx); }
    const auto result = provider.translate_stream(sample_request, std::move(tx), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ProviderError::cancelled("结果接收端已关闭"));
}

TEST(OpenAiProviderTest, AFullChannelHoldsTheStreamBackWithoutLosingAnything) {
    std::vector<std::string> pieces;
    for (int i = 0; i < 50; ++i) pieces.push_back(std::to_string(i) + "p");
    LoopbackServer server([&](Exchange& ex) {
        ex.begin_stream();
        for (const auto& p : pieces) ex.write(sse({testing::openai_chunk(p)}));
    });
    OpenAiCompatibleProvider provider(local_config(server));
    // There is room for one message, so a send has to wait while the message before it is still
    // unread.
    auto [tx, rx] = runtime::make_channel<StreamMessage>(1);
    auto running = runtime::spawn_with_handle(
        [&, sender = std::move(tx)]() mutable { return provider.translate_stream(sample_request, std::move(sender), {}); });
    std::vector<std::string> got;
    // recv yields a value until the sender is gone, which ends the loop. The loop must come before
    // join: with nobody reading, the full channel would hold the provider back and join would not
    // return.
    while (auto message = rx.recv()) {
        if (message->kind == StreamMessage::Kind::delta) got.push_back(message->text);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(running.join().has_value());
    EXPECT_EQ(got, pieces);
}

TEST(OpenAiProviderTest, TimeOutCoversTheWholeStream) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_stream();
        ex.write(sse({testing::openai_chunk("slow")}));
        ex.wait_for_peer_close(20s);
    });
    OpenAiCompatibleProvider provider(local_config(server), ProviderClientOptions{300ms});
    const auto run = run_stream(provider, sample_request);
    ASSERT_FALSE(run.result.has_value());
    // This client reports a timeout as RequestFailed with the word in its text, while the Ollama
    // client returns ProviderError::timeout for the same server behaviour.
    EXPECT_EQ(run.result.error().kind, Kind::RequestFailed);
    EXPECT_NE(run.result.error().message.find("Timeout"), std::string::npos) << run.result.error().message;
    EXPECT_EQ(run.deltas(), std::vector<std::string>{"slow"});
}

TEST(OpenAiProviderTest, TransportFailureIsRequestFailed) {
    std::string url;
    { LoopbackServer gone([](Exchange&) {}); url = gone.url("/v1"); }
    // The empty key passes because the address is local, so the run gets as far as connecting and
    // is refused there.
    OpenAiCompatibleProvider provider(ProviderConfig{"custom", "", "", url});
    const auto run = run_stream(provider, sample_request);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().kind, Kind::RequestFailed);
    EXPECT_FALSE(run.result.error().message.empty());

    const auto probe = provider.test_connection();
    EXPECT_FALSE(probe.success);
    EXPECT_EQ(probe.status_code, 0);
    EXPECT_FALSE(probe.raw_response.has_value());
    // The payload is reported although the connection failed, unlike in a probe stopped by a
    // missing key.
    EXPECT_TRUE(probe.request_payload.has_value());
    // libcurl's text names the milliseconds the attempt took, which differ between the two.
    const auto without_elapsed = [](const std::string& text) {
        return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
    };
    EXPECT_EQ(without_elapsed(probe.error.value_or("")), without_elapsed(run.result.error().message));
}

TEST(OpenAiProviderTest, TestOfAnEndpointAnsweringHtml) {
    LoopbackServer server([](Exchange& ex) { ex.respond(404, "text/html", "<html>nope</html>"); });
    OpenAiCompatibleProvider provider(local_config(server));
    const auto probe = provider.test_connection();
    EXPECT_FALSE(probe.success);
    EXPECT_EQ(probe.status_code, 404);
    EXPECT_FALSE(probe.raw_response.has_value());
    EXPECT_EQ(probe.error, "<html>nope</html>");
    EXPECT_EQ(probe.provider, "deepseek");
    EXPECT_EQ(probe.model, "my-model");
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer sk-test");
}

TEST(ChatCompletionsUrlTest, Normalisation) {
    const auto builtin = builtin_chat_completions_url();
    EXPECT_EQ(builtin, "https://api.openai.com/v1/chat/completions");
    // Blank input gives the built-in address. A URL with no path gets /v1/chat/completions, and
    // one ending in /v1 gets /chat/completions. Another path is taken as the endpoint already and
    // loses just outer blanks and trailing slashes, so /api/paas/v4 stays as it is. Input without
    // a scheme, such as localhost:8080, gets no default path, though the slash and /v1 rules still
    // apply: "///" becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", builtin},
        {"   ", builtin},
        {"http://localhost:8080", "http://localhost:8080/v1/chat/completions"},
        {"http://localhost:8080/", "http://localhost:8080/v1/chat/completions"},
        {"http://localhost:8080/v1/", "http://localhost:8080/v1/chat/completions"},
        {" https://open.bigmodel.cn/api/paas/v4/chat/completions/ ",
         "https://open.bigmodel.cn/api/paas/v4/chat/completions"},
        {"https://open.bigmodel.cn/api/paas/v4", "https://open.bigmodel.cn/api/paas/v4"},
        {"https://h/chat/completions?x=1", "https://h/chat/completions?x=1"},
        {"https://h/custom//", "https://h/custom"},
        {"/v1", "/v1/chat/completions"},
        {"///", ""},
        {"not a url", "not a url"},
        {"localhost:8080", "localhost:8080"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_chat_completions_url(in), out) << in;
}

TEST(ChatCompletionsUrlTest, ABlankBaseUrlGivesTheBuiltinEndpointEvenForZhipu) {
    // A blank address still counts as given: it goes through the completion rule, which yields the
    // built-in endpoint. With no value at all the preset's own address is used.
    OpenAiCompatibleProvider provider(ProviderConfig{"zhipu", "k", "", " "});
    EXPECT_EQ(provider.endpoint(), builtin_chat_completions_url());
    OpenAiCompatibleProvider preset(ProviderConfig{"zhipu", "k", "", std::nullopt});
    EXPECT_EQ(preset.endpoint(), "https://open.bigmodel.cn/api/paas/v4/chat/completions");
}

TEST(DeltaContentTest, Extraction) {
    // The first choice alone is read. A content key in delta wins over message even when null;
    // message counts when delta is absent. In an array, strings and parts are joined: x, y and z
    // make "xyz", while a part with a non-string text and a bare number add nothing. In an object,
    // text comes before content, and a wrong type there does not fall back. An empty string is
    // kept as text, but an empty array gives no value.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {R"({"choices":[{"delta":{"content":"a"}}]})", "a"},
        {R"({"choices":[{"delta":{"content":""}}]})", ""},
        {R"({"choices":[{"delta":{"content":null},"message":{"content":"m"}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt},
        {R"({"choices":[{"message":{"content":"m"}}]})", "m"},
        {R"({"choices":[{"delta":{"content":["x",{"text":"y"},{"content":"z"},{"text":1,"content":"no"},3]}}]})", "xyz"},
        {R"({"choices":[{"delta":{"content":[]}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":{"text":"t","content":"c"}}}]})", "t"},
        {R"({"choices":[{"delta":{"content":{"content":"c"}}}]})", "c"},
        {R"({"choices":[{"delta":{"content":{"text":5,"content":"c"}}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":42}}]})", std::nullopt},
        {R"({"choices":[]})", std::nullopt},
        {R"({"choices":{}})", std::nullopt},
        {R"({"choices":[{"delta":{"content":"first"}},{"delta":{"content":"second"}}]})", "first"},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(extract_delta_content(nlohmann::json::parse(json)), expected) << json;
    }
}

TEST(CreateProviderTest, ClientFollowsTheExactId) {
    // Ids are matched exactly, without trimming or case folding, so "Claude" and "ollama " go to
    // the OpenAI-compatible client.
    const std::vector<std::pair<std::string, ProviderKind>> cases = {
        {"claude", ProviderKind::claude},   {"ollama", ProviderKind::ollama},
        {"Claude", ProviderKind::openai_compatible}, {" claude", ProviderKind::openai_compatible},
        {"ollama ", ProviderKind::openai_compatible}, {"deepseek", ProviderKind::openai_compatible},
        {"my-own", ProviderKind::openai_compatible},
    };
    for (const auto& [id, kind] : cases) {
        EXPECT_EQ(provider_kind(id), kind) << id;
        const auto provider = create_ai_provider(ProviderConfig{id, "k", "", std::nullopt});
        // dynamic_cast gives null for an unrelated class, so this checks the object that was built
        // and not just what provider_kind says.
        switch (kind) {
            case ProviderKind::claude:
                EXPECT_NE(dynamic_cast<ClaudeProvider*>(provider.get()), nullptr) << id;
                break;
            case ProviderKind::ollama:
                EXPECT_NE(dynamic_cast<OllamaProvider*>(provider.get()), nullptr) << id;
                break;
            case ProviderKind::openai_compatible:
                EXPECT_NE(dynamic_cast<OpenAiCompatibleProvider*>(provider.get()), nullptr) << id;
                break;
        }
    }
}

TEST(ProviderErrorTest, DisplayPrefixes) {
    // The prefix depends on the kind and is added by display(); the message field itself stays
    // bare, so a test must compare the right one of the two.
    EXPECT_EQ(ProviderError::request_failed("m").display(), "请求失败: m");
    EXPECT_EQ(ProviderError::parse_error("m").display(), "解析错误: m");
    EXPECT_EQ(ProviderError::invalid_api_key("m").display(), "API Key 无效: m");
    EXPECT_EQ(ProviderError::service_unavailable("m").display(), "服务不可用: m");
    EXPECT_EQ(ProviderError::timeout("m").display(), "请求超时: m");
    EXPECT_EQ(ProviderError::cancelled("m").display(), "请求已取消: m");
}

}  // namespace
}  // namespace zarvi::ai
