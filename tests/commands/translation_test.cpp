/*
 * Runs the translation commands through the fake shell against a local streaming server and a test
 * database. The main case stores a provider that points at the server, starts a translation,
 * cancels it while the reply is still arriving and waits for the session's closing log line. The
 * other case sends arguments of the wrong type and checks that they are refused without a
 * translation event.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/logger/logger.hpp"
#include "commands/dispatcher.hpp"
#include "commands/translation.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "support/command_calls.hpp"
#include "support/fake_shell.hpp"
#include "support/slow_sse_server.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::commands {
namespace {

using ::testing::HasSubstr;
using zarvi::testing::SlowSseServer;
using json = nlohmann::json;
using namespace std::chrono_literals;

class TranslationCommandsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { command_registry().register_commands(translation_commands()); }
    void SetUp() override {
        zarvi::testing::route_commands(*shell);
        app.manage_in(*shell);
    }

    platform::CommandReply call(const std::string& name, const std::string& args) {
        return zarvi::testing::call_command(*shell, name, args);
    }
    // Counts the events of the translation channel alone, so other broadcasts do not disturb the
    // check.
    std::size_t translation_broadcasts() const {
        std::size_t n = 0;
        for (const auto& b : shell->broadcasts()) n += b.event == "translation://event";
        return n;
    }
    // The end of a session is seen through the log, which is polled every 5 ms for up to 10
    // seconds; false means the line never came. The space after the id keeps an id from matching a
    // longer one that begins with it.
    static bool wait_for_end_line(const std::string& id) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& entry : copy_log_buffer(logger())) {
                if (entry.message.starts_with("翻译会话结束 request_id=" + id + " ")) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Members are destroyed in reverse order, so the shell and the app state are gone before the
    // server is.
    SlowSseServer server;
    testing::TestAppState app;
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
};

TEST_F(TranslationCommandsTest, StartAnswersTheRequestAndCancelReadsANullOrMissingIdAsAny) {
    auto transaction = app.services->db.begin();
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(upsert_provider_config(*transaction, "loopback", true, "loop-model", server.url()));
    // The provider has to be committed before the command runs, as the start looks it up in the
    // database.
    ASSERT_TRUE(transaction->commit());
    // Fifty pieces at 100 ms each stretch the reply to about five seconds, so the session is still
    // running when the cancel comes.
    server.set_reply(SlowSseServer::streaming(std::vector<std::string>(50, "x"), 100ms));

    json args = {{"request",
                  {{"text", "  Hello \n"},
                   {"language", {{"mode", "specified"}, {"source_lang", "en"}, {"target_lang", "zh-CN"}}}}}};
    auto reply = call("start_translation", args.dump());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    const std::string id = reply.value["request_id"];
    // Comparing dumps of an ordered object checks the order of the fields as well as their values.
    // With a specified language the detected source is simply the given "en".
    EXPECT_EQ(reply.value.dump(), (nlohmann::ordered_json{{"request_id", id},
                                                          {"detected_source_lang", "en"},
                                                          {"target_lang", "zh-CN"},
                                                          {"provider", "loopback"},
                                                          {"model", "loop-model"}})
                                      .dump());

    // A null id cancels whatever is running. The call after it leaves the id out, which reads the
    // same way, and answers false because the session has already been cancelled.
    auto cancelled = call("cancel_translation", R"({"requestId":null})");
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, true);
    EXPECT_EQ(call("cancel_translation", "{}").value, false) << "nothing left to cancel";
    EXPECT_TRUE(wait_for_end_line(id));
}

TEST_F(TranslationCommandsTest, MalformedRequestIsRefusedWithTheArgumentText) {
    auto reply = call("start_translation", R"({"request":{"text":42,"language":{"mode":"auto"}}})");
    EXPECT_FALSE(reply.ok);
    EXPECT_THAT(reply.value.get<std::string>(), HasSubstr("request"));
    EXPECT_EQ(translation_broadcasts(), 0u);
    // Null or a missing id is accepted, but a number is an error and not read as any session.
    EXPECT_FALSE(call("cancel_translation", R"({"requestId":42})").ok);
}

}  // namespace
}  // namespace zarvi::commands
