#include <chrono>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/gestures/gesture_recognizer.hpp"
#include "support/log_buffer.hpp"

namespace zarvi::hotkey {
namespace {

using namespace std::chrono_literals;
using platform::InputEvent;
using platform::InputKind;
using platform::Key;
using ::testing::Contains;
using zarvi::testing::logged_messages;

InputEvent press(Key k) { return {InputKind::key_press, k}; }
InputEvent release(Key k) { return {InputKind::key_release, k}; }

TEST(FormatElapsed, UsesTheLargestUnitWithAnIntegerPart) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        const char* text;
    };
    for (const auto& c : {Case{312'500'000ns, "312.5ms"}, Case{1'200'000'000ns, "1.2s"}, Case{100ms, "100ms"},
                          Case{1500ns, "1.5µs"}, Case{999ns, "999ns"}, Case{0ns, "0ns"},
                          Case{500'000'001ns, "500.000001ms"}, Case{2s, "2s"}}) {
        EXPECT_EQ(format_elapsed(c.elapsed), c.text);
    }
}

TEST(IsDoublePress, AcceptsOneHundredToFiveHundredMillisecondsInclusive) {
    struct Case {
        std::uint32_t last;
        std::uint32_t now;
        bool fires;
    };
    for (const auto& c : {Case{1000, 1050, false}, Case{1000, 1099, false}, Case{1000, 1100, true},
                          Case{1000, 1300, true}, Case{1000, 1500, true}, Case{1000, 1501, false},
                          Case{1000, 1600, false},
                          // The server's clock wraps at 2^32 ms; a gap across the wrap still counts.
                          Case{0xffff'ff00U, 0x0000'00c8U, true}, Case{0xffff'ff00U, 0x0000'0200U, false}}) {
        EXPECT_EQ(is_double_press(c.last, c.now), c.fires) << c.last << " -> " << c.now;
    }
    EXPECT_FALSE(is_double_press(std::nullopt, 1000));
    EXPECT_FALSE(is_double_press(2000, 1000)) << "a clock going backwards counts as zero";
}

class HotkeyCallbackTest : public ::testing::Test {
protected:
    HotkeyState state;
    int double_copies = 0;
    int alt_spaces = 0;
    std::vector<platform::ClipboardMark> handed_marks;
    std::vector<std::uint32_t> gesture_times;
    std::mutex mutex;
    GestureSink sink{[this](const platform::ClipboardMark& first) {
                         std::lock_guard l(mutex);
                         ++double_copies;
                         handed_marks.push_back(first);
                     },
                     [this] { std::lock_guard l(mutex); ++alt_spaces; },
                     // A clipboard whose count is the press's time, which tells the marks apart.
                     [](std::uint32_t time_ms) { return platform::ClipboardMark{time_ms, time_ms + 1}; },
                     [this](std::uint32_t time_ms) {
                         std::lock_guard l(mutex);
                         gesture_times.push_back(time_ms);
                     }};
    std::uint32_t t0 = 5'000'000;

    std::optional<InputEvent> at(std::chrono::milliseconds when, InputEvent e) {
        e.time_ms = t0 + static_cast<std::uint32_t>(when.count());
        return hotkey_callback(state, sink, e);
    }
    // The sink is called on the hook's thread, before the callback returns.
    int fired_copies() {
        std::lock_guard l(mutex);
        return double_copies;
    }
    int fired_alt_spaces() {
        std::lock_guard l(mutex);
        return alt_spaces;
    }
};

TEST_F(HotkeyCallbackTest, CtrlCTwiceWithinTheWindowFiresAndPassesBothKeys) {
    at(0ms, press(Key::left_ctrl));
    EXPECT_TRUE(at(10ms, press(Key::c)));
    EXPECT_TRUE(at(310ms, press(Key::c)));
    EXPECT_EQ(fired_copies(), 1);
    EXPECT_FALSE(state.ctrl_down) << "the state is reset after firing";
}

// The windows a gesture brings forward are presented with the time of the press that made
// it; a first C, a lone Space or a C without Ctrl is no action aimed at the program.
TEST_F(HotkeyCallbackTest, AGestureHandsOverTheTimeOfItsPressAlone) {
    at(0ms, press(Key::left_ctrl));
    at(10ms, press(Key::c));
    at(20ms, press(Key::space));
    EXPECT_TRUE(gesture_times.empty());
    at(310ms, press(Key::c));
    at(320ms, release(Key::left_ctrl));
    at(400ms, press(Key::c));
    at(500ms, press(Key::left_alt));
    at(600ms, press(Key::space));
    EXPECT_EQ(gesture_times, (std::vector<std::uint32_t>{t0 + 310, t0 + 600}));
    EXPECT_EQ(fired_copies(), 1);
    EXPECT_EQ(fired_alt_spaces(), 1);
}

// A C too soon after the first counts from itself: neither ignored (the first press's time
// kept) nor dropped (no first press left).
TEST_F(HotkeyCallbackTest, TooSoonBecomesTheNewFirstPress) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> presses;
        int fired;
    };
    const Case cases[] = {
        // Dropped, the press at 250 would be a first one.
        {"200 ms after the press at 50", {0ms, 50ms, 250ms}, 1},
        // Ignored, 120 ms after the press at 0 would fire.
        {"70 ms after the press at 50", {0ms, 50ms, 120ms}, 0},
        // Ignored, 540 ms after the press at 0 would be too late.
        {"490 ms after the press at 50", {0ms, 50ms, 540ms}, 1},
    };
    for (const Case& c : cases) {
        HotkeyState fresh;
        int fired = 0;
        const GestureSink counting{[&fired](const platform::ClipboardMark&) { ++fired; }, [] {}, {}, {}};
        const auto at_ms = [&](std::chrono::milliseconds when, InputEvent e) {
            e.time_ms = t0 + static_cast<std::uint32_t>(when.count());
            (void)hotkey_callback(fresh, counting, e);
        };
        at_ms(0ms, press(Key::right_ctrl));
        for (const auto when : c.presses) at_ms(when, press(Key::c));
        EXPECT_EQ(fired, c.fired) << c.name;
    }
}

// The double copy waits for the clipboard to change since the first of its two presses:
// the press it fired on is not that one, nor is a first press that a too-early one replaced.
TEST_F(HotkeyCallbackTest, TheDoubleCopyGetsTheClipboardAsItWasAtItsFirstPress) {
    at(0ms, press(Key::left_ctrl));
    at(0ms, press(Key::c));
    at(50ms, press(Key::c));   // too soon: the new first press
    at(200ms, press(Key::c));  // fires
    ASSERT_EQ(fired_copies(), 1);
    const std::uint32_t first = t0 + 50;
    EXPECT_EQ(handed_marks, (std::vector{platform::ClipboardMark{first, first + 1}}));
}

TEST_F(HotkeyCallbackTest, ReleasingCtrlBetweenThePressesResets) {
    at(0ms, press(Key::left_ctrl));
    at(0ms, press(Key::c));
    at(100ms, release(Key::left_ctrl));
    at(150ms, press(Key::left_ctrl));
    at(200ms, press(Key::c));
    EXPECT_EQ(fired_copies(), 0);
}

TEST_F(HotkeyCallbackTest, AThirdCWithoutANewCtrlPressDoesNotFire) {
    at(0ms, press(Key::left_ctrl));
    at(0ms, press(Key::c));
    at(200ms, press(Key::c));
    at(400ms, press(Key::c));
    EXPECT_EQ(fired_copies(), 1);
    EXPECT_THAT(logged_messages(), Contains("没有Ctrl键，清空双击状态"));
}

TEST_F(HotkeyCallbackTest, AltSpaceConsumesTheSpaceAndNeedsANewAltPress) {
    at(0ms, press(Key::right_alt));
    EXPECT_FALSE(at(10ms, press(Key::space))) << "the Space key-down is swallowed";
    EXPECT_TRUE(at(20ms, release(Key::space)));
    EXPECT_TRUE(at(30ms, press(Key::space))) << "no second fire without a new Alt press";
    EXPECT_EQ(fired_alt_spaces(), 1);
    EXPECT_TRUE(at(40ms, release(Key::right_alt)));
}

TEST_F(HotkeyCallbackTest, MouseAndOtherKeysPassUnchanged) {
    EXPECT_TRUE(at(0ms, InputEvent{InputKind::mouse, Key::other}));
    EXPECT_TRUE(at(0ms, press(Key::other)));
    EXPECT_TRUE(at(0ms, press(Key::left_meta)));
    EXPECT_TRUE(state.meta_down);
}

}  // namespace
}  // namespace zarvi::hotkey
