#pragma once

#include <string>

#include "engine/gestures/hotkey_listener.hpp"
#include "platform/shell.hpp"

namespace zarvi::app {

// The main window for a double copy: placed on the cursor's monitor unless it is pinned
// or a translation is running, shown, focused, and then handed the text ("main-show").
void show_main_with_text(platform::Shell& app, const std::string& text);
// The main window for Alt+Space: placed, shown and focused, without an event.
void show_main_empty(platform::Shell& app);

// The gestures over the application's state: its flags, and the two actions above.
// Nothing happens before the state exists.
void start_gesture_listener(const platform::AppHandle& app);
void handle_double_copy(const platform::AppHandle& app);
void handle_alt_space(const platform::AppHandle& app);

}  // namespace zarvi::app
