#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keyboard_hook.hpp"
#include "platform/shell.hpp"

namespace zarvi::hotkey {

using MonotonicTime = std::chrono::steady_clock::time_point;

// What the listener remembers of the keyboard between events.
struct HotkeyState {
    std::mutex mutex;
    std::optional<MonotonicTime> last_copy_at;
    bool ctrl_down = false;
    bool meta_down = false;
    bool alt_down = false;
};

// Where recognised gestures go. The listener spawns them as tasks on the worker pool.
struct GestureSink {
    std::function<void()> on_double_copy;
    std::function<void()> on_alt_space;
};

// Starts the detached listener thread over the shell's keyboard hook.
void start_hotkey_listener(const platform::AppHandle& app);

// One event through the key-state machine; nothing when the event is consumed.
std::optional<platform::InputEvent> hotkey_callback(HotkeyState& state, const GestureSink& sink,
                                                    const platform::InputEvent& event,
                                                    MonotonicTime now = std::chrono::steady_clock::now());

// True when the second C came 100 ms to 500 ms (both included) after the first.
bool is_double_press(std::optional<MonotonicTime> last, MonotonicTime now);

// "312.5ms", "1.2s", "100ms": the largest unit with a non-zero integer part.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

void handle_double_copy(const platform::AppHandle& app);
void handle_alt_space(const platform::AppHandle& app);

}  // namespace zarvi::hotkey
