/*
 * Tests how the list of available models is found and read for each kind of provider. The
 * configured chat URL is rewritten into a list URL, a GET request is sent there, and the reply is
 * parsed into sorted, distinct names. URL rewriting and parsing are tested directly with tables,
 * while the request itself runs against loopback servers that reply, stall, break off or send too
 * much. Failures are compared as whole CommandError values, so the retryable flag is checked along
 * with the message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/ai/model_discovery.hpp"
#include "support/loopback_server.hpp"

namespace zarvi::ai {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::LoopbackServer;

// The largest body discovery accepts in these tests; one byte more is refused.
constexpr std::size_t one_mib = 1024 * 1024;

// Discovery failures share their code and key, and differ only in the message and in whether a
// retry is worthwhile.
CommandError discovery_error(std::string message, bool retryable) {
    return CommandError{"MODEL_DISCOVERY_FAILED", "errors.modelDiscovery", std::move(message), retryable};
}

// Configuration errors are never retryable, because the same settings would fail again.
CommandError config_error(std::string message) {
    return CommandError{"INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", std::move(message), false};
}

// `{"data":[{"id":"m"}]}` padded with trailing blanks to exactly `size` bytes.
std::string padded_list(std::size_t size) {
    // Blanks after the JSON value are allowed, so the size can change without changing the parsed
    // result. The size must be at least the 21 bytes of the list itself, or resize would cut into
    // it.
    std::string body = R"({"data":[{"id":"m"}]})";
    body.resize(size, ' ');
    return body;
}

// Covers the step from the configured endpoint to the list endpoint, without any network access.
TEST(ModelListUrlTest, PathRewritingPerKind) {
    using K = ProviderKind;
    // A known endpoint tail is removed and the list path appended, so /v1/chat/completions becomes
    // /v1/models. Only a tail in the right order counts, which is why /completions/chat stays and
    // gets /models added. Query and fragment are dropped, user info and port are kept, and doubled
    // slashes collapse. For Ollama an existing /api is not repeated, whereas /v1 is kept as an
    // ordinary prefix.
    const std::vector<std::tuple<std::string, K, std::string>> cases = {
        {"https://open.bigmodel.cn/api/paas/v4/chat/completions", K::openai_compatible,
         "https://open.bigmodel.cn/api/paas/v4/models"},
        {"https://api.openai.com/v1/chat/completions", K::openai_compatible, "https://api.openai.com/v1/models"},
        {"https://api.deepseek.com/chat/completions", K::openai_compatible, "https://api.deepseek.com/models"},
        {"https://api.anthropic.com/v1/messages", K::claude, "https://api.anthropic.com/v1/models"},
        {"http://localhost:11434/api/chat", K::ollama, "http://localhost:11434/api/tags"},
        {"https://h/v1/chat/completions?key=x#frag", K::openai_compatible, "https://h/v1/models"},
        {"https://h/v1/", K::openai_compatible, "https://h/v1/models"},
        {"https://h", K::openai_compatible, "https://h/models"},
        {"https://h//v1//chat//completions/", K::openai_compatible, "https://h/v1/models"},
        {"https://h/v1/audio/speech", K::openai_compatible, "https://h/v1/audio/models"},
        {"https://h/v1/responses", K::openai_compatible, "https://h/v1/models"},
        {"https://h/v1/completions", K::openai_compatible, "https://h/v1/models"},
        {"https://h/v1/models", K::openai_compatible, "https://h/v1/models"},
        {"https://h/completions/chat", K::claude, "https://h/completions/chat/models"},
        {"https://user:pw@h:8443/v1/messages", K::claude, "https://user:pw@h:8443/v1/models"},
        {"http://h:1/api", K::ollama, "http://h:1/api/tags"},
        {"http://h:1/api/tags", K::ollama, "http://h:1/api/tags"},
        {"http://h:1/api/generate", K::ollama, "http://h:1/api/tags"},
        {"http://h:1/api/embed", K::ollama, "http://h:1/api/tags"},
        {"http://h:1/", K::ollama, "http://h:1/api/tags"},
        {"http://h:1/v1", K::ollama, "http://h:1/v1/api/tags"},
    };
    for (const auto& [base, kind, expected] : cases) {
        const auto url = model_list_url(base, kind);
        ASSERT_TRUE(url.has_value()) << base;
        EXPECT_EQ(url->str(), expected) << base;
    }
    // Text that is no URL and a URL without a host both give the same configuration error.
    EXPECT_EQ(model_list_url("not a url", ProviderKind::openai_compatible).error(), config_error("API 地址格式无效"));
    EXPECT_EQ(model_list_url("mailto:x", ProviderKind::ollama).error(), config_error("API 地址格式无效"));
}

// Names are trimmed before they are compared and sorted, so " b " is listed as "b". Empty, null
// and missing ids drop out without an error, and the models array is not used for this kind.
TEST(ModelDiscoveryTest, OpenAiStyleRequestAndSortedDistinctIds) {
    LoopbackServer server([](Exchange& ex) {
        ex.respond(200, "application/json",
                   R"({"object":"list","data":[{"id":" b "},{"id":"a"},{"id":"a"},{"id":""},{"id":null},{"x":1},)"
                   R"({"id":"ab"}],"models":[{"id":"ignored"}]})");
    });
    const auto models =
        discover_provider_models(ProviderConfig{"deepseek", " key ", "unused", server.url("/v1/chat/completions")});
    ASSERT_TRUE(models.has_value()) << models.error().message;
    EXPECT_EQ(*models, (std::vector<std::string>{"a", "ab", "b"}));
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/v1/models");
    EXPECT_EQ(seen.header("accept"), "application/json");
    EXPECT_EQ(seen.header("authorization"), "Bearer key");
    EXPECT_FALSE(seen.header("x-api-key").has_value());
}

// A key of blanks counts as no key, and an empty list is a success rather than a failure.
TEST(ModelDiscoveryTest, NoKeyNoAuthorization) {
    LoopbackServer server([](Exchange& ex) { ex.respond(200, "application/json", R"({"data":[]})"); });
    const auto models = discover_provider_models(ProviderConfig{"custom", "  ", "", server.url("/v1")});
    ASSERT_TRUE(models.has_value());
    EXPECT_TRUE(models->empty());
    EXPECT_FALSE(server.requests().at(0).header("authorization").has_value());
}

// For Claude the key header is sent even when the key is empty. The configured query is replaced
// by the limit, not merged with it.
TEST(ModelDiscoveryTest, ClaudeSendsAnEmptyKeyAndTheLimit) {
    LoopbackServer server([](Exchange& ex) {
        ex.respond(200, "application/json", R"({"data":[{"id":"claude-3-5-haiku-latest","type":"model"}],"has_more":false})");
    });
    const auto models = discover_provider_models(ProviderConfig{"claude", "", "", server.url("/v1/messages?x=1#f")});
    ASSERT_TRUE(models.has_value());
    EXPECT_EQ(*models, std::vector<std::string>{"claude-3-5-haiku-latest"});
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.target, "/v1/models?limit=1000");
    EXPECT_EQ(seen.header("x-api-key"), "");
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(seen.header("authorization").has_value());
}

// The name is used only when model is missing or null. A blank model still wins over its name and
// is then dropped, so n3 does not appear while n4 does.
TEST(ModelDiscoveryTest, OllamaTakesModelBeforeName) {
    LoopbackServer server([](const httplib::Request& request, httplib::Response& response) {
        // Any other path gets a 404, so a successful result also proves that the request went to
        // the rewritten path.
        if (request.path != "/api/tags") {
            response.status = 404;
            return;
        }
        response.set_content(
            R"({"models":[{"name":"n1","model":"m1"},{"name":"n2"},{"name":"n3","model":"  "},)"
            R"({"name":"n4","model":null},{"model":"m1"}],"data":[{"id":"ignored"}]})",
            "application/json");
    });
    const auto models = discover_provider_models(ProviderConfig{"ollama", "", "", server.url("/api/chat")});
    ASSERT_TRUE(models.has_value()) << models.error().message;
    EXPECT_EQ(*models, (std::vector<std::string>{"m1", "n2", "n4"}));
}

// These cases fail because of the settings alone. An unset URL has its own message, whereas one of
// blanks is an invalid format and does not fall back to a default as in the Claude provider. An
// address without a scheme is invalid too, and plain HTTP is refused for a host that is not local.
TEST(ModelDiscoveryTest, ConfigurationFailures) {
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", std::nullopt}).error(),
              config_error("获取模型列表前请先配置 API 地址"));
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", "http://192.168.1.9:8080/v1"}).error(),
              config_error("远程 API 地址必须使用 HTTPS"));
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", "127.0.0.1:11434"}).error(),
              config_error("API 地址格式无效"));
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", "   "}).error(),
              config_error("API 地址格式无效"));
}

// Failures before the response headers are reported as no connection, later ones as a failed read.
// Both kinds are retryable.
TEST(ModelDiscoveryTest, TransportFailures) {
    // The URL outlives its server, which is destroyed at the end of the inner block, so nothing is
    // listening there when discovery connects.
    std::string url;
    { LoopbackServer gone([](Exchange&) {}); url = gone.url("/v1"); }
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", url}).error(),
              discovery_error("无法连接模型列表接口", true));

    // This server takes the connection and never answers. The 200 ms limit turns the wait into the
    // same error as a refused connection.
    LoopbackServer silent([](Exchange& ex) { ex.wait_for_peer_close(20s); });
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", silent.url("/v1")}, {200ms, one_mib}).error(),
              discovery_error("无法连接模型列表接口", true));

    // The headers promise 100 bytes but only 8 follow, so the failure falls in the body.
    LoopbackServer cut_short([](Exchange& ex) {
        ex.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"data\":");
    });
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", cut_short.url("/v1")}).error(),
              discovery_error("读取模型列表响应失败", true));

    // The time limit has to cover the body as well, since here the headers arrive at once and only
    // the rest stalls.
    LoopbackServer stalled_body([](Exchange& ex) {
        ex.begin_chunked();
        ex.chunk("{\"data\":");
        ex.wait_for_peer_close(20s);
    });
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", stalled_body.url("/v1")}, {300ms, one_mib})
                  .error(),
              discovery_error("读取模型列表响应失败", true));
}

// Only 429 and the 5xx codes are marked retryable. A 302 counts as a failure like the other codes
// outside 2xx.
TEST(ModelDiscoveryTest, StatusOutside2xx) {
    for (const auto& [status, retryable] : std::vector<std::pair<int, bool>>{
             {401, false}, {404, false}, {429, true}, {500, true}, {503, true}, {599, true}, {302, false}}) {
        // The init capture gives the handler its own copy of the status instead of capturing the
        // structured binding.
        LoopbackServer server([status = status](Exchange& ex) { ex.respond(status, "text/plain", "no"); });
        EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", server.url("/v1")}).error(),
                  discovery_error("模型列表接口返回 HTTP " + std::to_string(status), retryable))
            << status;
    }
}

// A body of 1,048,576 bytes passes and one of 1,048,577 is refused, whichever way it is sent.
TEST(ModelDiscoveryTest, SizeLimitBoundary) {
    // With a declared length (cpp-httplib) and without one (chunked), one byte either side.
    for (const std::size_t size : {one_mib, one_mib + 1}) {
        const auto body = padded_list(size);
        LoopbackServer declared([&](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/json");
        });
        LoopbackServer chunked([&](Exchange& ex) {
            ex.begin_chunked();
            // Chunks of 100,000 bytes are each far below the limit, so the refusal has to come
            // from the running total. The last chunk is shorter, because substr stops at the end
            // of the body.
            for (std::size_t at = 0; at < body.size(); at += 100000) ex.chunk(std::string_view(body).substr(at, 100000));
            ex.end_chunks();
        });
        for (const auto& url : {declared.url("/v1"), chunked.url("/v1")}) {
            const auto models = discover_provider_models(ProviderConfig{"openai", "k", "", url});
            if (size == one_mib) {
                ASSERT_TRUE(models.has_value()) << url << ": " << models.error().message;
                EXPECT_EQ(*models, std::vector<std::string>{"m"});
            } else {
                EXPECT_EQ(models.error(), discovery_error("模型列表响应过大", false)) << url;
            }
        }
    }
}

// The declared length is one byte over the limit, so the headers alone are enough for a refusal.
TEST(ModelDiscoveryTest, ADeclaredOversizeIsRefusedBeforeTheBody) {
    LoopbackServer server([](Exchange& ex) {
        ex.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1048577\r\n\r\n");
        ex.wait_for_peer_close(20s);  // the body never comes; the client must not wait for it
    });
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", server.url("/v1")}).error(),
              discovery_error("模型列表响应过大", false));
    // The connection must be closed promptly too, and not left open for the remaining body.
    EXPECT_TRUE(server.wait_for_close(2s).has_value());
}

// Without a declared length the client can only count as it reads, and it must stop soon after
// passing the limit.
TEST(ModelDiscoveryTest, ALargeChunkedBodyIsRefusedWithoutReadingItAll) {
    // The handler runs alongside the test body, so both counters are atomic. They are declared
    // before the server, which refers to them.
    std::atomic<std::size_t> written{0};
    std::atomic<bool> refused{false};
    LoopbackServer server([&](Exchange& ex) {
        ex.begin_chunked();
        ex.chunk(R"({"data":[)");
        // Each block is exactly 64 KiB, made of 65,535 blanks and a comma, so 1024 of them make
        // the 64 MiB. The short object in front of each block is not counted in written.
        const std::string block = std::string(64 * 1024 - 1, ' ') + ",";
        for (int i = 0; i < 1024; ++i) {  // 64 MiB offered
            // A failed write is how the server learns that the client has hung up.
            if (!ex.chunk(R"({"id":"x"})" + block)) {
                refused = true;
                return;
            }
            written += block.size();
        }
        ex.end_chunks();
    });
    EXPECT_EQ(discover_provider_models(ProviderConfig{"openai", "k", "", server.url("/v1")}).error(),
              discovery_error("模型列表响应过大", false));
    // The server may notice the closed connection only after discovery has returned, so the test
    // allows it up to two seconds.
    for (int i = 0; i < 200 && !refused; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(refused.load());
    // Bytes in socket buffers count as written though the client never read them. The bound is
    // therefore half of the offer and not the 1 MiB limit itself.
    EXPECT_LT(written.load(), std::size_t{32} * 1024 * 1024);
}

// Tests the parser alone; an expected value of nullopt stands for the format error.
TEST(ParseModelListTest, BodyForms) {
    using K = ProviderKind;
    const auto invalid = discovery_error("模型列表响应格式无效", false);
    // A missing list is an empty result, but a null one is an error. Known fields are checked even
    // in entries or lists that are not used, and must not occur twice. Unknown fields may repeat,
    // as owned_by does, and the same names inside nested objects are ignored. Blanks after the
    // value are fine, while other trailing text or invalid UTF-8 is not.
    const std::vector<std::tuple<std::string, K, std::optional<std::vector<std::string>>>> cases = {
        {R"({"object":"list"})", K::openai_compatible, std::vector<std::string>{}},
        {R"({"data":[{"id":"a"}]}  )", K::openai_compatible, std::vector<std::string>{"a"}},
        {R"({"data":[{"id":"a","id2":1,"owned_by":"me","owned_by":"you"}]})", K::openai_compatible,
         std::vector<std::string>{"a"}},
        {R"({"data":[{"id":"a"},{"id":1}]})", K::openai_compatible, std::nullopt},
        {R"({"data":[{"id":"a","name":2}]})", K::openai_compatible, std::nullopt},  // every field is checked
        {R"({"data":[{"id":"a"}],"models":[{"model":false}]})", K::openai_compatible, std::nullopt},
        {R"({"data":[{"id":"a"}],"data":[]})", K::openai_compatible, std::nullopt},
        {R"({"data":[{"id":"a","id":"b"}]})", K::claude, std::nullopt},
        {R"({"models":[{"name":"a","name":"b"}]})", K::ollama, std::nullopt},
        {R"({"data":null})", K::openai_compatible, std::nullopt},
        {R"({"data":["a"]})", K::openai_compatible, std::nullopt},
        {R"([{"id":"a"}])", K::openai_compatible, std::nullopt},
        {R"({"data":[]} x)", K::openai_compatible, std::nullopt},
        {"", K::openai_compatible, std::nullopt},
        {"{\"data\":[{\"id\":\"\xFF\"}]}", K::openai_compatible, std::nullopt},
        {R"({"models":[{"model":"z","name":"y"},{"name":" y "}]})", K::ollama, std::vector<std::string>{"y", "z"}},
        {R"({"nested":{"data":1,"data":2},"data":[{"id":"a","meta":{"id":1,"id":2}}]})", K::openai_compatible,
         std::vector<std::string>{"a"}},
    };
    for (const auto& [body, kind, expected] : cases) {
        const auto models = parse_model_list(kind, body);
        if (expected) {
            ASSERT_TRUE(models.has_value()) << body;
            EXPECT_EQ(*models, *expected) << body;
        } else {
            ASSERT_FALSE(models.has_value()) << body;
            EXPECT_EQ(models.error(), invalid) << body;
        }
    }
}

}  // namespace
}  // namespace zarvi::ai
