#pragma once

#include <windows.h>

#include <string>

#include "platform/window.hpp"
#include "platform/windows/win32_ui_queue.hpp"

namespace zarvi::platform::windows {

// The window operations of one top-level Win32 window, carried out on the UI thread (the
// caller waits). The window itself (and what it shows) belongs to whoever made it; this
// does not destroy it.
class Win32Window final : public Window {
public:
    Win32Window(std::string label, HWND window, Win32UiQueue& ui);

    [[nodiscard]] const std::string& label() const override { return label_; }
    [[nodiscard]] HWND handle() const { return window_; }

    ShellResult<void> show() override;
    ShellResult<void> hide() override;
    ShellResult<void> set_focus() override;
    ShellResult<void> unminimize() override;
    ShellResult<bool> is_focused() override;

    ShellResult<double> scale_factor() override;
    ShellResult<PhysicalSize> inner_size() override;
    ShellResult<PhysicalSize> outer_size() override;
    ShellResult<PhysicalPosition> outer_position() override;
    ShellResult<void> set_outer_position(PhysicalPosition position) override;
    ShellResult<void> set_inner_size_logical(double width, double height) override;
    ShellResult<void> set_inner_size_physical(PhysicalSize size) override;
    // What the window shows is not this layer's: there is no page here to lay out, and the
    // window keeps its size.
    ShellResult<void> set_page_height(std::optional<double> height) override;

    ShellResult<std::optional<Monitor>> current_monitor() override;
    ShellResult<std::optional<Monitor>> primary_monitor() override;

    // Kept above every window that is not topmost itself (the main window's always-on-top).
    ShellResult<void> set_always_on_top(bool on_top);
    ShellResult<void> minimize();

private:
    ShellResult<void> resize_client(LONG width, LONG height);

    std::string label_;
    HWND window_;
    Win32UiQueue& ui_;
};

}  // namespace zarvi::platform::windows
