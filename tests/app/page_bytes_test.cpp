// The exact text a page receives: each command's answer as the script bridge hands it
// over, and each event's payload as the shell broadcasts it. Members come in the order
// of the records they stand for; a CommandError rejection keeps its keys ascending.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/command_set.hpp"
#include "base/logger/logger.hpp"
#include "commands/command_registry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/startup_status.hpp"
#include "engine/translation/translation_events.hpp"
#include "platform/shell/bridge_messages.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "support/command_calls.hpp"
#include "support/fake_shell.hpp"
#include "support/loopback_server.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::testing {
namespace {

using namespace std::chrono_literals;
using platform::CommandReply;
using platform::Monitor;
using platform::fake::FakeShell;
using platform::fake::FakeWindowGeometry;

// The expected event payloads spell this id out in full, so a new value has to be changed there as
// well.
constexpr const char* request_id = "3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13";

// Answers model lists (GET) and speech requests (POST) on 127.0.0.1.
void answer_as_provider(const httplib::Request& request, httplib::Response& response) {
    // The ids are sent with b before a, while the expected answer lists a-voice first: a list
    // passed on in the provider's order would fail the test.
    if (request.method == "GET") {
        response.set_content(R"({"data":[{"id":"b-voice"},{"id":"a-voice"}]})", "application/json");
    } else {
        // The start_speech answer must carry this audio string unchanged in its audio_base64
        // member.
        response.set_content(R"({"choices":[{"message":{"audio":{"data":"UklGRg=="}}}]})", "application/json");
    }
}

// Sets up a shell with commands routed to it, application state and a loopback provider, so a test
// can call a command by name and compare the whole reply text. GoogleTest builds a new fixture
// object for each test, so profiles, history and recorded broadcasts made through these members
// start afresh, while the command registry is filled once for the suite.
class PageBytesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite rather than in SetUp, which would register the
    // same commands again for each test.
    static void SetUpTestSuite() {
        register_application_commands(commands::command_registry());
    }

    void SetUp() override {
        route_commands(*shell);
        app.manage_in(*shell);
        auto startup = std::make_shared<StartupState>();
        // The get_startup_status case expects "ready", so the state is set before the shell is
        // given it.
        startup->set(StartupStatus::ready());
        shell->state().manage(startup);
    }

    // The answer as the page's bridge receives it.
    std::string answer_text(const std::string& name, const std::string& args, std::string_view label) {
        // The label names the window the call comes from. It matters to resize_adaptive_window,
        // whose expected answer rests on the geometry given to the "logs" window.
        return platform::reply_text(call_command(*shell, name, args, label));
    }

    // Every recorded broadcast, "<event> <payload text>", in order.
    [[nodiscard]] std::vector<std::string> emitted() const {
        std::vector<std::string> out;
        for (const auto& op : shell->operations()) {
            // The operations log also holds window calls, so only entries starting with "emit "
            // are kept. That prefix is 5 characters long, and what follows it is the event name, a
            // space and the payload text.
            if (op.starts_with("emit ")) out.push_back(op.substr(5));
        }
        return out;
    }

    // A failed ASSERT leaves only this helper, not the test that called it: the test is marked as
    // failed but runs on with the rows it has.
    void sql(std::string_view statement) {
        auto done = app.database.pool().execute(statement);
        ASSERT_TRUE(done) << done.error().message;
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    TestAppState app;
    LoopbackServer provider{answer_as_provider};
};

// One command call and its full expected reply. The arguments and the expected text are
// std::string because some are joined at run time from the server's URL or from a profile's text.
struct AnswerCase {
    const char* command;
    std::string args;
    const char* window;
    std::string expected;
};

// Sets up known rows, then compares whole replies, so a changed member order, number format or
// null fails as surely as a wrong value. Replies that hold a generated id or time come after the
// table, and the events sent along the way are checked last, in one list.
TEST_F(PageBytesTest, EveryAnswerKindAsThePageReceivesIt) {
    // One custom profile of each kind: a remote translation profile without a key and a
    // local speech profile; one history row.
    sql("DELETE FROM provider_configs");
    // The expected lists hold exactly one profile each, so rows already in either table have to go
    // before the two are added.
    sql("DELETE FROM speech_provider_configs");
    const std::string speech_url = provider.url("/v1");
    {
        auto tx = app.services->db.begin();
        ASSERT_TRUE(tx.has_value());
        // The model is stored with spaces around it and expected back as "m-1", so the test also
        // covers its trimming.
        ASSERT_TRUE(upsert_provider_config(*tx, "mine", true, " m-1 ", "https://llm.example/v1").has_value());
        ASSERT_TRUE(upsert_speech_provider_config(*tx, "box", true, "tts-1", speech_url, "alloy", "mp3").has_value());
        ASSERT_TRUE(tx->commit().has_value());
    }
    // Only the speech profile gets a key. That is why `box` shows api_key_configured as true and
    // `mine` as false, and why testing `mine`, listing its models and keeping it active are each
    // expected to fail for want of a key.
    app.secrets->put("speech-provider:box", "sk-box");
    // The texts have 3 and 2 characters, which gives the expected history size of 5; counted in
    // UTF-8 bytes it would be 3 + 6 = 9. The NULL model must come back as null, and the time with
    // a T in place of the space and a Z at the end.
    sql("INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, provider, model, "
        "created_at) VALUES ('abc', '你好', 'en', 'zh-CN', 'mine', NULL, '2026-12-14 03:25:12')");

    Monitor monitor = FakeShell::monitor(0, 0, 1920, 1080);
    // The work area is 40 lower than the screen, so the two can be told apart: the expected
    // max_height of 992 is 48 less than 1040, where the full 1080 would leave 1032. The requested
    // 300 is below that, hence "capped" is false.
    monitor.work_size = {1920, 1040};
    shell->fake_window("logs")->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).on(monitor));

    // Used by both the profile list and the active provider's status, so the two commands must
    // describe the profile with the same text.
    const std::string mine =
        R"({"id":"mine","display_name":"mine","active":true,"model":"m-1","base_url":"https://llm.example/v1",)"
        R"("api_key_configured":false,"available_models":[],"available_model_configs":[],"supports_base_url":true,)"
        R"("supports_custom_model":true,"is_preset":false,"api_key_optional":false,"default_base_url":null})";
    // Put together from pieces because the base URL comes from the running loopback server.
    const std::string box = R"({"id":"box","display_name":"box","active":true,"model":"tts-1","base_url":")" +
                            speech_url +
                            R"(","voice":"alloy","audio_format":"mp3","api_key_configured":true,"is_preset":false,)"
                            R"("api_key_optional":false,"default_base_url":null,"default_model":"","default_voice":"",)"
                            R"("default_audio_format":"wav"})";

    // The cases run from top to bottom on one database and one shell, so their order counts.
    // Pinning comes before the read that expects true, preferences are read before they are saved,
    // and `mine` is listed as active before the update that turns it off. Deleting row 1 gives
    // true the first time and false the second, and clear_history then reports 0 because no row is
    // left.
    const std::vector<AnswerCase> cases = {
        {"check_accessibility", "{}", "settings", R"({"ok":true,"value":true})"},
        {"get_app_info", "{}", "about", R"({"ok":true,"value":{"version":"1.4.1","dev_mode":false}})"},
        {"get_startup_status", "{}", "main", R"({"ok":true,"value":{"status":"ready"}})"},
        {"cancel_translation", R"({"requestId":null})", "main", R"({"ok":true,"value":false})"},
        {"cancel_speech", "{}", "main", R"({"ok":true,"value":false})"},
        {"get_app_bundle_path", "{}", "permissions", R"({"ok":false,"value":"仅支持 macOS"})"},
        {"set_main_pinned", R"({"pinned":true})", "main", R"({"ok":true,"value":null})"},
        {"get_main_pinned", "{}", "main", R"({"ok":true,"value":true})"},
        {"resize_adaptive_window", R"({"contentHeight":300})", "logs",
         R"({"ok":true,"value":{"height":300.0,"max_height":992.0,"capped":false}})"},
        {"get_app_preferences", "{}", "settings",
         R"({"ok":true,"value":{"theme":"dark","primary_target":"zh-CN","secondary_target":"en","locale":"zh-CN",)"
         R"("hotkey_double_copy":true,"hotkey_alt_space":true}})"},
        {"save_app_preferences",
         R"({"preferences":{"hotkey_alt_space":false,"locale":"en","theme":"light","primary_target":"en",)"
         R"("secondary_target":"zh-CN","hotkey_double_copy":true}})",
         "settings", R"({"ok":true,"value":null})"},
        {"list_provider_profiles", "{}", "settings", R"({"ok":true,"value":[)" + mine + "]}"},
        {"get_active_provider_status", "{}", "main",
         R"({"ok":true,"value":{"configured":false,"profile":)" + mine + "}}"},
        {"test_provider_profile", R"({"request":{"id":" mine ","model":null}})", "settings",
         R"({"ok":true,"value":{"success":false,"status_code":0,"response_time_ms":0,"raw_response":null,)"
         R"("request_payload":null,"error":"API Key 未设置","provider":"mine","model":"m-1"}})"},
        {"list_provider_models", R"({"request":{"id":"mine"}})", "settings",
         R"({"ok":false,"value":{"code":"INVALID_PROVIDER_CONFIG","message":"获取远程模型列表前请先保存服务商 API Key",)"
         R"("message_key":"errors.invalidProviderConfig","retryable":false}})"},
        {"update_provider_profile",
         R"({"update":{"id":" mine ","active":true,"model":"m-1","base_url":"https://llm.example/v1",)"
         R"("secret_change":{"action":"unchanged"}}})",
         "settings",
         R"({"ok":false,"value":{"code":"INVALID_PROVIDER_CONFIG","message":"启用远程服务商前必须配置 API Key",)"
         R"("message_key":"errors.invalidProviderConfig","retryable":false}})"},
        {"update_provider_profile",
         R"({"update":{"id":" mine ","active":false,"model":"m-1","base_url":"https://llm.example/v1",)"
         R"("secret_change":{"action":"unchanged"}}})",
         "settings", R"({"ok":true,"value":null})"},
        {"delete_provider_profile", R"({"id":"zhipu"})", "settings",
         R"({"ok":false,"value":{"code":"INVALID_PROVIDER_CONFIG","message":"预置服务商不能删除",)"
         R"("message_key":"errors.invalidProviderConfig","retryable":false}})"},
        {"list_speech_provider_profiles", "{}", "settings", R"({"ok":true,"value":[)" + box + "]}"},
        {"list_speech_provider_models", R"({"request":{"id":"box"}})", "settings",
         R"({"ok":true,"value":{"provider":"box","models":["a-voice","b-voice"]}})"},
        {"update_speech_provider_profile",
         R"({"update":{"id":"box ","active":true,"model":"tts-1","base_url":")" + speech_url +
             R"(","voice":"alloy","audio_format":"mp3","secret_change":{"action":"unchanged"}}})",
         "settings", R"({"ok":true,"value":null})"},
        {"get_history_page", R"({"limit":10,"offset":0})", "history",
         R"({"ok":true,"value":[{"id":1,"source_text":"abc","translated_text":"你好","source_lang":"en",)"
         R"("target_lang":"zh-CN","provider":"mine","model":null,"created_at":"2026-12-14T03:25:12Z"}]})"},
        {"get_history_stats", "{}", "history", R"({"ok":true,"value":{"count":1,"size":5}})"},
        {"delete_history_entry", R"({"id":1})", "history", R"({"ok":true,"value":true})"},
        {"delete_history_entry", R"({"id":1})", "history", R"({"ok":true,"value":false})"},
        {"clear_history", "{}", "history", R"({"ok":true,"value":0})"},
        {"delete_history_entry", R"({"id":"1"})", "history",
         R"({"ok":false,"value":"invalid args `id` for command `delete_history_entry`: invalid type: string \"1\", )"
         R"(expected i64"})"},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining cases run after a mismatch. As later cases build on earlier
        // ones, look at the first failure first.
        EXPECT_EQ(answer_text(c.command, c.args, c.window), c.expected) << c.command << " " << c.args;
    }

    // The speech answer carries the new request's id.
    const std::string speech = answer_text("start_speech", R"({"text":"你好"})", "main");
    const auto id_at = speech.find(R"("request_id":")");
    ASSERT_NE(id_at, std::string::npos) << speech;
    // The search text `"request_id":"` is 14 characters long and the id after it 36. An id of
    // another length would put the cut in the wrong place and fail the comparison below.
    const std::string id = speech.substr(id_at + 14, 36);
    // The id found is put back into the expected text, so its value is free while everything
    // around it is fixed.
    EXPECT_EQ(speech, R"({"ok":true,"value":{"request_id":")" + id +
                          R"(","provider":"box","model":"tts-1","audio_format":"mp3","audio_base64":"UklGRg=="}})");

    // Empties the log so that the answer below holds one entry; lines logged by the calls above
    // would otherwise be in it.
    ASSERT_EQ(answer_text("clear_logs", "{}", "logs"), R"({"ok":true,"value":null})");
    log("INFO", "一行日志");
    const std::string logs = answer_text("get_logs", "{}", "logs");
    const auto stamp_at = logs.find(R"("timestamp":")");
    ASSERT_NE(stamp_at, std::string::npos) << logs;
    // The search starts 13 characters on, past `"timestamp":"`, so it finds the closing quote
    // whatever the length of the time. The time itself is not checked, only that the rest of the
    // answer fits around it.
    const auto stamp_end = logs.find('"', stamp_at + 13);
    const std::string stamp = logs.substr(stamp_at + 13, stamp_end - stamp_at - 13);
    EXPECT_EQ(logs, R"({"ok":true,"value":[{"timestamp":")" + stamp + R"(","level":"INFO","message":"一行日志"}]})");

    // Three writes send an event: the saved preferences, the second update of `mine` and the
    // update of `box`. The refused first update must add nothing, nor may the deletes or the
    // speech call. The preferences were passed in with their members in another order, yet the
    // event has them in the order get_app_preferences gives, and the ids lose the spaces they were
    // sent with.
    EXPECT_EQ(emitted(), (std::vector<std::string>{
                             R"(settings-changed {"theme":"light","primary_target":"en","secondary_target":"zh-CN",)"
                             R"("locale":"en","hotkey_double_copy":true,"hotkey_alt_space":false})",
                             R"(provider-config-changed "mine")",
                             R"(speech-provider-config-changed "box")",
                         }));
}

// Sends one event of each kind straight through emit_translation_event, with no command or
// provider involved, and checks both the recorded text and the stored payload.
TEST_F(PageBytesTest, EveryTranslationEventKindAsBroadcast) {
    using namespace translation;
    // The fields are code, message key, message and the retry flag, and a failed event keeps that
    // order. A command's rejection has the message before its key, so the two expected texts
    // differ on purpose.
    const CommandError timeout{"TRANSLATION_TIMEOUT", "errors.translationFailed", "翻译请求超时，请重试", true};
    // A cancelled event is built from the id alone, yet its payload has a sequence of
    // 18446744073709551615, the largest unsigned 64-bit value. Written as a signed number it would
    // read -1, so the type must stay unsigned up to the JSON text.
    const std::vector<std::pair<TranslationEvent, std::string>> cases = {
        {TranslationStarted{request_id, 0, "zhipu", "GLM-4-Flash", "zh-CN", "en"},
         R"({"type":"started","data":{"request_id":"3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13","sequence":0,)"
         R"("provider":"zhipu","model":"GLM-4-Flash","detected_source_lang":"zh-CN","target_lang":"en"}})"},
        {TranslationChunk{request_id, 1, "Hello"},
         R"({"type":"chunk","data":{"request_id":"3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13","sequence":1,)"
         R"("content":"Hello"}})"},
        {TranslationCompleted{request_id, 2, "Hello"},
         R"({"type":"completed","data":{"request_id":"3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13","sequence":2,)"
         R"("full_translation":"Hello"}})"},
        {TranslationFailed{request_id, 1, timeout},
         R"({"type":"failed","data":{"request_id":"3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13","sequence":1,)"
         R"("error":{"code":"TRANSLATION_TIMEOUT","message_key":"errors.translationFailed",)"
         R"("message":"翻译请求超时，请重试","retryable":true}}})"},
        {TranslationCancelled{request_id},
         R"({"type":"cancelled","data":{"request_id":"3f2b8c1e-5d47-4a9b-9e21-7c0d4b6a8f13",)"
         R"("sequence":18446744073709551615}})"},
    };
    std::vector<std::string> expected;
    for (const auto& [event, text] : cases) {
        ASSERT_TRUE(emit_translation_event(shell, event).has_value());
        // All five kinds go out under the same event name; a page tells them apart by the "type"
        // member.
        expected.push_back("translation://event " + text);
    }
    EXPECT_EQ(emitted(), expected);
    // The broadcast value itself, not only its recorded text, keeps the order.
    const auto sent = shell->broadcasts();
    // Stops the test on a wrong count, since the loop uses the same index for both lists.
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // With sorted keys "data" would come before "type", and the comparison would fail.
        EXPECT_EQ(platform::payload_text(sent[i].payload), cases[i].second);
    }
}

}  // namespace
}  // namespace zarvi::testing
