#pragma once

#include <cstdint>

#include "platform/app_events.hpp"
#include "platform/shell.hpp"

namespace zarvi {

// Closing one of the six windows only hides it; the main window hides itself shortly
// after it loses the focus, unless it is pinned, a translation is running, or it has been
// brought up again since (commands::note_main_shown).
void handle_window_event(const platform::AppHandle& app, platform::Window& window, platform::WindowEvent& event);

// Called just before the main window is shown for the user (a gesture, the tray, a second
// start), so that a focus loss from before does not hide it again.
void note_main_shown(platform::Shell& app);

// `shows_at_blur`: commands::main_show_count when the focus went.
void hide_main_window_on_blur(const platform::AppHandle& app, std::uint64_t shows_at_blur);

}  // namespace zarvi
