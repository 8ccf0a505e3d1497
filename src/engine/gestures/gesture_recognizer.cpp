/*
 * Recognises Alt+Space and a double Ctrl+C in a stream of key events. hotkey_callback keeps the
 * modifier flags and the pending first copy in HotkeyState, and calls the sink when a gesture is
 * complete. It returns the event to let it through, or nothing to consume it, which it does for
 * the Space of Alt+Space; both C presses pass on. Events must come in the order they happened,
 * since each is judged by the state the earlier ones left.
 */
#include "engine/gestures/gesture_recognizer.hpp"

#include "base/logger/logger.hpp"

namespace zarvi::hotkey {
namespace {

using platform::InputEvent;
using platform::InputKind;
using platform::Key;

bool is_alt(Key k) { return k == Key::left_alt || k == Key::right_alt; }
bool is_ctrl(Key k) { return k == Key::left_ctrl || k == Key::right_ctrl; }
bool is_meta(Key k) { return k == Key::left_meta || k == Key::right_meta; }

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Digits of `fraction` (which has `width` decimal places) with trailing zeros dropped.
std::string fraction_digits(std::uint64_t fraction, int width) {
    // Filled from the right, so leading zeros survive: 50000 at width 6 becomes "050000" and then
    // "05". Zero gives an empty string, and the caller then leaves out the point.
    std::string digits(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

}  // namespace

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    const auto ns = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    struct Unit {
        std::uint64_t size;
        int width;
        const char* name;
    };
    // Largest unit first, so the first that fits wins: 1'200'000'000 ns gives 1 and a rest of
    // 200'000'000, written "1.2s". Below 1'000 ns the loop finds none.
    for (const Unit unit : {Unit{1'000'000'000, 9, "s"}, Unit{1'000'000, 6, "ms"}, Unit{1'000, 3, "µs"}}) {
        if (ns >= unit.size) {
            std::string text = std::to_string(ns / unit.size);
            const auto fraction = fraction_digits(ns % unit.size, unit.width);
            if (!fraction.empty()) text += "." + fraction;
            return text + unit.name;
        }
    }
    return std::to_string(ns) + "ns";
}

bool is_double_press(std::optional<std::uint32_t> last, std::uint32_t now) {
    if (!last) return false;
    // The clock wraps every 49.7 days: the difference is taken modulo 2^32, and one of
    // more than half the range means `now` lies before `last`.
    const std::uint32_t ticks = now - *last;
    // With `last` 200 ms before the wrap and `now` at 100, `ticks` is 300 and the press counts as
    // double. With `now` 5 ms before `last` it is 4294967291, taken as zero and so too short.
    const auto elapsed = ticks > 0x7fff'ffffU ? std::chrono::nanoseconds::zero()
                                              : std::chrono::nanoseconds(std::chrono::milliseconds(ticks));
    log("DEBUG", "距离上次Ctrl+C时间: " + format_elapsed(elapsed));
    return elapsed >= double_press_min && elapsed <= double_press_max;
}

std::optional<InputEvent> hotkey_callback(HotkeyState& state, const GestureSink& sink, const InputEvent& event) {
    // Held through the sink calls too: a handler that fed an event back in on this thread would
    // lock the same mutex twice.
    std::lock_guard lock(state.mutex);
    if (event.kind == InputKind::key_release) {
        if (is_alt(event.key)) {
            log("DEBUG", "Alt键释放");
            state.alt_down = false;
        } else if (is_ctrl(event.key)) {
            log("DEBUG", "Ctrl键释放，重置双击状态");
            state.ctrl_down = false;
            // Both C presses must fall within one hold of Ctrl.
            state.last_copy_at.reset();
        } else if (is_meta(event.key)) {
            state.meta_down = false;
        }
        return event;
    }
    if (event.kind != InputKind::key_press) return event;

    if (is_alt(event.key)) {
        log("DEBUG", "Alt键按下");
        state.alt_down = true;
    } else if (is_ctrl(event.key)) {
        log("DEBUG", "Ctrl键按下");
        state.ctrl_down = true;
    } else if (is_meta(event.key)) {
        state.meta_down = true;
    } else if (event.key == Key::space) {
        if (!state.alt_down) return event;
        log("INFO", "检测到 Alt+Space 快捷键！");
        // Cleared although the key may still be down, so a further Space does not fire again until
        // another Alt press arrives.
        state.alt_down = false;
        state.last_copy_at.reset();
        if (sink.gesture_at) sink.gesture_at(event.time_ms);
        if (sink.on_alt_space) sink.on_alt_space();
        return std::nullopt;
    } else if (event.key == Key::c) {
        log("DEBUG", std::string("检测到C键按下，当前Ctrl状态: ") + bool_text(state.ctrl_down));
        if (!state.ctrl_down) {
            log("DEBUG", "没有Ctrl键，清空双击状态");
            state.last_copy_at.reset();
        } else if (is_double_press(state.last_copy_at, event.time_ms)) {
            log("INFO", "检测到双击 Ctrl+C！触发翻译...");
            state.last_copy_at.reset();
            // A third C now takes the branch without Ctrl until a new Ctrl press comes, so it
            // neither fires nor starts a pair.
            state.ctrl_down = false;
            log("DEBUG", "强制重置Ctrl状态，防止窗口弹出后状态残留");
            if (sink.gesture_at) sink.gesture_at(event.time_ms);
            // The mark belongs to the first press; resetting `last_copy_at` leaves it untouched.
            if (sink.on_double_copy) sink.on_double_copy(state.first_copy_mark);
        } else {
            log("INFO", "检测到第一次 Ctrl+C");
            // A press too early or too late becomes the new first one. With C at 1000, 1050 and
            // 1300, the gap of 50 is too short, and 1300 is then measured against 1050: 250 ms, a
            // double copy.
            state.last_copy_at = event.time_ms;
            state.first_copy_mark = sink.mark_clipboard ? sink.mark_clipboard(event.time_ms)
                                                        : platform::ClipboardMark{event.time_ms, 0};
        }
    }
    return event;
}

}  // namespace zarvi::hotkey
