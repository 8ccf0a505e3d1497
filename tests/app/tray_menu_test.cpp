/*
 * Checks what the tray menu holds, what choosing an item does to the windows, and what a second
 * launch does, all on a fake shell. The shell records window operations and exit codes, and the
 * tests read those records. build_tray_menu() hands back a menu for the caller to use, while
 * refresh_tray_menu() changes the one on the live icon, so its test first manages the application
 * state and stores an icon in it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/tray_menu.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app_state.hpp"

namespace zarvi {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

std::vector<std::string> ids(const platform::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items) out.push_back(item.id);
    return out;
}

// "id: label" for each item, so that a failure prints the menu as text.
std::vector<std::string> entries(const platform::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items) out.push_back(item.id + ": " + item.label);
    return out;
}

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell->add_standard_windows();
        shell->set_monitors({platform::fake::FakeShell::monitor(0, 0, 1920, 1080)});
        for (const char* label : {"main", "logs", "about", "history", "settings"}) {
            // Every window starts at 5,5 with the same size and monitor, so one expected position
            // fits all the cases that place a window.
            shell->fake_window(label)->set_geometry(
                platform::fake::FakeWindowGeometry{}.at(5, 5).sized(720, 400).on(shell->monitors()[0]));
        }
    }
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
};

TEST_F(TrayMenuTest, LogsItemOnlyInDeveloperMode) {
    auto plain = build_tray_menu(shell, false);
    ASSERT_TRUE(plain);
    EXPECT_THAT(entries(*plain), ElementsAre("show: 打开翻译窗口 (Alt+Space)", "settings: 打开设置", "history: 历史",
                                             "about: 关于", "quit: 退出"));
    auto dev = build_tray_menu(shell, true);
    ASSERT_TRUE(dev);
    EXPECT_THAT(entries(*dev), ElementsAre("show: 打开翻译窗口 (Alt+Space)", "settings: 打开设置", "history: 历史",
                                           "about: 关于", "logs: 日志", "quit: 退出"));
}

TEST_F(TrayMenuTest, ItemsOpenTheirWindowsPlacingOnlySome) {
    struct Case {
        const char* id;
        const char* window;
        bool placed;
    };
    for (const auto& c : {Case{"show", "main", true}, Case{"logs", "logs", true}, Case{"about", "about", true},
                          Case{"history", "history", false}, Case{"settings", "settings", false}}) {
        shell->clear_operations();
        handle_tray_menu_event(shell, c.id);
        const std::string label = c.window;
        // (1920 - 720) / 2 = 600 across, and 5 % of 1080 = 54 down.
        const std::string placing = label + ".set_outer_position 600,54";
        if (c.placed) {
            EXPECT_THAT(shell->operations(), Contains(placing)) << c.id;
        } else {
            // These windows must open where they already are, so a move to the placed position
            // counts as a failure.
            EXPECT_THAT(shell->operations(), Not(Contains(placing))) << c.id;
        }
        EXPECT_TRUE(shell->fake_window(label)->is_visible()) << c.id;
        EXPECT_THAT(shell->operations(), Contains(label + ".set_focus"));
    }
}

TEST_F(TrayMenuTest, QuitExitsWithZeroAndUnknownIdsDoNothing) {
    handle_tray_menu_event(shell, "nonsense");
    EXPECT_TRUE(shell->exit_codes().empty());
    handle_tray_menu_event(shell, "quit");
    EXPECT_THAT(shell->exit_codes(), ElementsAre(0));
}

TEST_F(TrayMenuTest, RefreshPutsTheLogsItemOnTheLiveIcon) {
    testing::TestAppState app;
    app.manage_in(*shell);
    // Built without the logs item, so only the refresh can have put it there.
    auto menu = build_tray_menu(shell, false);
    auto icon = shell->create_tray_icon({{}, *menu, {}, {}});
    ASSERT_TRUE(icon);
    {
        // The mutex guards the icon; the block releases it before refresh_tray_menu() works with
        // the same icon.
        std::lock_guard lock(app.shell_state->tray->mutex);
        app.shell_state->tray->icon = std::move(*icon);
    }
    app.shell_state->window.dev_mode_enabled.set(true);
    refresh_tray_menu(shell);
    ASSERT_TRUE(shell->tray_menu());
    EXPECT_THAT(ids(*shell->tray_menu()), Contains("logs"));
}

TEST_F(TrayMenuTest, SecondInstanceShowsAndFocusesMainWhereItIs) {
    // The expected list is exact, so a set_outer_position would fail the test; the arguments and
    // the folder leave no trace in it.
    on_second_instance(shell, {"--x"}, "/tmp");
    EXPECT_TRUE(shell->fake_window("main")->is_visible());
    EXPECT_THAT(shell->operations(), ElementsAre("main.show", "main.set_focus"));
}

}  // namespace
}  // namespace zarvi
