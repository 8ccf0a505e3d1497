/*
 * Drives the Ollama client over local sockets and checks both sides of the exchange: what the
 * server received, and the deltas, final text or error the caller got. A test usually starts a
 * loopback server whose handler plays one reply, points a provider at its URL, runs the stream to
 * its end and then reads the recorded requests. Replies are NDJSON, one JSON object per line, so
 * several tests depend on where chunks are cut. The last test needs no server and checks how the
 * probe address is derived.
 */
#include <gtest/gtest.h>

#include "base/config/prompts.hpp"
#include "base/runtime/task_pool.hpp"
#include "engine/ai/ollama_provider.hpp"
#include "provider_test_support.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_listener.hpp"

namespace zarvi::ai {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::json_quoted;
using testing::run_stream;
using testing::sample_request;
using testing::LoopbackServer;
using Kind = ProviderError::Kind;

std::string line(std::string_view content, bool done = false) {
    return nlohmann::json{{"model", "llama3.2"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}}
               .dump() +
           "\n";
}

// The empty model makes the provider fall back to llama3.2, and the empty default key means no
// Authorization header. The URL holds the server's own port, so the server must still be running
// when the request goes out.
ProviderConfig ollama_config(const LoopbackServer& server, std::string key = "") {
    return ProviderConfig{"ollama", std::move(key), "", server.url("/api/chat")};
}

TEST(OllamaProviderTest, SendsTheExactChatRequest) {
    LoopbackServer server([](Exchange& ex) {
        ex.begin_chunked(200, "application/x-ndjson");
        ex.chunk(line("hi") + line("", true));
        ex.end_chunks();
    });
    OllamaProvider provider(ollama_config(server));
    ASSERT_TRUE(run_stream(provider, sample_request).result.has_value());
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/api/chat");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_FALSE(seen.header("authorization").has_value());  // no key is no error
    // Keys are in alphabetical order because nlohmann::json keeps object keys sorted. The
    // comparison is byte for byte, so an added or renamed field fails the test, while an edited
    // prompt need not, as the expected text reads it from config.
    const std::string expected = R"({"messages":[{"content":)" + json_quoted(config::TRANSLATION_SYSTEM_PROMPT) +
                                 R"(,"role":"system"},{"content":)" +
                                 json_quoted(config::build_user_message(sample_request.text, sample_request.source_lang, sample_request.target_lang)) +
                                 R"(,"role":"user"}],"model":"llama3.2","stream":true})";
    EXPECT_EQ(seen.body, expected);
}

TEST(OllamaProviderTest, Defaults) {
    OllamaProvider provider(ProviderConfig{"ollama", "", "", std::nullopt});
    EXPECT_EQ(provider.endpoint(), "http://localhost:11434/api/chat");
    EXPECT_EQ(provider.model(), "llama3.2");
    EXPECT_EQ(OllamaProvider(ProviderConfig{"ollama", "", " qwen2.5 ", " http://h:1/ "}).endpoint(), "http://h:1/");
    EXPECT_EQ(OllamaProvider(ProviderConfig{"ollama", "", " qwen2.5 ", ""}).model(), "qwen2.5");
}

TEST(OllamaProviderTest, SplitLinesGiveTheSameDeltasAsWhole) {
    // The extra line feed makes an empty line, which must be skipped. The record with done set
    // carries no text and does not end the run: "late" after it still has to come out as a delta.
    const std::string body = line("Grüß") + "\n" + line(" Gott") + line("", true) + line("late");
    auto run_with = [&](std::vector<std::string> pieces) {
        LoopbackServer server([&](Exchange& ex) {
            ex.begin_chunked(200, "application/x-ndjson");
            for (const auto& p : pieces) {
                ex.chunk(p);
                ex.pause(10ms);
            }
            ex.end_chunks();
        });
        OllamaProvider provider(ollama_config(server, "ok-key"));
        auto run = run_stream(provider, sample_request);
        EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer ok-key");
        return run;
    };
    // whole; split mid-line and inside "ü"; the last line without its line feed
    const auto whole = run_with({body});
    // find gives the offset of the first of the two bytes of ü, so adding 1 cuts between them. The
    // next 20 bytes hold the second byte, the two of ß and 17 of JSON, ending inside "assistant"
    // on the same line.
    const auto cut = body.find("ü") + 1;
    const auto split = run_with({body.substr(0, cut), body.substr(cut, 20), body.substr(cut + 20)});
    const auto unterminated = run_with({body.substr(0, body.size() - 1)});
    for (const auto* run : {&whole, &split, &unterminated}) {
        ASSERT_TRUE(run->result.has_value()) << run->result.error().display();
        EXPECT_EQ(run->deltas(), (std::vector<std::string>{"Grüß", " Gott", "late"}));
        // The final text is the deltas joined, sent once when the stream ends rather than at the
        // record with done set.
        EXPECT_EQ(run->dones(), std::vector<std::string>{"Grüß Gottlate"});
    }
}

TEST(OllamaProviderTest, LineFailures) {
    // An empty message_start marks a case that must succeed; its kind and deltas are then not
    // looked at.
    struct Case {
        std::string lines;
        Kind kind;
        std::string message_start;
        std::vector<std::string> deltas;
    };
    const std::vector<Case> cases = {
        {"{\"error\":\"model 'x' not found\"}\n", Kind::RequestFailed, "model 'x' not found", {"a"}},
        // an object "error" is ignored; the line's content still counts
        {"{\"error\":{\"message\":\"no\"},\"message\":{\"content\":\"b\"}}\n" + line("", true), Kind::RequestFailed, "",
         {}},
        // one bad line fails its whole chunk: the good line before it in the chunk is not handled
        {line("c") + "not json\n", Kind::ParseError, "NDJSON 帧解析失败: ", {"a"}},
        {"\xFF\n", Kind::ParseError, "流式响应包含无效 UTF-8: ", {"a"}},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](Exchange& ex) {
            ex.begin_chunked(200, "application/x-ndjson");
            ex.chunk(line("a"));
            // Keeps "a" out of the chunk that fails. If both were read together, the bad line
            // could take "a" down with it and the expected deltas would not match.
            ex.pause(20ms);
            ex.chunk(c.lines);
            ex.end_chunks();
        });
        OllamaProvider provider(ollama_config(server));
        const auto run = run_stream(provider, sample_request);
        if (c.message_start.empty()) {
            ASSERT_TRUE(run.result.has_value());
            EXPECT_EQ(run.deltas(), (std::vector<std::string>{"a", "b"}));
            continue;
        }
        ASSERT_FALSE(run.result.has_value()) << c.lines;
        EXPECT_EQ(run.result.error().kind, c.kind);
        EXPECT_TRUE(run.result.error().message.starts_with(c.message_start)) << run.result.error().message;
        EXPECT_EQ(run.deltas(), c.deltas) << c.lines;
        EXPECT_TRUE(run.dones().empty());
    }
}

TEST(OllamaProviderTest, TransportErrorsAreMapped) {
    // The block below destroys its server before the address is used, so nothing listens on the
    // port and the connection is refused.
    std::string url;
    { LoopbackServer gone([](Exchange&) {}); url = gone.url("/api/chat"); }
    OllamaProvider refused(ProviderConfig{"ollama", "", "", url});
    const auto run = run_stream(refused, sample_request);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), ProviderError::service_unavailable("无法连接到 Ollama 服务，请确保 Ollama 正在运行"));
    // The probe maps the refusal the same way, but reports display(), which puts the kind's prefix
    // before the message. Status 0 stands for no HTTP answer.
    const auto probe = refused.test_connection();
    EXPECT_EQ(probe.status_code, 0);
    EXPECT_EQ(probe.error, "服务不可用: 无法连接到 Ollama 服务，请确保 Ollama 正在运行");
    EXPECT_EQ(probe.request_payload, nlohmann::json({{"url", ollama_tags_url(url)}}));

    LoopbackServer stalled([](Exchange& ex) {
        ex.begin_chunked(200, "application/x-ndjson");
        ex.chunk(line("slow"));
        ex.wait_for_peer_close(20s);
    });
    // The head and one record arrive at once, so the 300 ms limit has to run over the body as
    // well. The server would hold the connection for up to 20 s, far past it.
    OllamaProvider slow(ollama_config(stalled), ProviderClientOptions{300ms});
    const auto timed_out = run_stream(slow, sample_request);
    ASSERT_FALSE(timed_out.result.has_value());
    EXPECT_EQ(timed_out.result.error(), ProviderError::timeout("Ollama 请求超时"));
    EXPECT_EQ(timed_out.deltas(), std::vector<std::string>{"slow"});

    // A server that speaks no TLS on an https address: reached, so not "not running", and
    // named as the other two clients name it.
    testing::RawListener plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    const std::string tls_url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/api/chat";
    OllamaProvider tls(ProviderConfig{"ollama", "", "", tls_url});
    OpenAiCompatibleProvider openai(ProviderConfig{"deepseek", "k", "", tls_url});
    ClaudeProvider claude(ProviderConfig{"claude", "k", "", tls_url});
    const auto tls_run = run_stream(tls, sample_request);
    ASSERT_FALSE(tls_run.result.has_value());
    EXPECT_EQ(tls_run.result.error().kind, Kind::RequestFailed);
    EXPECT_NE(tls_run.result.error().message.find("SSL"), std::string::npos) << tls_run.result.error().message;
    // Whole errors are compared, so the message may not name the provider or hold anything that
    // varies between attempts.
    EXPECT_EQ(tls_run.result.error(), run_stream(openai, sample_request).result.error());
    EXPECT_EQ(tls_run.result.error(), run_stream(claude, sample_request).result.error());
    EXPECT_EQ(tls.test_connection().error, tls_run.result.error().display());

    LoopbackServer broken([](Exchange& ex) {
        ex.begin_chunked(200, "application/x-ndjson");
        ex.write("zz\r\n");  // not a chunk size
    });
    OllamaProvider garbled(ollama_config(broken));
    const auto bad = run_stream(garbled, sample_request);
    ASSERT_FALSE(bad.result.has_value());
    EXPECT_EQ(bad.result.error().kind, Kind::RequestFailed);
}

TEST(OllamaProviderTest, StatusOutside2xx) {
    LoopbackServer server([](Exchange& ex) { ex.respond(404, "application/json", R"({"error":"model not found"})"); });
    OllamaProvider provider(ollama_config(server));
    const auto run = run_stream(provider, sample_request);
    ASSERT_FALSE(run.result.has_value());
    // The body is quoted raw after the status: its "error" is not unpacked, unlike an error record
    // inside a 200 stream.
    EXPECT_EQ(run.result.error(), ProviderError::request_failed(R"(HTTP 404 Not Found: {"error":"model not found"})"));
}

TEST(OllamaProviderTest, CancelWhileWaitingForTheHead) {
    LoopbackServer server([](Exchange& ex) { ex.wait_for_peer_close(20s); });
    OllamaProvider provider(ollama_config(server));
    runtime::CancellationToken token;
    auto running = runtime::spawn_with_handle([&] { return run_stream(provider, sample_request, token); });
    // Waits until the request has reached the server, so the cancel hits a run that is waiting for
    // the head and not one that has yet to connect.
    ASSERT_TRUE(server.wait_for_request().has_value());
    token.cancel();
    const auto run = running.join();
    EXPECT_EQ(run.result.error(), ProviderError::cancelled("请求已取消"));
    EXPECT_TRUE(run.messages.empty());
    // The client must drop the connection itself: 2 s is well below the 20 s the handler would
    // wait.
    EXPECT_TRUE(server.wait_for_close(2s).has_value());
}

TEST(OllamaProviderTest, ConnectionTest) {
    LoopbackServer server([](Exchange& ex) {
        if (ex.request().target == "/api/tags") {
            ex.respond(200, "application/json", R"({"models":[{"name":"llama3.2:latest"}]})");
        } else {
            ex.respond(404, "text/plain", "404 page not found");
        }
    });
    OllamaProvider provider(ProviderConfig{"ollama", "k", "m", server.url("/")});
    const auto probe = provider.test_connection();
    EXPECT_TRUE(probe.success);
    EXPECT_EQ(probe.status_code, 200);
    EXPECT_EQ(probe.raw_response, nlohmann::json::parse(R"({"models":[{"name":"llama3.2:latest"}]})"));
    EXPECT_EQ(probe.request_payload, nlohmann::json({{"url", server.url("/api/tags")}}));
    EXPECT_EQ(probe.provider, "ollama");
    EXPECT_EQ(probe.model, "m");
    EXPECT_FALSE(probe.error.has_value());
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.header("authorization"), "Bearer k");

    // This path does not lead to /api/tags, so the handler gives 404. The body is not JSON, so it
    // lands in error and raw_response stays empty.
    OllamaProvider wrong(ProviderConfig{"ollama", "", "", server.url("/api/tags/x")});
    const auto missing = wrong.test_connection();
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.status_code, 404);
    EXPECT_FALSE(missing.raw_response.has_value());
    EXPECT_EQ(missing.error, "404 page not found");
}

TEST(OllamaTagsUrlTest, Derivation) {
    // Trailing slashes are dropped and a known endpoint name after /api gives way to tags; another
    // path is kept as a prefix. So /api/chat/// becomes /api/tags, and /v1 becomes /v1/api/tags.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://localhost:11434/api/chat", "http://localhost:11434/api/tags"},
        {"http://h/api/generate", "http://h/api/tags"},
        {"http://h/api/embeddings", "http://h/api/tags"},
        {"http://h/api/embed", "http://h/api/tags"},
        {"http://h/api", "http://h/api/tags"},
        {"http://h/api/tags", "http://h/api/tags"},
        {"http://h/api/chat///", "http://h/api/tags"},
        {"http://h/", "http://h/api/tags"},
        {"http://h/v1", "http://h/v1/api/tags"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ollama_tags_url(in), out) << in;
}

}  // namespace
}  // namespace zarvi::ai
