#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/shell.hpp"

namespace zarvi::app {

inline constexpr std::string_view no_monitor_text = "无法获取显示器信息";

// Horizontally centred on the monitor's full rectangle (a wider window overhangs both
// sides equally), the top edge 5 % of the monitor's height below its top.
platform::PhysicalPosition centred_top_position(const platform::Monitor& monitor, std::uint32_t outer_width);

// The first monitor whose full rectangle holds the point; left and top edges belong to
// the monitor, right and bottom edges do not.
std::optional<platform::Monitor> monitor_at(std::span<const platform::Monitor> monitors,
                                            platform::CursorPosition point);

// Both placements put the window at `centred_top_position`, moved inside the monitor's
// work area where it would reach under a panel or off the screen.

// Places the window on the monitor it is on; without a monitor it stays where it is.
platform::ShellResult<void> place_window_on_current_monitor(platform::Window& window);

// Places the window on the monitor under the cursor; else on its own monitor; else on
// the primary one; else fails with "无法获取显示器信息".
platform::ShellResult<void> place_window_on_cursor_monitor(platform::Shell& app, platform::Window& window);

}  // namespace zarvi::app
