/*
 * Stands in for a platform::Window where a test needs only an object to pass around. The
 * constructor stores the label, label() hands it back, and the other overrides return fixed values
 * without reading or keeping their arguments. Setters and getters are therefore not connected:
 * after set_inner_size_physical(), inner_size() still gives a value-initialized PhysicalSize.
 */
#pragma once

// A window that has a label and nothing else: every operation succeeds and changes nothing.
// For code that only asks which window it deals with.

#include <optional>
#include <string>
#include <utility>

#include "platform/window.hpp"

namespace zarvi::testing {

class LabelOnlyWindow : public platform::Window {
public:
    explicit LabelOnlyWindow(std::string label) : label_(std::move(label)) {}
    // The reference points into this object, so it must not be used after the window is destroyed.
    [[nodiscard]] const std::string& label() const override { return label_; }
    platform::ShellResult<void> show() override { return {}; }
    platform::ShellResult<void> hide() override { return {}; }
    platform::ShellResult<void> set_focus() override { return {}; }
    platform::ShellResult<void> unminimize() override { return {}; }
    // Stays false even right after a successful set_focus().
    platform::ShellResult<bool> is_focused() override { return false; }
    // At 1.0 a logical length equals the physical one, so conversions leave numbers as they are.
    platform::ShellResult<double> scale_factor() override { return 1.0; }
    platform::ShellResult<platform::PhysicalSize> inner_size() override { return platform::PhysicalSize{}; }
    platform::ShellResult<platform::PhysicalSize> outer_size() override { return platform::PhysicalSize{}; }
    platform::ShellResult<platform::PhysicalPosition> outer_position() override { return platform::PhysicalPosition{}; }
    platform::ShellResult<void> set_outer_position(platform::PhysicalPosition) override { return {}; }
    platform::ShellResult<void> set_inner_size_logical(double, double) override { return {}; }
    platform::ShellResult<void> set_inner_size_physical(platform::PhysicalSize) override { return {}; }
    platform::ShellResult<void> set_page_height(std::optional<double>) override { return {}; }
    platform::ShellResult<std::optional<platform::Monitor>> current_monitor() override {
        // A successful result around an empty optional: the query worked and there is no monitor.
        return std::optional<platform::Monitor>{};
    }
    platform::ShellResult<std::optional<platform::Monitor>> primary_monitor() override {
        return std::optional<platform::Monitor>{};
    }

private:
    std::string label_;
};

}  // namespace zarvi::testing
