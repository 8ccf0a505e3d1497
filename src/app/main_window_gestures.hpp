#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/gestures/hotkey_listener.hpp"
#include "platform/shell.hpp"

namespace zarvi::app {

// A text is too long to translate when, written as a JSON string, it takes more bytes
// than this: the dispatcher refuses arguments above 1 MiB, and 1 KiB stays for the rest of
// the translation's arguments. The page measures typed texts the same way.
inline constexpr std::size_t max_text_json_bytes = 1024 * 1024 - 1024;
// The length in bytes of the UTF-8 text written as a JSON string, quotes included, as the
// JSON writer writes it (and the page's JSON.stringify): counted, not written out.
std::size_t json_string_bytes(std::string_view text);

// The main window for a double copy: placed on the cursor's monitor unless it is pinned
// or a translation is running, shown, focused, and then handed the text ("main-show"). A
// text too long to translate is not sent: the page is told its size instead
// ("main-text-too-long"), and keeps what it shows.
void show_main_with_text(platform::Shell& app, const std::string& text);
// The main window for Alt+Space: placed, shown and focused, without an event.
void show_main_empty(platform::Shell& app);

// The gestures over the application's state: its flags, and the two actions above.
// Nothing happens before the state exists.
void start_gesture_listener(const platform::AppHandle& app);
void handle_double_copy(const platform::AppHandle& app);
void handle_alt_space(const platform::AppHandle& app);

}  // namespace zarvi::app
