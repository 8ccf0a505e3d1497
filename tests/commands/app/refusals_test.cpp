/*
 * Separates calls that are refused up front from calls that are carried out. One table of
 * well-formed calls serves two tests: on a shell whose start-up failed each must be refused for
 * want of state, and on the fixture's shell each must succeed, so the arguments cannot be the
 * cause of the first refusal. Malformed arguments must give a plain text naming both argument and
 * command, and must leave neither a profile nor a broadcast behind.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_commands_fixture.hpp"

namespace zarvi::commands::testing {
namespace {

// What each application command is called with when everything is in order.
struct Call {
    const char* command;
    // The argument object as JSON text, so that a test can also hold things a parsed object would
    // lose, such as duplicate keys.
    const char* args;
};
// EveryWellFormedCallIsAnswered runs these from top to bottom on one fixture, so order matters:
// `mine` is saved by the update and create calls before the delete call names it.
const std::vector<Call> well_formed_calls{
    {"get_app_info", "{}"},
    {"get_app_preferences", "{}"},
    {"save_app_preferences",
     R"({"preferences":{"theme":"dark","primary_target":"zh-CN","secondary_target":"en","locale":"zh-CN",)"
     R"("hotkey_double_copy":true,"hotkey_alt_space":true}})"},
    {"list_provider_profiles", "{}"},
    {"list_speech_provider_profiles", "{}"},
    {"get_active_provider_status", "{}"},
    {"update_provider_profile",
     R"({"update":{"id":"mine","active":false,"model":"m","secret_change":{"action":"unchanged"}}})"},
    {"create_provider_profile",
     R"({"update":{"id":"mine","active":false,"model":"m","secret_change":{"action":"unchanged"}}})"},
    {"update_speech_provider_profile",
     R"({"update":{"id":"mine","active":false,"model":"m","voice":"v","audio_format":"wav",)"
     R"("secret_change":{"action":"unchanged"}}})"},
    {"delete_provider_profile", R"({"id":"mine"})"},
    {"get_history_page", R"({"limit":10,"offset":0})"},
    {"get_history_stats", "{}"},
    {"delete_history_entry", R"({"id":1})"},
    {"clear_history", "{}"},
};

using RefusalsTest = AppCommandsTest;

TEST_F(RefusalsTest, AfterAFailedStartUpEveryCommandAnswersTheMissingStateText) {
    auto failed_start_shell = std::make_shared<FakeShell>();
    auto& failed_start = *failed_start_shell;
    prepare(failed_start);
    for (const auto& c : well_formed_calls) {
        SCOPED_TRACE(c.command);
        // The arguments are in order here, so a refusal can only come from the state that start-up
        // did not provide.
        auto reply = call_on(failed_start, c.command, c.args);
        expect_plain_refusal(reply, "state");
        expect_plain_refusal(reply, c.command);
    }
    // A refused command must not announce a change to the windows.
    EXPECT_TRUE(failed_start.broadcasts().empty());
}

TEST_F(RefusalsTest, MissingMistypedAndDuplicatedArgumentsAreRefusedWithPlainText) {
    struct Case {
        const char* command;
        const char* args;
        // The top-level argument the refusal must name. A fault inside a record is reported under
        // the record's key: `"active":"false"` is refused as `update`, not as `active`.
        const char* key;
    };
    for (const Case& c : std::vector<Case>{
             {"update_provider_profile", "{}", "update"},
             {"update_provider_profile", R"({"update":null})", "update"},
             {"update_provider_profile", R"({"update":{"id":"mine","active":false,"model":"m"}})", "update"},
             {"update_provider_profile",
              R"({"update":{"id":"mine","active":"false","model":"m","secret_change":{"action":"unchanged"}}})",
              "update"},
             {"update_provider_profile",
              R"({"update":{"id":"mine","id":"other","active":false,"model":"m","secret_change":{"action":"clear"}}})",
              "update"},
             {"create_provider_profile", R"({"update":{"id":5,"active":false,"model":"m",)"
                                         R"("secret_change":{"action":"unchanged"}}})",
              "update"},
             {"update_speech_provider_profile",
              R"({"update":{"id":"mine","active":false,"model":"m","audio_format":"wav",)"
              R"("secret_change":{"action":"unchanged"}}})",
              "update"},
             {"update_speech_provider_profile",
              R"({"update":{"id":"mine","active":false,"model":"m","voice":"v","audio_format":"wav",)"
              R"("secret_change":{"action":"forget"}}})",
              "update"},
             {"delete_provider_profile", "{}", "id"},
             {"delete_provider_profile", R"({"id":7})", "id"},
             {"delete_provider_profile", R"({"id":null})", "id"},
             {"delete_provider_profile", R"({"id":"a","id":"b"})", "id"},
             {"delete_history_entry", R"({"id":1.5})", "id"},
         }) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto reply = call(c.command, c.args);
        expect_plain_refusal(reply, c.key);
        // The same reply is checked twice, as the text has to contain the argument's name and the
        // command's name.
        expect_plain_refusal(reply, c.command);
    }
    // Nothing ran: no profile, no event.
    auto list = call("list_provider_profiles");
    // `mine` is the id in most of the refused updates, so its absence shows that none of them was
    // saved in part.
    ASSERT_TRUE(list.ok);
    for (const auto& profile : list.value) EXPECT_NE(profile["id"], "mine");
    EXPECT_TRUE(shell->broadcasts().empty());
}

TEST_F(RefusalsTest, ExtraKeysAreIgnored) {
    // Unknown keys sit at three depths: `other` beside the argument, `colour` in the record and
    // `note` inside `secret_change`. The null `base_url` is a known key and is accepted too.
    auto saved = call("update_provider_profile",
                      R"({"update":{"id":"mine","active":false,"model":"m","base_url":null,"colour":"red",)"
                      R"("secret_change":{"action":"unchanged","note":"x"}},"other":1})");
    EXPECT_TRUE(saved.ok) << saved.value.dump();
    // A command that takes no arguments accepts an object with keys in it as well.
    EXPECT_TRUE(call("get_history_stats", R"({"unused":true})").ok);
}

TEST_F(RefusalsTest, EveryWellFormedCallIsAnswered) {
    for (const auto& c : well_formed_calls) {
        auto reply = call(c.command, c.args);
        // EXPECT lets the loop go on after a failure, so one run names each call that was not
        // answered.
        EXPECT_TRUE(reply.ok) << c.command << ": " << reply.value.dump();
    }
}

}  // namespace
}  // namespace zarvi::commands::testing
