/*
 * Exercises start_speech and cancel_speech from the command call down to the HTTP exchange,
 * checking replies, recorded requests and session log lines. A call uses the enabled profile and
 * its key, runs as a session of the speech service and ends with audio or a coded error. One
 * speech request is current at a time; a newer one or a cancel ends it. Tests about a waiting call
 * hold the provider so that it cannot answer first, and those that act from outside also wait
 * until the request has arrived.
 */
#include <gmock/gmock.h>

#include <future>

#include "speech_fixture.hpp"
#include "support/heap_bytes.hpp"
#include "support/legacy_secret_sealer.hpp"

namespace zarvi::speech::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const std::string audio_reply = R"({"choices":[{"message":{"audio":{"data":"UklGRg=="}}}]})";

std::string speech_args(std::string_view text) { return nlohmann::json{{"text", text}}.dump(); }

// Adds the enabled local profile that start_speech needs, since the command takes no profile id.
// Tests that write local-tts again replace this row before their call.
class StartSpeechTest : public SpeechCommandTest {
protected:
    void SetUp() override {
        SpeechCommandTest::SetUp();
        // The address ends in a slash; the recorded path /v1/chat/completions shows that joining
        // does not double it.
        write_speech_row("local-tts", true, "tts-1", provider.url("/v1/"), "alloy", "mp3");
    }

    // start_speech on a thread of its own, for calls that wait on the provider.
    std::future<platform::CommandReply> start_async(std::string text) {
        // A deferred task would start only at get(), and a test waiting for its request before
        // that would see none, so launch::async is required. The text is captured by value because
        // the task outlives this function. The future's destructor waits for the call, so the
        // thread ends before the fixture goes, even when an assertion returns early.
        return std::async(std::launch::async, [this, text] { return call("start_speech", speech_args(text)); });
    }
};

TEST_F(StartSpeechTest, SendsTheSpeechRequestAndAnswersTheAudio) {
    app.secrets->put("speech-provider:local-tts", "  sk-local  ");
    provider.answer(200, audio_reply);

    auto reply = call("start_speech", speech_args("  你好吗  "));
    ASSERT_TRUE(reply.ok) << reply.value.dump();

    const auto seen = provider.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer sk-local");
    EXPECT_EQ(seen[0].headers.find("api-key")->second, "sk-local");
    EXPECT_EQ(nlohmann::json::parse(seen[0].body), nlohmann::json::parse(R"({
        "model": "tts-1",
        "messages": [{"role": "assistant", "content": "你好吗"}],
        "audio": {"voice": "alloy", "format": "mp3"},
        "stream": false})"));

    // The id is new for each call, so it is taken from the reply, checked for the form of a
    // version 4 UUID and then used to find this session's log lines.
    const std::string id = reply.value["request_id"].get<std::string>();
    EXPECT_THAT(id, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_EQ(reply.value.dump(), R"({"request_id":")" + id +
                                      R"(","provider":"local-tts","model":"tts-1","audio_format":"mp3",)"
                                      R"("audio_base64":"UklGRg=="})");

    // The count is of characters after trimming, not bytes: 你好吗 is 3 characters but 9 bytes in
    // UTF-8.
    EXPECT_EQ(log_messages_with("语音会话开始 request_id=" + id),
              std::vector<std::string>{"语音会话开始 request_id=" + id + " input_chars=3 provider=local-tts"});
    const auto end = log_messages_with("语音会话结束 request_id=" + id);
    ASSERT_EQ(end.size(), 1u);
    // The elapsed time varies, hence the pattern. MatchesRegex must match the whole message, so
    // the leading .* takes up the text before input_chars.
    EXPECT_THAT(end[0], MatchesRegex(".* input_chars=3 provider=local-tts elapsed_ms=[0-9]+ outcome=completed code=-"));
}

TEST_F(StartSpeechTest, AudioFromTheDeltaPathAndWavForABlankFormat) {
    // A local server needs no key; a blank format asks for wav, while the answer keeps the
    // configured (empty) format.
    write_speech_row("local-tts", true, "tts-1", provider.url(), "alloy", " ");
    // The first place is present but null, which must count as no audio, so the search goes on to
    // delta.audio.data.
    provider.answer(200, R"({"choices":[{"message":{"audio":{"data":null}},"delta":{"audio":{"data":"QUJD"}}}]})");

    auto reply = call("start_speech", speech_args("hi"));
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["audio_base64"], "QUJD");
    EXPECT_EQ(reply.value["audio_format"], "");

    const auto seen = provider.seen();
    ASSERT_EQ(seen.size(), 1u);
    // A base URL without a path gets /v1 added; the one from SetUp brings its own and must not get
    // a second.
    EXPECT_EQ(seen[0].path, "/v1/chat/completions") << "scheme and host only";
    EXPECT_EQ(seen[0].headers.count("Authorization"), 0u);
    EXPECT_EQ(seen[0].headers.count("api-key"), 0u);
    const auto body = nlohmann::json::parse(seen[0].body);
    EXPECT_EQ(body["audio"], nlohmann::json::parse(R"({"voice":"alloy","format":"wav"})"));
}

TEST_F(StartSpeechTest, FailedSynthesesAnswerSynthesisFailedWithTheKeyRedacted) {
    app.secrets->put("speech-provider:local-tts", " sk-quoted ");  // as an older version stored it
    struct Case {
        int status;
        std::string body;
        std::string content_type;
        std::string message;
    };
    // The third body quotes the key twice. A comma follows the first, so only the trimmed key
    // matches and the blank before it stays. The second matches the stored form, blanks included,
    // so [REDACTED] touches the colon and the full stop; replacing the trimmed key first would
    // leave those blanks behind. The empty 500 body gives an empty message.
    const std::vector<Case> cases = {
        {200, "not json", "text/plain", "响应不是有效 JSON，无法提取音频"},
        {200, R"({"choices":[]})", "application/json", "响应中未找到音频数据（choices[0].message.audio.data）"},
        {401, R"({"error":"bad key sk-quoted, stored as: sk-quoted ."})", "application/json",
         R"({"error":"bad key [REDACTED], stored as:[REDACTED]."})"},
        {500, "", "text/plain", ""},
    };
    for (const auto& c : cases) {
        provider.answer(c.status, c.body, c.content_type);
        auto error = error_of(call("start_speech", speech_args("hi")));
        EXPECT_EQ(error, nlohmann::json({{"code", "SPEECH_SYNTHESIS_FAILED"},
                                         {"message_key", "errors.speechSynthesisFailed"},
                                         {"message", c.message},
                                         {"retryable", true}}))
            << c.status << " " << c.body.substr(0, 100);
    }
    const auto ends = log_messages_with("outcome=failed code=SPEECH_SYNTHESIS_FAILED");
    EXPECT_EQ(ends.size(), cases.size());
}

TEST_F(StartSpeechTest, RepliesAreBoundedAt32MiBAndNothingIsHeldAfterARefusal) {
    constexpr std::size_t bound = 32 * 1024 * 1024;
    const std::string too_large = "语音服务商响应超过 33554432 字节，已停止接收";
    const std::string wav_audio = zarvi::testing::encode_base64(three_minute_wav());
    struct Case {
        std::string name;
        // Shared, so that copying a case or capturing the reply in the script copies a pointer and
        // not up to 32 MiB of text.
        std::shared_ptr<const std::string> reply;
        bool declared_length;          // Content-Length, or a body that runs until the connection closes
        std::optional<std::size_t> audio_size;  // the audio answered, or the refusal
    };
    const auto body = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
    // The first reply is exactly 33554432 bytes, 33554385 of them audio, and must pass; one byte
    // more is refused. Without a declared length the excess shows only while the body arrives, so
    // the bytes have to be counted as they come.
    const std::vector<Case> cases = {
        {"just under the bound, declared", body(reply_of_size(bound)), true, bound - reply_framing_bytes},
        {"just over, declared", body(reply_of_size(bound + 1)), true, std::nullopt},
        {"just over, undeclared", body(reply_of_size(bound + 1)), false, std::nullopt},
        {"three minutes of WAV", body(R"({"choices":[{"message":{"audio":{"data":")" + wav_audio + R"("}}}]})"),
         true, wav_audio.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider.script([reply = c.reply, declared = c.declared_length](zarvi::testing::Exchange& ex) {
            if (declared) {
                ex.respond(200, "application/json", *reply);
            } else {
                ex.begin_stream(200, "application/json");
                ex.write(*reply);
            }
        });
        // Measured once the cases and the script exist, so the test's own large strings are in
        // both figures and cancel out.
        const std::size_t held_before = zarvi::testing::heap_bytes_in_use();
        {
            // The inner block destroys the reply before the second measurement; otherwise the test
            // itself would still hold the audio.
            auto reply = call("start_speech", speech_args("a long text"), 120s);
            if (c.audio_size) {
                ASSERT_TRUE(reply.ok) << brief(reply.value);
                const auto& audio = reply.value["audio_base64"].get_ref<const std::string&>();
                EXPECT_EQ(audio.size(), *c.audio_size);
                if (c.name == "three minutes of WAV") {
                    EXPECT_EQ(audio.substr(0, 64), wav_audio.substr(0, 64));
                    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of
                    // about 7.7 million characters.
                    EXPECT_TRUE(audio == wav_audio) << "the audio differs after its first 64 bytes";
                }
            } else {
                EXPECT_EQ(error_of(reply)["message"], too_large);
            }
        }
        // What the reply made us hold is let go with the answer.
        const std::size_t held_after = zarvi::testing::heap_bytes_in_use();
        // The slack of 4 MiB is less than the smallest reply here, about 7.7 MB of base64, so a
        // reply that was kept would show.
        EXPECT_LT(held_after, held_before + 4 * 1024 * 1024) << held_before << " -> " << held_after;
    }
}

TEST_F(StartSpeechTest, ProfileRefusals) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string code;
        std::string message;
    };
    // The cases share one database and secret store, and their order matters. The key stored for
    // remote in the fourth case stays, so the two cases that expect a missing key must come before
    // it, and the last one has a key and fails only for its plain http address.
    const std::vector<Case> cases = {
        {"none enabled", [&] { write_speech_row("local-tts", false, "m", provider.url()); },
         "NO_ACTIVE_SPEECH_PROVIDER", "没有已启用的语音服务商"},
        {"remote without key", [&] { write_speech_row("remote", true, "m", "https://tts.example.com/v1"); },
         "INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商尚未配置 API Key"},
        {"custom without base URL nor key", [&] { write_speech_row("remote", true, "m", std::nullopt); },
         "INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商尚未配置 API Key"},
        {"custom with key, no base URL",
         [&] {
             app.secrets->put("speech-provider:remote", "k");
             write_speech_row("remote", true, "m", std::nullopt);
         },
         "INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商配置不完整"},
        {"blank voice without preset", [&] { write_speech_row("local-tts", true, "m", provider.url(), " "); },
         "INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商配置不完整"},
        {"remote plain http", [&] { write_speech_row("remote", true, "m", "http://tts.example.com/v1"); },
         "INVALID_PROVIDER_CONFIG", "远程 API 地址必须使用 HTTPS"},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto error = error_of(call("start_speech", speech_args("hi")));
        EXPECT_EQ(error["code"], c.code) << c.name;
        EXPECT_EQ(error["message"], c.message) << c.name;
        EXPECT_EQ(error["retryable"], false) << c.name;
    }
    EXPECT_TRUE(provider.seen().empty());
}

TEST_F(StartSpeechTest, StoreFailureAnswersSecretStoreFailed) {
    // A failed read must not pass for a missing key: a local server needs none, so the call would
    // go through without it.
    app.secrets->fail(zarvi::testing::MemorySecretStore::Operation::get, "speech-provider:local-tts", "locked");
    auto error = error_of(call("start_speech", speech_args("hi")));
    EXPECT_EQ(error["code"], "SECRET_STORE_FAILED");
    EXPECT_EQ(error["retryable"], true);
}

TEST_F(StartSpeechTest, BlankTextIsRefusedWithoutDisturbingTheWaitingRequest) {
    provider.hold();
    provider.answer(200, audio_reply);
    auto waiting = start_async("first");
    ASSERT_TRUE(provider.wait_for_requests(1));

    // A space, an ideographic space and a newline: U+3000 has to count as blank too. The refusal
    // must come before a session begins, because beginning one would cancel the waiting request.
    EXPECT_EQ(error_of(call("start_speech", speech_args(" \u3000\n")))["code"], "EMPTY_TEXT");
    EXPECT_FALSE(call("start_speech", "{}").ok) << "missing text";

    provider.release();
    auto reply = waiting.get();
    EXPECT_TRUE(reply.ok) << reply.value.dump();
}

TEST_F(StartSpeechTest, CancelSpeechMakesTheWaitingCallAnswerCancelled) {
    provider.hold();
    provider.answer(200, audio_reply);
    auto waiting = start_async("read me");
    // Once the request has arrived its session exists; a cancel sent earlier could find nothing
    // current and answer false.
    ASSERT_TRUE(provider.wait_for_requests(1));

    // An id other than the current one cancels nothing, so a late cancel for an old request cannot
    // end a newer one. Null means whichever is current.
    auto other = call("cancel_speech", R"({"requestId":"not-this-one"})");
    EXPECT_EQ(other.value, false);
    auto cancelled = call("cancel_speech", R"({"requestId":null})");
    EXPECT_EQ(cancelled.value, true);

    auto reply = waiting.get();  // answers without the provider having answered
    auto error = error_of(reply);
    EXPECT_EQ(error, nlohmann::json({{"code", "SPEECH_CANCELLED"},
                                     {"message_key", "errors.speechCancelled"},
                                     {"message", "语音请求已取消"},
                                     {"retryable", false}}));
    EXPECT_EQ(call("cancel_speech").value, false) << "nothing current any more";
    EXPECT_FALSE(log_messages_with("outcome=cancelled code=-").empty());
    EXPECT_TRUE(shell->broadcasts().empty());
    provider.release();
}

TEST_F(StartSpeechTest, ANewerRequestReplacesTheWaitingOne) {
    provider.hold();
    provider.answer(200, audio_reply);
    auto first = start_async("first");
    ASSERT_TRUE(provider.wait_for_requests(1));

    // The second request replaces the first as soon as it begins; only then does the
    // provider answer.
    auto second = start_async("second");
    ASSERT_TRUE(provider.wait_for_requests(2));
    // Collected before the release, so the first call ends by being replaced and not by an answer
    // from the provider.
    EXPECT_EQ(error_of(first.get())["code"], "SPEECH_CANCELLED");
    provider.release();
    auto answered = second.get();
    EXPECT_TRUE(answered.ok) << answered.value.dump();
}

TEST_F(StartSpeechTest, ASlowProviderTimesOut) {
    // Far below the 10 s for which the held provider and the call helper wait, so the service's
    // own limit ends the request.
    app.services->speech_service->timeout = 300ms;
    provider.hold();
    provider.answer(200, audio_reply);

    auto error = error_of(call("start_speech", speech_args("slow")));
    EXPECT_EQ(error, nlohmann::json({{"code", "SPEECH_TIMEOUT"},
                                     {"message_key", "errors.speechTimeout"},
                                     {"message", "语音请求超时"},
                                     {"retryable", true}}));
    EXPECT_FALSE(log_messages_with("outcome=failed code=SPEECH_TIMEOUT").empty());
    // A timeout must end the session as well; one left behind would still be there for
    // cancel_speech to find.
    EXPECT_FALSE(app.services->speech_service->sessions.has_active_session());
    provider.release();
}

TEST_F(StartSpeechTest, SpeechAndTranslationRegistriesAreSeparate) {
    // Stands for a translation in progress. Beginning a session replaces the current one of its
    // registry, so with a shared registry the speech call would cancel this token.
    auto translation = app.services->translation_service->sessions.begin_session();
    provider.answer(200, audio_reply);
    EXPECT_TRUE(call("start_speech", speech_args("hi")).ok);
    EXPECT_FALSE(translation.token.is_cancelled());
    EXPECT_TRUE(app.services->translation_service->sessions.is_current_session(translation.request_id));
}

}  // namespace
}  // namespace zarvi::speech::testing
