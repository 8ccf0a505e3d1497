#pragma once

#include "engine/gestures/gesture_recognizer.hpp"
#include "platform/shell.hpp"

namespace zarvi::hotkey {

// Starts the detached listener thread over the shell's keyboard hook.
void start_hotkey_listener(const platform::AppHandle& app);

void handle_double_copy(const platform::AppHandle& app);
void handle_alt_space(const platform::AppHandle& app);

}  // namespace zarvi::hotkey
