/*
 * Exercises the application info command and the reading and saving of preferences. A save passes
 * through stages: the argument is checked, the rows are written together, the gesture flags in
 * memory are set, and the whole record is broadcast. The tests stop it at different stages and
 * check what remains: a refused argument or a failed write changes nothing, while a failed
 * broadcast leaves rows and flags saved.
 */
#include <gtest/gtest.h>

#include "app_commands_fixture.hpp"
#include "commands/app.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::commands::testing {
namespace {

using nlohmann::ordered_json;

// Members stand in another order than the reply uses, and the values are odd on purpose: an empty
// theme, a trailing space in the target, an unfamiliar locale and an extra member. A save that
// cleaned, rejected or reordered them would show.
constexpr const char* custom_preferences =
    R"({"preferences":{"hotkey_alt_space":true,"locale":"xx-YY","theme":"","primary_target":"ja ",)"
    R"("secondary_target":"fr","hotkey_double_copy":false,"extra":1}})";

using AppInfoTest = AppCommandsTest;
using PreferencesTest = AppCommandsTest;

TEST_F(AppInfoTest, AnswersTheVersionAndTheDeveloperFlagInFieldOrder) {
    auto info = call("get_app_info");
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.value.dump(), R"({"version":"1.4.1","dev_mode":false})");
    // The flag is changed while the application runs, so the second answer shows that the command
    // reads it on each call.
    app.shell_state->window.dev_mode_enabled.set(true);
    EXPECT_EQ(call("get_app_info").value.dump(), R"({"version":"1.4.1","dev_mode":true})");
}

TEST_F(PreferencesTest, DefaultsWhenNoRowIsStored) {
    // With no rows left, the values must come from the defaults of the read itself.
    sql("DELETE FROM settings");
    auto read = call("get_app_preferences");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.dump(),
              R"({"theme":"dark","primary_target":"zh-CN","secondary_target":"en","locale":"zh-CN",)"
              R"("hotkey_double_copy":true,"hotkey_alt_space":true})");
}

TEST_F(PreferencesTest, RoundTripStoresTextsAsGivenAppliesTheGesturesAndBroadcastsTheRecord) {
    auto saved = call("save_app_preferences", custom_preferences);
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_EQ(saved.value, nullptr);

    // The flags live in the service apart from the stored rows, so reading the preferences back
    // would not prove that they were switched.
    EXPECT_FALSE(app.services->settings_service->double_copy_enabled.get());
    EXPECT_TRUE(app.services->settings_service->alt_space_enabled.get());

    // ordered_json keeps the order of the text, so comparing dumps checks the order of the members
    // as well as their values. The extra member of the request is absent here.
    const ordered_json expected = ordered_json::parse(
        R"({"theme":"","primary_target":"ja ","secondary_target":"fr","locale":"xx-YY",)"
        R"("hotkey_double_copy":false,"hotkey_alt_space":true})");
    auto read = call("get_app_preferences");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.dump(), expected.dump());

    auto events = events_named("settings-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), expected.dump()) << "the record in its field order";

    // Switching back restores the gesture without a restart.
    ASSERT_TRUE(call("save_app_preferences",
                     R"({"preferences":{"theme":"light","primary_target":"en","secondary_target":"zh-CN",)"
                     R"("locale":"en","hotkey_double_copy":true,"hotkey_alt_space":false}})")
                    .ok);
    EXPECT_TRUE(app.services->settings_service->double_copy_enabled.get());
    EXPECT_FALSE(app.services->settings_service->alt_space_enabled.get());
    EXPECT_EQ(events_named("settings-changed").size(), 2u);
}

TEST_F(PreferencesTest, StoredSwitchTextsReadStrictly) {
    struct Case {
        const char* stored;
        bool expected;
    };
    // Just the exact text false switches the gesture off. Other capitals, 0, an empty text and a
    // trailing space all read as true, which is also the default.
    for (const Case& c : {Case{"false", false}, Case{"true", true}, Case{"FALSE", true}, Case{"0", true},
                          Case{"", true}, Case{"false ", true}}) {
        // Replaces the row left by the preceding case, so each pass reads its own text.
        ASSERT_TRUE(app.database.pool().execute(
            "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('hotkey_alt_space', ?, "
            "CURRENT_TIMESTAMP)",
            {std::string(c.stored)}));
        auto read = call("get_app_preferences");
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.value["hotkey_alt_space"], c.expected) << '"' << c.stored << '"';
    }
}

TEST_F(PreferencesTest, InvalidRecordsAreRefusedBeforeAnythingChanges) {
    // Covers a missing, null or non-object record, a missing member, a string or number in place
    // of a boolean, and a repeated member. The booleans are not coerced: 0 and "true" are both
    // refused.
    for (const char* args : {
             R"({})",
             R"({"preferences":null})",
             R"({"preferences":"dark"})",
             R"({"preferences":{"theme":"x","primary_target":"en","secondary_target":"fr",)"
             R"("hotkey_double_copy":false,"hotkey_alt_space":false}})",  // no locale
             R"({"preferences":{"theme":"x","primary_target":"en","secondary_target":"fr","locale":"en",)"
             R"("hotkey_double_copy":false,"hotkey_alt_space":"true"}})",
             R"({"preferences":{"theme":"x","primary_target":"en","secondary_target":"fr","locale":"en",)"
             R"("hotkey_double_copy":0,"hotkey_alt_space":false}})",
             R"({"preferences":{"theme":"x","theme":"y","primary_target":"en","secondary_target":"fr",)"
             R"("locale":"en","hotkey_double_copy":false,"hotkey_alt_space":false}})",
         }) {
        // The refusal names the argument as a whole, even when the fault lies in one of its
        // members.
        expect_plain_refusal(call("save_app_preferences", args), "preferences");
    }
    auto read = call("get_app_preferences");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value["theme"], "dark");
    // Most of the refused records asked for false in both gestures, so true here shows that none
    // of them reached the flags.
    EXPECT_TRUE(app.services->settings_service->double_copy_enabled.get());
    EXPECT_TRUE(app.services->settings_service->alt_space_enabled.get());
    EXPECT_TRUE(events_named("settings-changed").empty());
}

TEST_F(PreferencesTest, AFailedWriteKeepsEveryRowTheFlagsAndSendsNoEvent) {
    // One trigger for inserts and one for updates, so the locale write is refused whether or not
    // its row already exists.
    sql("CREATE TRIGGER refuse_locale BEFORE INSERT ON settings WHEN NEW.key = 'locale' "
        "BEGIN SELECT RAISE(ABORT, 'locale refused'); END");
    sql("CREATE TRIGGER refuse_locale_update BEFORE UPDATE ON settings WHEN NEW.key = 'locale' "
        "BEGIN SELECT RAISE(ABORT, 'locale refused'); END");
    auto saved = call("save_app_preferences", custom_preferences);
    expect_error(saved, "DB_OPERATION_FAILED", "errors.database", std::nullopt, true);
    EXPECT_NE(saved.value["message"].get<std::string>().find("locale refused"), std::string::npos);

    auto read = call("get_app_preferences");
    ASSERT_TRUE(read.ok);
    // The request held an empty theme and "ja " as the target, so a partial save would be visible
    // in these two values.
    EXPECT_EQ(read.value["theme"], "dark") << "the first three writes were rolled back";
    EXPECT_EQ(read.value["primary_target"], "zh-CN");
    // The request turns this gesture off; it stays on because the flags are set after the rows are
    // written.
    EXPECT_TRUE(app.services->settings_service->double_copy_enabled.get());
    EXPECT_TRUE(events_named("settings-changed").empty());
}

TEST_F(PreferencesTest, AFailedReadAnswersTheDatabaseError) {
    sql("DROP TABLE settings");
    expect_error(call("get_app_preferences"), "DB_OPERATION_FAILED", "errors.database", std::nullopt, true);
}

TEST_F(PreferencesTest, AFailedBroadcastAnswersTheEventErrorAndKeepsTheSave) {
    // Makes the shell fail the named operation with this text, which the command passes on as the
    // error's message.
    shell->fail("emit settings-changed", "window bus closed");
    auto saved = call("save_app_preferences", custom_preferences);
    expect_error(saved, "EVENT_EMIT_FAILED", "errors.event", "window bus closed", true);
    // The error's members come in ascending order.
    EXPECT_EQ(saved.value.dump(),
              R"({"code":"EVENT_EMIT_FAILED","message":"window bus closed","message_key":"errors.event",)"
              R"("retryable":true})");

    // The caller receives an error although the save stands, so a failed reply does not mean that
    // the old preferences are still in force.
    EXPECT_FALSE(app.services->settings_service->double_copy_enabled.get()) << "applied before the broadcast";
    auto read = call("get_app_preferences");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value["locale"], "xx-YY");
}

}  // namespace
}  // namespace zarvi::commands::testing
