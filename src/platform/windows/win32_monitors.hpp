#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/window.hpp"

namespace zarvi::platform::windows {

// Makes the process aware of each monitor's own DPI, so that positions and sizes are
// physical pixels (the application manifest would say the same). Call before any window.
void enable_per_monitor_dpi_awareness();

// A monitor's full rectangle, its work area (without the taskbar) and its scale, the
// monitor's effective DPI over 96.
ShellResult<Monitor> describe_monitor(HMONITOR monitor);

// Every monitor, in the order the system lists them.
ShellResult<std::vector<Monitor>> list_monitors();
// The monitor that holds the point (0, 0).
ShellResult<std::optional<Monitor>> primary_monitor();
// The monitor that holds most of the window; empty when it lies on none.
ShellResult<std::optional<Monitor>> monitor_of_window(HWND window);

ShellResult<CursorPosition> cursor_position();

}  // namespace zarvi::platform::windows
