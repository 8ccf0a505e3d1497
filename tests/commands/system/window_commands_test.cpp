/*
 * Calls the window commands by name with JSON arguments, as a page would, and checks the replies
 * together with their effect on a fake shell, the shared app state and the settings database.
 * Commands are registered once for the suite, while each test gets its own shell and app state. A
 * test that needs the state must first attach it with manage_in; leaving that out reproduces a
 * failed start-up. The label passed to call() says which window the command comes from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/tray_menu.hpp"
#include "commands/dispatcher.hpp"
#include "commands/system/window_commands.hpp"
#include "storage/repositories/settings.hpp"
#include "support/command_calls.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::commands {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class WindowCommandsTest : public ::testing::Test {
protected:
    // The registry outlives the single test, so the commands are added once for the suite and not
    // in SetUp.
    static void SetUpTestSuite() {
        register_core_commands(command_registry());
        command_registry().register_commands(window_commands());
    }
    void SetUp() override { zarvi::testing::route_commands(*shell); }
    platform::CommandReply call(const std::string& name, const std::string& args = "{}",
                                std::string_view label = "main") {
        return zarvi::testing::call_command(*shell, name, args, label);
    }
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
    testing::TestAppState app;
};

TEST_F(WindowCommandsTest, PinRoundTripsAndNeedsABoolean) {
    app.manage_in(*shell);
    EXPECT_EQ(call("set_main_pinned", R"({"pinned":true})").value, nullptr);
    EXPECT_EQ(call("get_main_pinned").value, true);
    // A string "true" is not converted to a boolean; the refusal names the argument.
    auto refused = call("set_main_pinned", R"({"pinned":"true"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.value.get<std::string>(), HasSubstr("pinned"));
    EXPECT_FALSE(call("set_main_pinned").ok) << "missing argument";
}

TEST_F(WindowCommandsTest, HotkeyStatusSaysWhetherAnotherProgramHoldsAltSpace) {
    app.manage_in(*shell);
    EXPECT_EQ(call("get_hotkey_status").value.dump(), R"({"alt_space_held_elsewhere":false})");
    // The second reply must follow the shared flag as it is now, not as it was when the state was
    // attached.
    app.shell_state->window.alt_space_held_elsewhere.set(true);
    EXPECT_EQ(call("get_hotkey_status").value.dump(), R"({"alt_space_held_elsewhere":true})");
}

TEST_F(WindowCommandsTest, StateCommandsAfterAFailedStartUpAnswerTheMissingStateText) {
    for (const char* name : {"set_main_pinned", "get_main_pinned", "get_hotkey_status", "enable_dev_mode"}) {
        // No manage_in here. The argument is valid for set_main_pinned, so the missing state is
        // what makes it fail.
        auto reply = call(name, R"({"pinned":true})");
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_THAT(reply.value.get<std::string>(), HasSubstr("state")) << name;
    }
}

TEST_F(WindowCommandsTest, ShowAndHideWindows) {
    EXPECT_TRUE(call("show_settings_window").ok);
    EXPECT_TRUE(shell->fake_window("settings")->is_visible());
    // hide_window takes no window name: it hides the window that called it, here settings.
    EXPECT_TRUE(call("hide_window", "{}", "settings").ok);
    EXPECT_FALSE(shell->fake_window("settings")->is_visible());

    shell->fake_window("permissions")->set_minimized(true);
    EXPECT_TRUE(call("show_permissions_window").ok);
    EXPECT_FALSE(shell->fake_window("permissions")->is_minimized());

    shell->fail("settings.show", "cannot show");
    auto failed = call("show_settings_window");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "cannot show");
}

TEST_F(WindowCommandsTest, MissingPermissionsWindowFailsWithItsText) {
    // A shell with nothing but a main window, its dispatch hook set by hand, shows how the two
    // missing windows differ: permissions is an error, settings is not.
    auto bare = std::make_shared<platform::fake::FakeShell>();
    bare->add_window("main");
    platform::ShellHooks hooks;
    hooks.dispatch = dispatch_command;
    bare->set_hooks(std::move(hooks));
    auto reply = bare->invoke("show_permissions_window");
    ASSERT_TRUE(reply.reply);
    EXPECT_EQ(reply.reply->value, "权限助手窗口未创建");
    auto settings = bare->invoke("show_settings_window");
    ASSERT_TRUE(settings.reply);
    EXPECT_TRUE(settings.reply->ok) << "a missing settings window is no failure";
}

TEST_F(WindowCommandsTest, DevModeIsStoredRefreshedAndAnnouncedOnce) {
    app.manage_in(*shell);
    auto menu = build_tray_menu(shell, false);
    auto icon = shell->create_tray_icon({{}, *menu, {}, {}});
    ASSERT_TRUE(icon);
    // The icon is created and stored by hand, so that the command has a tray whose menu it can
    // replace; the six items at the end are read from that menu.
    app.shell_state->tray->icon = std::move(*icon);
    EXPECT_TRUE(call("enable_dev_mode").ok);
    EXPECT_TRUE(call("enable_dev_mode").ok);
    auto stored = get_setting(app.database.pool(), "dev_mode");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value_or(""), "true");
    int announced = 0;
    // Each match adds 1. Two successful calls must still give one broadcast, so the second one
    // announces nothing.
    for (const auto& b : shell->broadcasts()) announced += b.event == "dev-mode-changed" && b.payload == true;
    EXPECT_EQ(announced, 1);
    ASSERT_TRUE(shell->tray_menu());
    EXPECT_EQ(shell->tray_menu()->items.size(), 6u);
}

TEST_F(WindowCommandsTest, AFailedDevModeWriteFailsAndIsTriedAgainNextTime) {
    app.manage_in(*shell);
    // The trigger aborts inserts of the dev_mode key alone, and its message has to reach the
    // caller.
    ASSERT_TRUE(app.database.pool().execute(
        "CREATE TRIGGER no_dev BEFORE INSERT ON settings WHEN NEW.key = 'dev_mode' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    auto first = call("enable_dev_mode");
    EXPECT_FALSE(first.ok);
    EXPECT_THAT(first.value.get<std::string>(), HasSubstr("disk says no"));
    // The flag in memory must stay false when the write fails. If it were set first, the next call
    // would take dev mode as already on and answer success with nothing stored.
    EXPECT_FALSE(app.shell_state->window.dev_mode_enabled.get());
    EXPECT_FALSE(call("enable_dev_mode").ok) << "the second call writes again instead of answering success";

    ASSERT_TRUE(app.database.pool().execute("DROP TRIGGER no_dev"));
    EXPECT_TRUE(call("enable_dev_mode").ok);
    EXPECT_TRUE(app.shell_state->window.dev_mode_enabled.get());
}

}  // namespace
}  // namespace zarvi::commands
