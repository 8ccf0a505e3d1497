#include <chrono>

#include <gtest/gtest.h>

#include "app/window_events.hpp"
#include "base/runtime/task_pool.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app_state.hpp"

namespace zarvi {
namespace {

using namespace std::chrono_literals;
using platform::WindowEvent;
using platform::WindowEventKind;

class WindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell->add_standard_windows();
        shell->add_window("other");
        platform::ShellHooks hooks;
        hooks.on_window_event = handle_window_event;
        shell->set_hooks(std::move(hooks));
        (void)shell->fake_window("main")->show();
    }
    void lose_focus() {
        shell->set_focused(std::nullopt);
        shell->send_window_event("main", {WindowEventKind::focus_changed, false});
    }
    // Whether main is still shown once the task that the blur started has ended.
    bool main_visible_after_blur() {
        EXPECT_TRUE(runtime::wait_until_idle(10s)) << "the blur's task never ended";
        return shell->fake_window("main")->is_visible();
    }
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
    testing::TestAppState app;
};

TEST_F(WindowEventsTest, ClosingAnyOfTheSixHidesInstead) {
    for (const char* label : {"main", "settings", "history", "logs", "about", "permissions"}) {
        (void)shell->fake_window(label)->show();
        auto answered = shell->send_window_event(label, {WindowEventKind::close_requested});
        EXPECT_TRUE(answered.prevent_close) << label;
        EXPECT_FALSE(shell->fake_window(label)->is_visible()) << label;
    }
    EXPECT_FALSE(shell->send_window_event("other", {WindowEventKind::close_requested}).prevent_close);
}

TEST_F(WindowEventsTest, MainHidesShortlyAfterLosingFocus) {
    app.manage_in(*shell);
    lose_focus();
    EXPECT_FALSE(main_visible_after_blur());
}

TEST_F(WindowEventsTest, MainStaysWhenFocusComesBackInTime) {
    app.manage_in(*shell);
    lose_focus();
    shell->set_focused("main");
    EXPECT_TRUE(main_visible_after_blur());
}

// Escape hides the window, and Alt+Space brings it up again before the task of that focus
// loss has looked: the keyboard hook holds the typed keys until the focus arrives, so the
// window has no focus yet, and must not be hidden for the old loss.
TEST_F(WindowEventsTest, MainStaysWhenBroughtUpAgainBeforeTheBlurLooks) {
    app.manage_in(*shell);
    lose_focus();
    note_main_shown(*shell);
    EXPECT_TRUE(main_visible_after_blur());

    lose_focus();  // a later loss of its own
    EXPECT_FALSE(main_visible_after_blur());
}

TEST_F(WindowEventsTest, MainStaysWhenPinnedOrBusyOrWithoutState) {
    lose_focus();
    EXPECT_TRUE(main_visible_after_blur()) << "no application state after a failed start-up";

    app.manage_in(*shell);
    commands::store_main_pinned(app.shell_state->window.main_pinned, true);
    lose_focus();
    EXPECT_TRUE(main_visible_after_blur()) << "pinned";

    commands::store_main_pinned(app.shell_state->window.main_pinned, false);
    auto running = app.services->translation_service->sessions.begin_session();
    lose_focus();
    EXPECT_TRUE(main_visible_after_blur()) << "translating";
}

}  // namespace
}  // namespace zarvi
