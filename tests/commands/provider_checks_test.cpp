/*
 * Drives the commands that test a provider profile or list its models through the fake shell,
 * against a provider on the loopback address. Each test writes profile rows and keys, sets the
 * provider's answer, calls a command, then compares the reply with the requests the provider
 * recorded. A profile test that reaches the provider answers ok even when the provider fails, and
 * the failure is then inside the result. A request refused beforehand is an error reply, read with
 * error_of.
 */
#include <gmock/gmock.h>

#include "speech_fixture.hpp"

namespace zarvi::speech::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string request_args(std::string_view id, std::optional<std::string_view> model = std::nullopt) {
    nlohmann::json request{{"id", id}};
    // Both branches are wrapped in json because the conditional needs one common type. Without a
    // model the field is an explicit null: request_args("x") gives
    // {"request":{"id":"x","model":null}}.
    request["model"] = model ? nlohmann::json(*model) : nlohmann::json(nullptr);
    return nlohmann::json{{"request", request}}.dump();
}

// Compared as a vector, so a result must have exactly these fields in this order; adding, dropping
// or moving one breaks the comparison.
const std::vector<std::string> result_keys = {"success", "status_code",     "response_time_ms", "raw_response",
                                              "request_payload", "error", "provider",         "model"};

// Takes ordered_json because it keeps insertion order; a plain json object would return the keys
// sorted and hide a change of order.
std::vector<std::string> keys_of(const nlohmann::ordered_json& value) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    return keys;
}

using ProviderCommandsTest = SpeechCommandTest;

TEST_F(ProviderCommandsTest, SpeechTestOfADisabledProfileRedactsBothKeyForms) {
    write_speech_row("local-tts", false, "tts-1", provider.url("/v1"), "alloy", "mp3");
    // The blanks make two different strings to hide: the trimmed sk-echo that goes out in the
    // header and the nine-character stored form.
    app.secrets->put("speech-provider:local-tts", " sk-echo ");
    // The provider echoes the key as sent (trimmed) and as stored.
    provider.answer(200, R"({"choices":[{"message":{"audio":{"data":"QUJD"}}}],"seen":"sk-echo"," sk-echo ":1})");

    auto reply = call("test_speech_provider_profile", request_args("  local-tts ", "  tts-2  "));
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(keys_of(reply.value), result_keys);
    EXPECT_EQ(reply.value["success"], true);
    EXPECT_EQ(reply.value["status_code"], 200);
    EXPECT_EQ(reply.value["error"], nullptr);
    EXPECT_EQ(reply.value["provider"], "local-tts");
    EXPECT_EQ(reply.value["model"], "  tts-2  ") << "reported as given";
    EXPECT_EQ(reply.value["request_payload"]["model"], "tts-2") << "sent trimmed";
    EXPECT_EQ(reply.value["request_payload"]["messages"][0]["content"], "你好，这是一条语音合成连通性测试。");
    EXPECT_THAT(reply.value.dump(), Not(HasSubstr("sk-echo")));
    EXPECT_EQ(reply.value["raw_response"]["seen"], "[REDACTED]");
    // Member names are redacted too, and the padded form has to go as a whole: replacing only
    // sk-echo inside it would leave blanks around [REDACTED], and this lookup would fail.
    EXPECT_EQ(reply.value["raw_response"]["[REDACTED]"], 1) << "the stored form, blanks and all";

    const auto seen = provider.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].headers.find("api-key")->second, "sk-echo");
    EXPECT_FALSE(app.services->speech_service->sessions.has_active_session());
}

TEST_F(ProviderCommandsTest, SpeechTestReportsFailuresInsideTheResult) {
    write_speech_row("local-tts", false, "tts-1", provider.url(), "alloy", "mp3");
    app.secrets->put("speech-provider:local-tts", "sk-x ");
    // The body ends right after sk-x, so the stored form with its trailing blank does not occur in
    // it; only a search for the trimmed key can redact this one.
    provider.answer(401, "denied for sk-x", "text/plain");

    auto reply = call("test_speech_provider_profile", request_args("local-tts", "   "));
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["success"], false);
    EXPECT_EQ(reply.value["status_code"], 401);
    EXPECT_EQ(reply.value["raw_response"], nullptr);
    EXPECT_EQ(reply.value["error"], "denied for [REDACTED]");
    EXPECT_EQ(reply.value["model"], "tts-1") << "a blank model means the stored one";

    // Status 200 is not enough for a speech test: this reply parses but carries no audio, which is
    // reported as an error.
    provider.answer(200, R"({"choices":[{"message":{}}]})");
    reply = call("test_speech_provider_profile", request_args("local-tts"));
    EXPECT_EQ(reply.value["error"], "响应中未找到音频数据（choices[0].message.audio.data）");
}

TEST_F(ProviderCommandsTest, SpeechTestRepliesAreBoundedAt32MiB) {
    write_speech_row("local-tts", false, "tts-1", provider.url(), "alloy", "mp3");
    constexpr std::size_t bound = 32 * 1024 * 1024;
    // Tests both sides of the limit: 33554432 bytes is still accepted, 33554433 is refused.
    for (const std::size_t size : {bound, bound + 1}) {
        provider.answer(200, reply_of_size(size));
        auto reply = call("test_speech_provider_profile", request_args("local-tts"), 120s);
        ASSERT_TRUE(reply.ok) << brief(reply.value);
        if (size == bound) {
            EXPECT_EQ(reply.value["success"], true) << brief(reply.value["error"]);
            const auto& audio = reply.value["raw_response"]["choices"][0]["message"]["audio"]["data"];
            ASSERT_TRUE(audio.is_string()) << brief(reply.value["raw_response"]);
            // The JSON around the audio takes 47 bytes, so 33554432 - 47 = 33554385 characters
            // must arrive; fewer would mean that the audio was cut.
            EXPECT_EQ(audio.get_ref<const std::string&>().size(), size - reply_framing_bytes);
        } else {
            EXPECT_EQ(reply.value["success"], false);
            EXPECT_EQ(reply.value["error"], std::string("语音服务商响应超过 33554432 字节，已停止接收"));
            EXPECT_TRUE(reply.value["raw_response"].is_null()) << brief(reply.value["raw_response"]);
        }
    }
}

TEST_F(ProviderCommandsTest, SpeechTestRefusals) {
    auto unknown = error_of(call("test_speech_provider_profile", request_args("nobody")));
    EXPECT_EQ(unknown["code"], "INVALID_PROVIDER_CONFIG");
    EXPECT_EQ(unknown["message"], "语音服务商不存在");

    write_speech_row("remote", false, "m", "http://tts.example.com/v1");
    auto http = error_of(call("test_speech_provider_profile", request_args("remote")));
    EXPECT_EQ(http["message"], "远程 API 地址必须使用 HTTPS");

    EXPECT_FALSE(call("test_speech_provider_profile", "{}").ok) << "missing request";
}

TEST_F(ProviderCommandsTest, TranslationTestUsesTheStoredKeyAndRedactsIt) {
    write_translation_row("local-llm", false, "llm-1", provider.url("/v1"));
    app.secrets->put("translation-provider:local-llm", "  tk-1  ");
    // Quotes the key in both forms. The first has one blank on each side and matches only the
    // trimmed tk-1; the second matches the stored form, whose four blanks vanish with it.
    provider.answer(401, R"({"error":"key tk-1 refused, stored as '  tk-1  '"})");

    auto reply = call("test_provider_profile", request_args(" local-llm "));
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(keys_of(reply.value), result_keys);
    EXPECT_EQ(reply.value["success"], false);
    EXPECT_EQ(reply.value["status_code"], 401);
    // The same body comes back twice, parsed here and as text in the error below, so both copies
    // have to be redacted.
    EXPECT_EQ(reply.value["raw_response"],
              nlohmann::json::parse(R"({"error":"key [REDACTED] refused, stored as '[REDACTED]'"})"));
    EXPECT_EQ(reply.value["error"], R"({"error":"key [REDACTED] refused, stored as '[REDACTED]'"})");
    EXPECT_EQ(reply.value["provider"], "local-llm");
    EXPECT_EQ(reply.value["model"], "llm-1");
    EXPECT_EQ(reply.value["request_payload"]["messages"][0]["content"], "Hello");

    const auto seen = provider.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer tk-1");

    auto unknown = error_of(call("test_provider_profile", request_args("nobody")));
    EXPECT_EQ(unknown["message"], "服务商不存在");
}

TEST_F(ProviderCommandsTest, ModelListsOfATranslationAndASpeechProfile) {
    // Three entries become two: a-model loses its blanks, the repeated b-model is dropped, and
    // sorting puts a-model first although the provider lists it second.
    provider.answer(200, R"({"data":[{"id":"b-model"},{"id":" a-model "},{"id":"b-model"}]})");
    // This base URL already ends in the chat path, which the list request must swap for
    // /v1/models, as the recorded path shows.
    write_translation_row("local-llm", false, "llm-1", provider.url("/v1/chat/completions"));
    app.secrets->put("translation-provider:local-llm", " tk-2 ");

    auto translation = call("list_provider_models", request_args(" local-llm "));
    ASSERT_TRUE(translation.ok) << translation.value.dump();
    EXPECT_EQ(translation.value.dump(), R"({"provider":"local-llm","models":["a-model","b-model"]})");

    // A local speech profile without a key.
    write_speech_row("local-tts", false, "tts-1", provider.url("/v1"), "alloy", "mp3");
    auto speech = call("list_speech_provider_models", request_args("local-tts"));
    ASSERT_TRUE(speech.ok) << speech.value.dump();
    EXPECT_EQ(speech.value.dump(), R"({"provider":"local-tts","models":["a-model","b-model"]})");

    const auto seen = provider.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v1/models");
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer tk-2");
    EXPECT_EQ(seen[1].path, "/v1/models");
    // Without a stored key the header is left out entirely. A loopback address may be asked
    // without one, unlike the remote profiles in ModelListRefusals.
    EXPECT_EQ(seen[1].headers.count("Authorization"), 0u);
}

TEST_F(ProviderCommandsTest, ModelListRefusals) {
    // Both addresses use https, so the refusal of plain http does not apply and the missing key is
    // what stops the command.
    write_translation_row("remote-llm", false, "m", "https://llm.example.com/v1");
    write_speech_row("remote-tts", false, "m", "https://tts.example.com/v1");
    struct Case {
        std::string command;
        std::string id;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"list_provider_models", "nobody", "服务商不存在"},
        {"list_speech_provider_models", "nobody", "语音服务商不存在"},
        {"list_provider_models", "remote-llm", "获取远程模型列表前请先保存服务商 API Key"},
        {"list_speech_provider_models", "remote-tts", "获取远程模型列表前请先保存服务商 API Key"},
        // The seeded xiaomi speech profile without a key is remote too.
        {"list_speech_provider_models", "xiaomi", "获取远程模型列表前请先保存服务商 API Key"},
    };
    for (const auto& c : cases) {
        auto error = error_of(call(c.command, request_args(c.id)));
        // error_of parses the reply into a plain json object, so field order does not matter here,
        // but a missing or extra field still fails.
        EXPECT_EQ(error, nlohmann::json({{"code", "INVALID_PROVIDER_CONFIG"},
                                         {"message_key", "errors.invalidProviderConfig"},
                                         {"message", c.message},
                                         {"retryable", false}}))
            << c.command << " " << c.id;
    }
    EXPECT_TRUE(provider.seen().empty());
}

}  // namespace
}  // namespace zarvi::speech::testing
