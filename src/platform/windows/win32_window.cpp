/*
 * Carries out window operations by passing a lambda to the UI queue's invoke, which runs it on the
 * UI thread and brings back its result or error. A caller on another thread blocks until the UI
 * thread's message loop reaches the job; a caller on the UI thread runs it directly. Both setters
 * of the inner size meet in resize_client, which does not switch threads itself and relies on them
 * for that. Sizes and positions are in pixels, except for the logical size, which is scaled by the
 * window's DPI first.
 */
#include "platform/windows/win32_window.hpp"

#include <cmath>

#include "platform/windows/win32_error.hpp"
#include "platform/windows/win32_monitors.hpp"

namespace zarvi::platform::windows {
namespace {

// Reads the thread's last error, so it has to be called right after the failed call, before
// another one replaces the code.
ShellResult<void> failed(const char* what) { return std::unexpected(std::string(what) + ": " + describe_last_error()); }

// The window's outer rectangle in screen coordinates, shared by outer_size and outer_position.
ShellResult<RECT> window_rect(HWND window) {
    RECT rect{};
    if (!::GetWindowRect(window, &rect)) return std::unexpected("cannot read the window frame: " + describe_last_error());
    return rect;
}

}  // namespace

Win32Window::Win32Window(std::string label, HWND window, Win32UiQueue& ui)
    : label_(std::move(label)), window_(window), ui_(ui) {}

ShellResult<void> Win32Window::show() {
    return ui_.invoke([this]() -> ShellResult<void> {
        // ShowWindow reports no failure, so this check is what lets a destroyed window come back
        // as an error.
        if (!::IsWindow(window_)) return std::unexpected(std::string("the window is gone"));
        ::ShowWindow(window_, SW_SHOW);  // answers the previous visibility, not a failure
        return {};
    });
}

ShellResult<void> Win32Window::hide() {
    return ui_.invoke([this]() -> ShellResult<void> {
        if (!::IsWindow(window_)) return std::unexpected(std::string("the window is gone"));
        ::ShowWindow(window_, SW_HIDE);
        return {};
    });
}

ShellResult<void> Win32Window::minimize() {
    return ui_.invoke([this]() -> ShellResult<void> {
        if (!::IsWindow(window_)) return std::unexpected(std::string("the window is gone"));
        ::ShowWindow(window_, SW_MINIMIZE);
        return {};
    });
}

ShellResult<void> Win32Window::unminimize() {
    return ui_.invoke([this]() -> ShellResult<void> {
        if (!::IsWindow(window_)) return std::unexpected(std::string("the window is gone"));
        // SW_RESTORE would also bring a maximized window back to its normal size, so it is sent
        // only to a minimized one.
        if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
        return {};
    });
}

ShellResult<void> Win32Window::set_focus() {
    return ui_.invoke([this]() -> ShellResult<void> {
        // Windows may refuse to let a process take the foreground. The refusal is returned as an
        // error and the keyboard focus is then left as it was.
        if (!::SetForegroundWindow(window_)) return failed("cannot bring the window to the front");
        ::SetFocus(window_);
        return {};
    });
}

ShellResult<bool> Win32Window::is_focused() {
    // Compares with the foreground window of the whole desktop, so focus on a control inside this
    // window still counts, while another program's window in front gives false.
    return ui_.invoke([this]() -> ShellResult<bool> { return ::GetForegroundWindow() == window_; });
}

ShellResult<double> Win32Window::scale_factor() {
    return ui_.invoke([this]() -> ShellResult<double> {
        const UINT dpi = ::GetDpiForWindow(window_);
        if (dpi == 0) return std::unexpected("cannot read the window's DPI: " + describe_last_error());
        return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    });
}

ShellResult<PhysicalSize> Win32Window::inner_size() {
    return ui_.invoke([this]() -> ShellResult<PhysicalSize> {
        RECT rect{};
        if (!::GetClientRect(window_, &rect)) return std::unexpected("cannot read the window size: " + describe_last_error());
        // A client rectangle starts at (0, 0), so its right and bottom are already the width and
        // height.
        return PhysicalSize{static_cast<std::uint32_t>(rect.right), static_cast<std::uint32_t>(rect.bottom)};
    });
}

ShellResult<PhysicalSize> Win32Window::outer_size() {
    return ui_.invoke([this]() -> ShellResult<PhysicalSize> {
        auto rect = window_rect(window_);
        if (!rect) return std::unexpected(rect.error());
        return PhysicalSize{static_cast<std::uint32_t>(rect->right - rect->left),
                            static_cast<std::uint32_t>(rect->bottom - rect->top)};
    });
}

ShellResult<PhysicalPosition> Win32Window::outer_position() {
    return ui_.invoke([this]() -> ShellResult<PhysicalPosition> {
        auto rect = window_rect(window_);
        if (!rect) return std::unexpected(rect.error());
        return PhysicalPosition{rect->left, rect->top};
    });
}

ShellResult<void> Win32Window::set_outer_position(PhysicalPosition position) {
    return ui_.invoke([this, position]() -> ShellResult<void> {
        // SWP_NOSIZE makes the two zero sizes ignored and SWP_NOZORDER the null window before
        // them; only the position changes, and the window is not activated.
        if (!::SetWindowPos(window_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
            return failed("cannot move the window");
        }
        return {};
    });
}

ShellResult<void> Win32Window::resize_client(LONG width, LONG height) {
    // The frame's size around a client area of that size, at the window's own DPI.
    RECT rect{0, 0, width, height};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
    // The rectangle grows outwards from the client area, so its left and top usually turn
    // negative. With borders of 8 and a top of 31, a client area of 800 by 600 becomes (-8, -31,
    // 808, 608), hence a window of 816 by 639. FALSE means that no menu bar is counted.
    if (!::AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, ::GetDpiForWindow(window_))) {
        return failed("cannot size the window");
    }
    if (!::SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return failed("cannot size the window");
    }
    return {};
}

ShellResult<void> Win32Window::set_inner_size_physical(PhysicalSize size) {
    return ui_.invoke([this, size]() -> ShellResult<void> {
        return resize_client(static_cast<LONG>(size.width), static_cast<LONG>(size.height));
    });
}

ShellResult<void> Win32Window::set_inner_size_logical(double width, double height) {
    return ui_.invoke([this, width, height]() -> ShellResult<void> {
        const double scale = static_cast<double>(::GetDpiForWindow(window_)) / USER_DEFAULT_SCREEN_DPI;
        // Rounds to the nearest pixel where a bare cast would cut off: at 144 DPI a width of 400.5
        // becomes 600.75 and then 601.
        return resize_client(static_cast<LONG>(std::lround(width * scale)), static_cast<LONG>(std::lround(height * scale)));
    });
}

// Answers success without touching the window, whatever height is given.
ShellResult<void> Win32Window::set_page_height(std::optional<double>) { return {}; }

ShellResult<std::optional<Monitor>> Win32Window::current_monitor() {
    return ui_.invoke([this] { return monitor_of_window(window_); });
}

ShellResult<std::optional<Monitor>> Win32Window::primary_monitor() {
    // The namespace is needed: inside the class the bare name would find this method instead of
    // the free function.
    return ui_.invoke([] { return windows::primary_monitor(); });
}

ShellResult<void> Win32Window::set_always_on_top(bool on_top) {
    return ui_.invoke([this, on_top]() -> ShellResult<void> {
        // HWND_NOTOPMOST takes the window out of the topmost group but leaves it above the
        // ordinary windows. The flags keep its position, size and activation as they are.
        if (!::SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)) {
            return failed("cannot change the window's stacking");
        }
        return {};
    });
}

}  // namespace zarvi::platform::windows
