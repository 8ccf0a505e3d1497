/*
 * Reads the monitors and the cursor through Win32 calls and passes a failed call on as an error
 * text. The monitor lookups first find a handle and then leave the rest to describe_monitor, which
 * turns it into rectangles and a scale. In the two single lookups, finding no monitor is an empty
 * optional, not an error.
 */
#include "platform/windows/win32_monitors.hpp"

#include <shellscalingapi.h>

#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

PhysicalPosition position_of(const RECT& rect) { return {rect.left, rect.top}; }
// The right and bottom edges lie just outside the rectangle, so the plain difference is the size:
// from -1920 to 0 is 1920 wide.
PhysicalSize size_of(const RECT& rect) {
    return {static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

}  // namespace

void enable_per_monitor_dpi_awareness() {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

ShellResult<Monitor> describe_monitor(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return std::unexpected("cannot read the monitor: " + describe_last_error());
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    const HRESULT dpi = ::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
    if (FAILED(dpi) || dpi_x == 0) {
        return std::unexpected("cannot read the monitor's DPI: " + describe_error(static_cast<unsigned long>(dpi)));
    }
    Monitor out;
    out.position = position_of(info.rcMonitor);
    out.size = size_of(info.rcMonitor);
    out.work_position = position_of(info.rcWork);
    out.work_size = size_of(info.rcWork);
    // A DPI of 144 gives 144 / 96 = 1.5; without the cast the integer division would give 1.
    out.scale_factor = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
    return out;
}

ShellResult<std::vector<Monitor>> list_monitors() {
    std::vector<HMONITOR> handles;
    // The lambda captures nothing, so that it can serve as the C callback; the vector reaches it
    // through the LPARAM instead. The enumeration finishes before the call returns, so the local
    // vector outlives its use. Returning TRUE asks for the next monitor.
    const BOOL listed = ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&handles));
    if (!listed) return std::unexpected("cannot list the monitors: " + describe_last_error());
    std::vector<Monitor> monitors;
    for (HMONITOR handle : handles) {
        auto monitor = describe_monitor(handle);
        // One monitor that cannot be described fails the whole list; a partial list is not
        // returned.
        if (!monitor) return std::unexpected(monitor.error());
        monitors.push_back(*monitor);
    }
    return monitors;
}

ShellResult<std::optional<Monitor>> primary_monitor() {
    // The primary monitor's top left corner is the origin of the virtual screen.
    const HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr) return std::optional<Monitor>();
    auto described = describe_monitor(monitor);
    if (!described) return std::unexpected(described.error());
    return std::optional<Monitor>(*described);
}

ShellResult<std::optional<Monitor>> monitor_of_window(HWND window) {
    const HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr) return std::optional<Monitor>();
    auto described = describe_monitor(monitor);
    if (!described) return std::unexpected(described.error());
    return std::optional<Monitor>(*described);
}

ShellResult<CursorPosition> cursor_position() {
    POINT point{};
    if (!::GetCursorPos(&point)) return std::unexpected("cannot read the cursor position: " + describe_last_error());
    return CursorPosition{static_cast<double>(point.x), static_cast<double>(point.y)};
}

}  // namespace zarvi::platform::windows
