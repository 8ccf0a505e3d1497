#pragma once

#include "platform/app_events.hpp"
#include "platform/shell.hpp"

namespace zarvi {

// Closing one of the six windows only hides it; the main window hides itself shortly
// after it loses the focus, unless it is pinned or a translation is running.
void handle_window_event(const platform::AppHandle& app, platform::Window& window, platform::WindowEvent& event);

void hide_main_window_on_blur(const platform::AppHandle& app);

}  // namespace zarvi
