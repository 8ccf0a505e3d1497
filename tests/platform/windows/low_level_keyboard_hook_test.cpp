/*
 * Sends real key events through the low-level hook and compares two views of them: what the
 * recognizer made of each key, and which keys still reached the focused window. Three threads take
 * part: the UI thread owns the window, the listener thread runs the hook, and the test's thread
 * sends input and polls the counters. Because input arrives asynchronously, a test first waits for
 * the expected number of key events and then checks the gestures.
 */
#include "platform/windows/low_level_keyboard_hook.hpp"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "engine/gestures/gesture_recognizer.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using namespace zarvi::windows_tests;

TEST(KeyboardHookTranslation, VirtualKeysAndMessages) {
    // The last two codes are the Ctrl and Alt keys without a side. They map to other, because a
    // low-level hook is given the left and right codes instead.
    const std::pair<DWORD, Key> keys[] = {
        {0xA4, Key::left_alt},  {0xA5, Key::right_alt},  {0xA2, Key::left_ctrl}, {0xA3, Key::right_ctrl},
        {0x5B, Key::left_meta}, {0x5C, Key::right_meta}, {0x20, Key::space},     {0x43, Key::c},
        {0x44, Key::other},     {0x11, Key::other},      {0x12, Key::other},
    };
    for (const auto& [code, key] : keys) EXPECT_EQ(key_of_virtual_key(code), key) << code;

    EXPECT_EQ(kind_of_key_message(WM_KEYDOWN), InputKind::key_press);
    EXPECT_EQ(kind_of_key_message(WM_SYSKEYDOWN), InputKind::key_press);  // a key under Alt
    EXPECT_EQ(kind_of_key_message(WM_KEYUP), InputKind::key_release);
    EXPECT_EQ(kind_of_key_message(WM_SYSKEYUP), InputKind::key_release);
    EXPECT_EQ(kind_of_key_message(WM_MOUSEMOVE), std::nullopt);
}

// What reached the focused window of this process: virtual key and press or release.
struct Received {
    WPARAM key;
    bool press;
    friend bool operator==(const Received&, const Received&) = default;
};

// Global because a window procedure has no fixture to refer to. The UI thread appends and the
// test's thread reads, both under the mutex.
std::mutex keys_received_mutex;
std::vector<Received> keys_received;

LRESULT CALLBACK record_keys(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The SYS messages arrive while Alt is held. Returning 0 for all four keeps them from
    // DefWindowProcW, which would otherwise open the window's system menu or enter menu mode on
    // Alt.
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP) {
        std::lock_guard lock(keys_received_mutex);
        keys_received.push_back({wparam, message == WM_KEYDOWN || message == WM_SYSKEYDOWN});
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// The hook on its own thread feeding the shared recognizer, and a focused window that
// stands for the foreground program.
class DesktopKeyboardHook : public testing::Test {
protected:
    void SetUp() override {
        {
            // The list outlives a single test, so keys of the test before must go first.
            std::lock_guard lock(keys_received_mutex);
            keys_received.clear();
        }
        ASSERT_TRUE(ui_);
        // Created on the UI thread, since a window's messages go to the thread that created it and
        // that thread runs the message loop.
        window_ = ui_.queue().invoke([] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = record_keys;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            // When several of these tests share a process, registering the class again fails, and
            // the window is made from the first registration.
            window_class.lpszClassName = L"ZarviKeyTarget";
            ::RegisterClassExW(&window_class);
            HWND window = ::CreateWindowExW(0, L"ZarviKeyTarget", L"key target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200,
                                            200, 300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
            ::SetForegroundWindow(window);
            ::SetFocus(window);
            return window;
        });
        ASSERT_NE(window_, nullptr);
        // Input goes to the foreground window, so no test may send keys before this holds.
        ASSERT_TRUE(eventually([&] { return ::GetForegroundWindow() == window_; }));

        sink_.on_double_copy = [this](const platform::ClipboardMark&) { ++double_copies_; };
        sink_.on_alt_space = [this] { ++alt_spaces_; };
        listener_ = std::thread([this] {
            // The call occupies this thread until the hook is stopped; its result is stored for
            // TearDown to check.
            result_ = hook_.run([this](const InputEvent& event) {
                // Pointer movement is left out, so that tests can wait for an exact number of key
                // events. The count rises before the recognizer sees the event, so the last event
                // may still be in progress when such a wait ends.
                if (event.kind != InputKind::mouse) ++key_events_;
                return hotkey::hotkey_callback(state_, sink_, event);
            }, {});
        });
        // Keys sent before the hook is installed would be missed and the counts never reached.
        ASSERT_TRUE(eventually([&] { return hook_.is_running(); }));
    }

    // Stopping the hook lets the listener thread end, and only after the join may its result be
    // read here. The window is destroyed through the queue because DestroyWindow works only on the
    // thread that created the window.
    void TearDown() override {
        hook_.stop();
        listener_.join();
        EXPECT_TRUE(result_) << result_.error();
        if (window_ != nullptr) ui_.queue().invoke([this] { ::DestroyWindow(window_); });
    }

    static std::vector<Received> window_saw() {
        std::lock_guard lock(keys_received_mutex);
        return keys_received;
    }

    UiThread ui_;
    HWND window_ = nullptr;
    LowLevelKeyboardHook hook_;
    hotkey::HotkeyState state_;
    hotkey::GestureSink sink_;
    std::atomic<int> double_copies_{0};
    std::atomic<int> alt_spaces_{0};
    std::atomic<int> key_events_{0};
    std::expected<void, std::string> result_;
    std::thread listener_;
};

// The time must not be zero, or the system would put in its own; the tests therefore start their
// clocks at large values.
INPUT key_input(WORD key, bool press, DWORD time) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
    input.ki.time = time;  // the hook sees this as the event's time
    return input;
}

// Ctrl down, C, C `gap` ms later, Ctrl up, on the hook's own clock.
TEST_F(DesktopKeyboardHook, DoubleCtrlCByTheEventsTimes) {
    struct Case {
        DWORD gap;
        int fires;
    };
    // Moves on by 10 s per case, so that the last C of one case is too old to pair with the first
    // C of the next.
    DWORD clock = 100'000;
    // The gap runs from press to press: with 300 the C goes down at clock + 10 and again at clock
    // + 310. Gaps of 100, 300 and 500 ms fire, the last two being repeats within the limits; 50 is
    // too quick and 600 too slow.
    for (const Case c : {Case{300, 1}, Case{50, 0}, Case{600, 0}, Case{100, 1}, Case{500, 1}}) {
        double_copies_ = 0;
        // The event counter is not reset between cases, so each case counts from here.
        const int before = key_events_;
        INPUT inputs[] = {key_input(VK_LCONTROL, true, clock),          key_input('C', true, clock + 10),
                          key_input('C', false, clock + 20),            key_input('C', true, clock + 10 + c.gap),
                          key_input('C', false, clock + 20 + c.gap),    key_input(VK_LCONTROL, false, clock + 30 + c.gap)};
        ASSERT_EQ(::SendInput(6, inputs, sizeof(INPUT)), 6u);
        ASSERT_TRUE(eventually([&] { return key_events_ - before == 6; })) << c.gap;
        EXPECT_EQ(double_copies_, c.fires) << c.gap;
        clock += 10'000;
    }
    // Every one of those keys reached the window: nothing of a copy is consumed.
    EXPECT_TRUE(eventually([&] { return window_saw().size() == 30; })) << window_saw().size();
    EXPECT_EQ(alt_spaces_, 0);
}

// Typed on the X server by xdotool, as a user would: double Ctrl+C, then Alt+Space.
TEST_F(DesktopKeyboardHook, TypedGesturesAreRecognisedAndOnlyTheSpaceUnderAltIsConsumed) {
    // The sleep of 0.3 s lies inside the range of gaps that count as a double copy.
    const auto typed = run_host({"/usr/bin/xdotool", "search", "--name", "^key target$", "windowfocus", "keydown", "ctrl", "key", "c", "sleep", "0.3", "key", "c", "keyup",
                                 "ctrl", "keydown", "alt", "key", "space", "keyup", "alt", "key", "space"});
    ASSERT_EQ(typed.exit_code, 0) << typed.output;
    // Six events for the double copy, four for Alt with Space and two for Space alone. The hook
    // sees all 12, the window only 11.
    ASSERT_TRUE(eventually([&] { return key_events_ == 12; })) << key_events_;
    EXPECT_EQ(double_copies_, 1);
    EXPECT_EQ(alt_spaces_, 1);

    // Window messages name Ctrl and Alt without their side, unlike the codes the hook gets.
    const std::vector<Received> expected = {
        {VK_CONTROL, true}, {'C', true}, {'C', false}, {'C', true}, {'C', false}, {VK_CONTROL, false},
        {VK_MENU, true},    /* the Space under Alt never arrives */ {VK_SPACE, false}, {VK_MENU, false},
        {VK_SPACE, true},   {VK_SPACE, false},  // a Space without Alt is the program's
    };
    EXPECT_TRUE(eventually([&] { return window_saw().size() == expected.size(); })) << window_saw().size();
    EXPECT_EQ(window_saw(), expected);
}

TEST_F(DesktopKeyboardHook, TheRightHandModifiersCountToo) {
    DWORD clock = 500'000;
    // The second C comes 200 ms after the first with no release between them, and still makes a
    // double copy.
    INPUT inputs[] = {key_input(VK_RCONTROL, true, clock),      key_input('C', true, clock + 1),
                      key_input('C', true, clock + 201),        key_input(VK_RCONTROL, false, clock + 202),
                      key_input(VK_RMENU, true, clock + 300),   key_input(VK_SPACE, true, clock + 301),
                      key_input(VK_SPACE, false, clock + 302),  key_input(VK_RMENU, false, clock + 303)};
    ASSERT_EQ(::SendInput(8, inputs, sizeof(INPUT)), 8u);
    ASSERT_TRUE(eventually([&] { return key_events_ == 8; })) << key_events_;
    EXPECT_EQ(double_copies_, 1);
    EXPECT_EQ(alt_spaces_, 1);
}

}  // namespace
}  // namespace zarvi::platform::windows
