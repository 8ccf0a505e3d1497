#pragma once

#include <functional>
#include <string>

#include "base/util/shared_flag.hpp"
#include "engine/gestures/gesture_recognizer.hpp"
#include "platform/shell.hpp"

namespace zarvi::hotkey {

// Whether each gesture is switched on; copies share the cells of the settings service.
struct GestureFlags {
    SharedFlag double_copy_enabled;
    SharedFlag alt_space_enabled;
};

// What the gestures do, supplied by the application: a double copy hands over the
// clipboard's text, Alt+Space asks for the main window without one.
struct GestureActions {
    std::function<void(const std::string& text)> show_main_with_text;
    std::function<void()> show_main_empty;
};

// Starts the detached listener thread over the shell's keyboard hook.
void start_hotkey_listener(const platform::AppHandle& app, GestureFlags flags, GestureActions actions);

// A recognised double copy: reads the clipboard and hands on a text that is not blank.
void handle_double_copy(platform::Shell& app, const GestureFlags& flags, const GestureActions& actions);
void handle_alt_space(const GestureFlags& flags, const GestureActions& actions);

}  // namespace zarvi::hotkey
