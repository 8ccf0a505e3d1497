#include "app/window_placement.hpp"

#include <algorithm>
#include <limits>

#include "platform/shell/work_area.hpp"

namespace zarvi::app {
namespace {

std::int32_t clamp_to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Where the arithmetic puts the window, then moved as far as it must be to lie wholly
// inside the work area: no part under a panel or off the screen.
platform::ShellResult<void> place_on(platform::Window& window, const platform::Monitor& monitor,
                                     platform::PhysicalSize outer) {
    return window.set_outer_position(
        platform::inside_work_area(centred_top_position(monitor, outer.width), outer, monitor));
}

}  // namespace

platform::PhysicalPosition centred_top_position(const platform::Monitor& monitor, std::uint32_t outer_width) {
    // Division truncates toward zero, as for the signed difference of the two widths.
    const std::int64_t offset_x =
        (static_cast<std::int64_t>(monitor.size.width) - static_cast<std::int64_t>(outer_width)) / 2;
    const auto offset_y = static_cast<std::int64_t>(static_cast<double>(monitor.size.height) * 0.05);
    return {clamp_to_i32(monitor.position.x + offset_x), clamp_to_i32(monitor.position.y + offset_y)};
}

std::optional<platform::Monitor> monitor_at(std::span<const platform::Monitor> monitors,
                                            platform::CursorPosition point) {
    for (const auto& m : monitors) {
        const double left = m.position.x;
        const double top = m.position.y;
        const double right = left + static_cast<double>(m.size.width);
        const double bottom = top + static_cast<double>(m.size.height);
        if (left <= point.x && point.x < right && top <= point.y && point.y < bottom) return m;
    }
    return std::nullopt;
}

platform::ShellResult<void> place_window_on_current_monitor(platform::Window& window) {
    auto size = window.outer_size();
    if (!size) return std::unexpected(std::move(size.error()));
    auto monitor = window.current_monitor();
    if (!monitor) return std::unexpected(std::move(monitor.error()));
    if (!*monitor) return {};
    return place_on(window, **monitor, *size);
}

platform::ShellResult<void> place_window_on_cursor_monitor(platform::Shell& app, platform::Window& window) {
    auto cursor = app.cursor_position();
    if (!cursor) return std::unexpected(std::move(cursor.error()));
    auto monitors = app.available_monitors();
    if (!monitors) return std::unexpected(std::move(monitors.error()));

    auto target = monitor_at(*monitors, *cursor);
    if (!target) {
        // Failures of these two fallbacks only mean there is nothing to fall back on.
        if (auto current = window.current_monitor(); current && *current) target = **current;
    }
    if (!target) {
        if (auto primary = window.primary_monitor(); primary && *primary) target = **primary;
    }
    if (!target) return std::unexpected(std::string(no_monitor_text));

    auto size = window.outer_size();
    if (!size) return std::unexpected(std::move(size.error()));
    return place_on(window, *target, *size);
}

}  // namespace zarvi::app
