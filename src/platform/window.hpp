#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/geometry.hpp"

namespace zarvi::platform {

// Window operations fail with the shell's own text.
template <class T>
using ShellResult = std::expected<T, std::string>;

// One top-level window of the shell, known by its label. Every operation may be called
// from any thread; the implementation carries it out on the UI thread and waits for it.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;

    virtual ShellResult<void> show() = 0;
    virtual ShellResult<void> hide() = 0;
    virtual ShellResult<void> set_focus() = 0;
    virtual ShellResult<void> unminimize() = 0;
    virtual ShellResult<bool> is_focused() = 0;

    virtual ShellResult<double> scale_factor() = 0;
    virtual ShellResult<PhysicalSize> inner_size() = 0;
    virtual ShellResult<PhysicalSize> outer_size() = 0;
    virtual ShellResult<PhysicalPosition> outer_position() = 0;
    virtual ShellResult<void> set_outer_position(PhysicalPosition position) = 0;
    virtual ShellResult<void> set_inner_size_logical(double width, double height) = 0;
    virtual ShellResult<void> set_inner_size_physical(PhysicalSize size) = 0;
    // Lays the window's page out at least this many logical pixels tall whatever the
    // window's own height, the part below the window cut off; empty: as tall as the window.
    // The page then keeps its size while the window grows up to that height.
    virtual ShellResult<void> set_page_height(std::optional<double> height) = 0;

    // The monitor the window is on, the primary monitor; empty when there is none.
    virtual ShellResult<std::optional<Monitor>> current_monitor() = 0;
    virtual ShellResult<std::optional<Monitor>> primary_monitor() = 0;
};

}  // namespace zarvi::platform
