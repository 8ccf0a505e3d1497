#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The double copy's read over the app's own actions, with a read of the test's making.
class ClipboardReadTest : public GestureTaskTest {
protected:
    void copy(const CopyRead& read) {
        const GestureFlags flags{SharedFlag(true), SharedFlag(true)};
        const GestureActions actions{[this](const std::string& text) { zarvi::app::show_main_with_text(*shell, text); },
                                     [] {}, [](bool) {}};
        handle_double_copy(*shell, flags, actions, read);
    }
    static CopyRead answered_within(std::chrono::milliseconds limit) {
        CopyRead read;
        read.answer_by = std::chrono::steady_clock::now() + limit;
        return read;
    }
    std::size_t failures() {
        const auto lines = logged_messages();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("读取剪贴板失败: ");
        }));
    }
    const std::string no_answer_line = "读取剪贴板失败: " + std::string(platform::clipboard_failure::no_answer);
};

// A program that took the clipboard and hangs: the read fails once at its deadline, a new
// copy's owner answers as usual, and the hung owner's late answer shows nothing.
TEST_F(ClipboardReadTest, AnOwnerThatNeverAnswersFailsAtTheDeadlineAndANewCopyIsShownOnce) {
    shell->set_clipboard_text("held by a hung program");
    shell->hang_clipboard_owner();
    copy(answered_within(100ms));
    EXPECT_EQ(failures(), 1u);
    EXPECT_THAT(logged_messages(), Contains(no_answer_line));
    EXPECT_FALSE(shell->fake_window("main")->is_visible());

    shell->set_clipboard_text("the new copy");
    copy(answered_within(2s));
    shell->answer_clipboard_reads();
    ASSERT_EQ(shell->broadcasts().size(), 1u);
    EXPECT_EQ(shell->broadcasts()[0].payload, "the new copy");
    EXPECT_EQ(failures(), 1u);
}

// Neither a text that comes after the read's deadline nor one read after a newer gesture began
// is shown: the window is the newer gesture's.
TEST_F(ClipboardReadTest, ATextLateForItsDeadlineOrOvertakenByANewerGestureIsDropped) {
    shell->set_clipboard_text("copied");
    copy(answered_within(-1ms));
    EXPECT_THAT(logged_messages(), Contains(no_answer_line));

    auto order = std::make_shared<GestureOrder>();
    CopyRead overtaken = answered_within(2s);
    overtaken.order = order;
    overtaken.gesture = order->begin();
    order->begin();
    copy(overtaken);
    EXPECT_THAT(logged_messages(), Contains("跳过：读取剪贴板期间有了更新的快捷键操作"));
    EXPECT_TRUE(shell->broadcasts().empty());
    EXPECT_FALSE(shell->fake_window("main")->is_visible());

    CopyRead latest = answered_within(2s);
    latest.order = order;
    latest.gesture = order->begin();
    copy(latest);
    ASSERT_EQ(shell->broadcasts().size(), 1u);
}

// Through the listener: the owners are followed from the first C to the second C's landing
// limit, the read waits for a copy until that limit and for the owner's answer until the
// answer limit after it; a double copy still reading when Alt+Space comes shows nothing.
TEST_F(ClipboardReadTest, TheListenerGivesTheReadItsLimitsAndItsPlaceAmongTheGestures) {
    using std::chrono::steady_clock;
    const auto at = [](Key key, std::uint32_t time_ms) { return InputEvent{InputKind::key_press, key, time_ms}; };
    shell->set_clipboard_text("copied");
    shell->hang_clipboard_owner();
    zarvi::app::start_gesture_listener(shell);
    auto& hook = shell->fake_keyboard_hook();
    ASSERT_TRUE(hook.wait_until_running());

    hook.feed(at(Key::left_ctrl, 1000));
    const auto before_first = steady_clock::now();
    hook.feed(at(Key::c, 1000));
    const auto after_first = steady_clock::now();
    const auto before_second = steady_clock::now();
    hook.feed(at(Key::c, 1200));
    const auto after_second = steady_clock::now();
    hook.feed(at(Key::left_alt, 1300));
    hook.feed(at(Key::space, 1310));
    shell->answer_clipboard_reads();

    const auto ended = [&] {
        const auto lines = logged_messages();
        return std::ranges::any_of(lines, [](const std::string& line) {
            return line == "跳过：读取剪贴板期间有了更新的快捷键操作" || line.starts_with("读取剪贴板失败: ");
        });
    };
    for (int i = 0; i < 500 && !ended(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ended());
    EXPECT_THAT(logged_messages(), Not(Contains(::testing::StartsWith("main-show"))));
    for (const auto& sent : shell->broadcasts()) EXPECT_NE(sent.event, "main-show");

    const auto spans = shell->clipboard_watch_spans();
    ASSERT_EQ(spans.size(), 1u);
    // The gesture's own figures: a second C up to 500 ms after the first, whose copy may
    // land up to 300 ms later, and the owner's 2 s to answer.
    EXPECT_GE(spans[0], before_first + 800ms);
    EXPECT_LE(spans[0], after_first + 800ms);
    const auto waits = shell->clipboard_wait_deadlines();
    const auto reads = shell->clipboard_read_deadlines();
    ASSERT_EQ(waits.size(), 1u);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_GE(waits[0], before_second + 300ms);
    EXPECT_LE(waits[0], after_second + 300ms);
    EXPECT_EQ(reads[0], waits[0] + 2s);
    hook.stop();
}

// A copied text is too long to translate once it takes more than max_text_json_bytes as a
// JSON string: the window comes up as for any double copy, and the page is told the size
// instead of being sent the text.
TEST_F(GestureTaskTest, ATextTooLongToTranslateShowsTheWindowAndSendsOnlyItsSize) {
    using zarvi::app::max_text_json_bytes;
    const std::string longest(max_text_json_bytes - 2, 'a');  // its two quotes make the limit
    zarvi::app::show_main_with_text(*shell, longest);
    ASSERT_EQ(shell->broadcasts().size(), 1u);
    EXPECT_EQ(shell->broadcasts()[0].event, "main-show");

    shell->fake_window("main")->hide();
    clear_log_buffer(logger());
    const std::string too_long = longest + "\n";  // one character, two bytes more
    zarvi::app::show_main_with_text(*shell, too_long);
    EXPECT_TRUE(shell->fake_window("main")->is_visible());
    EXPECT_TRUE(shell->fake_window("main")->is_focused().value_or(false));
    EXPECT_THAT(shell->operations(), Contains("main.set_outer_position 600,54"));
    ASSERT_EQ(shell->broadcasts().size(), 2u);
    EXPECT_EQ(shell->broadcasts()[1].event, "main-text-too-long");
    EXPECT_EQ(shell->broadcasts()[1].payload.dump(), R"({"bytes":1047554,"limit":1047552})");
    EXPECT_THAT(logged_messages(), Contains("剪贴板文本过长，未发送到页面: 1047554 字节"));
    EXPECT_THAT(logged_messages(), Not(Contains(::testing::StartsWith("main-show"))));
}

// The page measures a typed text with JSON.stringify; the count here must agree with what the
// JSON writer writes, escapes included.
TEST(JsonStringBytes, CountsWhatTheJsonWriterWrites) {
    const std::string texts[] = {"", "plain", "\"quoted\" \\ back", "\n\t\r\b\f", std::string("\x01\x1f\x00", 3),
                                 "\x7f", "é 世界 🔑", "  \n mixed \u2028 text\t"};
    for (const std::string& text : texts) {
        EXPECT_EQ(zarvi::app::json_string_bytes(text), nlohmann::json(text).dump().size()) << text;
    }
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
