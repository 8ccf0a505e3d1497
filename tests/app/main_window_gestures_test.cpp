#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/main_window_gestures.hpp"
#include "base/logger/logger.hpp"
#include "support/fake_shell.hpp"
#include "support/log_buffer.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::hotkey {
namespace {

using namespace std::chrono_literals;
using platform::InputEvent;
using platform::InputKind;
using platform::Key;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using zarvi::testing::logged_messages;

InputEvent press(Key k) { return {InputKind::key_press, k}; }

class GestureTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_log_buffer(logger());
        shell->add_standard_windows();
        shell->set_monitors({platform::fake::FakeShell::monitor(0, 0, 1920, 1080)});
        shell->set_cursor({100, 100});
        shell->fake_window("main")->set_geometry(
            platform::fake::FakeWindowGeometry{}.sized(720, 400).on(shell->monitors()[0]));
        app.manage_in(*shell);
    }
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
    testing::TestAppState app;
};

TEST_F(GestureTaskTest, DoubleCopyPlacesShowsAndSendsTheTextUnchanged) {
    shell->set_clipboard_text("  hello\n");
    zarvi::app::handle_double_copy(shell);
    EXPECT_THAT(shell->operations(), Contains("main.set_outer_position 600,54"));
    EXPECT_TRUE(shell->fake_window("main")->is_visible());
    ASSERT_EQ(shell->broadcasts().size(), 1u);
    EXPECT_EQ(shell->broadcasts()[0].event, "main-show");
    EXPECT_EQ(shell->broadcasts()[0].payload, "  hello\n");
    EXPECT_THAT(logged_messages(), Contains("剪贴板内容读取成功，长度: 8 字符"));
}

TEST_F(GestureTaskTest, BlankClipboardShowsNothing) {
    shell->set_clipboard_text(" \n\t");
    zarvi::app::handle_double_copy(shell);
    EXPECT_FALSE(shell->fake_window("main")->is_visible());
    EXPECT_TRUE(shell->broadcasts().empty());
    EXPECT_THAT(logged_messages(), Contains("跳过：剪贴板内容为空或仅包含空白字符"));
}

TEST_F(GestureTaskTest, PinnedWindowKeepsItsPlaceButAltSpaceStillMovesIt) {
    shell->set_clipboard_text("text");
    commands::store_main_pinned(app.shell_state->window.main_pinned, true);
    zarvi::app::handle_double_copy(shell);
    EXPECT_THAT(shell->operations(), Not(Contains(::testing::StartsWith("main.set_outer_position"))));
    EXPECT_THAT(logged_messages(), Contains("主窗口已固定或加载中，保持当前位置"));
    zarvi::app::handle_alt_space(shell);
    EXPECT_THAT(shell->operations(), Contains("main.set_outer_position 600,54"));
    EXPECT_TRUE(shell->broadcasts().size() == 1u) << "Alt+Space sends no event";
}

TEST_F(GestureTaskTest, DisabledGesturesOnlyLog) {
    app.services->settings_service->double_copy_enabled.set(false);
    app.services->settings_service->alt_space_enabled.set(false);
    shell->set_clipboard_text("text");
    zarvi::app::handle_double_copy(shell);
    zarvi::app::handle_alt_space(shell);
    EXPECT_FALSE(shell->fake_window("main")->is_visible());
    EXPECT_THAT(logged_messages(), ElementsAre("双击复制翻译已禁用，跳过", "Alt+Space 快捷键已禁用，跳过"));
}

TEST_F(GestureTaskTest, ClipboardAndShowFailuresAreLogged) {
    shell->fail("read_clipboard_text", "no owner");
    zarvi::app::handle_double_copy(shell);
    EXPECT_THAT(logged_messages(), Contains("读取剪贴板失败: no owner"));

    shell->clear_failure("read_clipboard_text");
    shell->set_clipboard_text("x");
    shell->fail("main.show", "gone");
    shell->fail("available_monitors", "no screens");
    zarvi::app::handle_double_copy(shell);
    EXPECT_THAT(logged_messages(), Contains("窗口居中失败: no screens"));
    EXPECT_THAT(logged_messages(), Contains("主窗口显示失败: gone"));
    EXPECT_EQ(shell->broadcasts().size(), 1u) << "the event still goes out";
}

TEST_F(GestureTaskTest, ListenerRunsOverTheKeyboardHookAndFiresTheTasks) {
    shell->set_clipboard_text("from the hook");
    zarvi::app::start_gesture_listener(shell);
    auto& hook = shell->fake_keyboard_hook();
    ASSERT_TRUE(hook.wait_until_running());
    hook.feed(press(Key::left_alt));
    EXPECT_FALSE(hook.feed(press(Key::space)));
    // The window is shown, then focused: wait for both.
    const auto focused = [&] { return shell->fake_window("main")->is_focused().value_or(false); };
    const auto shown_and_focused = [&] { return shell->fake_window("main")->is_visible() && focused(); };
    for (int i = 0; i < 100 && !shown_and_focused(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(shell->fake_window("main")->is_visible());
    // The keys held for the window go to it once it has the focus: the hook sees that.
    EXPECT_TRUE(focused());
    EXPECT_EQ(hook.releases(), 0);

    // A disabled gesture brings up no window: the keys go at once, wherever the focus is.
    app.services->settings_service->alt_space_enabled.set(false);
    hook.feed(press(Key::left_alt));
    EXPECT_FALSE(hook.feed(press(Key::space)));
    for (int i = 0; i < 100 && hook.releases() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(hook.releases(), 1);
    hook.stop();
}

// A browser's copy lands a moment after its key press, on a busy machine after the second C:
// the task waits for the clipboard to be taken since the first C, and reads what is there
// when nobody takes it.
TEST_F(GestureTaskTest, ADoubleCopyReadsACopyThatLandsAfterTheSecondC) {
    const auto at = [](Key key, std::uint32_t time_ms) { return InputEvent{InputKind::key_press, key, time_ms}; };
    const auto shown_text = [&](std::size_t n) -> std::string {
        for (int i = 0; i < 500 && shell->broadcasts().size() < n; ++i) std::this_thread::sleep_for(10ms);
        const auto sent = shell->broadcasts();
        return sent.size() >= n ? sent[n - 1].payload.get<std::string>() : "";
    };
    const auto reading = [&](std::size_t n) {
        const auto count = [] {
            const auto lines = logged_messages();
            return std::count(lines.begin(), lines.end(), "正在读取剪贴板内容...");
        };
        for (int i = 0; i < 500 && count() < static_cast<std::ptrdiff_t>(n); ++i) std::this_thread::sleep_for(10ms);
        return count() >= static_cast<std::ptrdiff_t>(n);
    };
    shell->set_clipboard_text("the older text");
    zarvi::app::start_gesture_listener(shell);
    auto& hook = shell->fake_keyboard_hook();
    ASSERT_TRUE(hook.wait_until_running());

    hook.feed(at(Key::left_ctrl, 1000));
    hook.feed(at(Key::c, 1000));
    hook.feed(at(Key::c, 1150));
    ASSERT_TRUE(reading(1));
    shell->set_clipboard_text("the copy that landed late");
    EXPECT_EQ(shown_text(1), "the copy that landed late");

    // Nothing taken: the text that is there, once the wait is over.
    hook.feed(at(Key::left_ctrl, 5000));
    hook.feed(at(Key::c, 5000));
    hook.feed(at(Key::c, 5200));
    EXPECT_EQ(shown_text(2), "the copy that landed late");
    hook.stop();
}

TEST_F(GestureTaskTest, AnAltSpaceHeldElsewhereIsLoggedKeptAndToldToThePages) {
    zarvi::app::start_gesture_listener(shell);
    auto& hook = shell->fake_keyboard_hook();
    ASSERT_TRUE(hook.wait_until_running());
    const auto told = [&](std::size_t n) {
        for (int i = 0; i < 100 && shell->broadcasts().size() < n; ++i) std::this_thread::sleep_for(10ms);
        return shell->broadcasts();
    };

    hook.report_grab(platform::AltSpaceGrab::held_elsewhere);
    EXPECT_TRUE(app.shell_state->window.alt_space_held_elsewhere.get());
    auto sent = told(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "hotkey-status-changed");
    EXPECT_EQ(sent[0].payload.dump(), R"({"alt_space_held_elsewhere":true})");
    EXPECT_THAT(logged_messages(), Contains(std::string(alt_space_held_text)));

    hook.report_grab(platform::AltSpaceGrab::ours);
    EXPECT_FALSE(app.shell_state->window.alt_space_held_elsewhere.get());
    sent = told(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].payload.dump(), R"({"alt_space_held_elsewhere":false})");
    EXPECT_THAT(logged_messages(), Contains(std::string(alt_space_regained_text)));
    hook.stop();
}

}  // namespace
}  // namespace zarvi::hotkey
