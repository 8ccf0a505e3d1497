#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"
#include "platform/keyboard_hook.hpp"

namespace zarvi::hotkey {

// What the listener remembers of the keyboard between events. Times are the input
// source's own millisecond clock (`InputEvent::time_ms`).
struct HotkeyState {
    std::mutex mutex;
    std::optional<std::uint32_t> last_copy_at;
    // The clipboard at the press of `last_copy_at`.
    platform::ClipboardMark first_copy_mark;
    bool ctrl_down = false;
    bool meta_down = false;
    bool alt_down = false;
};

// Where recognised gestures go. The recognizer calls them on the hook's thread with the
// state lock held, so they must return at once (the listener's sink spawns pool tasks).
struct GestureSink {
    // Given the clipboard's mark at the first of the two presses.
    std::function<void(const platform::ClipboardMark& first_copy)> on_double_copy;
    std::function<void()> on_alt_space;
    // The clipboard's mark at a press that may be the first of a double copy, from which the
    // clipboard is followed until the double copy could have read it; without it the mark
    // holds only the press's time.
    std::function<platform::ClipboardMark(std::uint32_t time_ms)> mark_clipboard;
    // The time of the press that made a gesture, given before the gesture's own handler.
    std::function<void(std::uint32_t time_ms)> gesture_at;
};

// One event through the key-state machine; nothing when the event is consumed.
std::optional<platform::InputEvent> hotkey_callback(HotkeyState& state, const GestureSink& sink,
                                                    const platform::InputEvent& event);

// The gaps between the two C presses of a double copy, both included.
inline constexpr std::chrono::milliseconds double_press_min{100};
inline constexpr std::chrono::milliseconds double_press_max{500};

// True when the second C came 100 ms to 500 ms (both included) after the first. Both are
// readings of a wrapping 32-bit millisecond clock; a reading before `last` counts as zero.
bool is_double_press(std::optional<std::uint32_t> last, std::uint32_t now);

// "312.5ms", "1.2s", "100ms": the largest unit with a non-zero integer part.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace zarvi::hotkey
