#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_registry.hpp"
#include "platform/shell.hpp"

namespace zarvi::commands {

inline constexpr std::string_view content_height_text = "内容高度必须是正数";
inline constexpr std::string_view no_work_area_text = "无法获取窗口所在显示器的工作区";

// What `compute_adaptive_layout` works from: physical pixels, except the requested
// content height (logical).
struct AdaptiveLayoutInput {
    double requested_height = 0;
    double scale_factor = 1;
    double work_x = 0;
    double work_y = 0;
    double work_width = 0;
    double work_height = 0;
    double outer_x = 0;
    double outer_y = 0;
    double outer_width = 0;
    double frame_height = 0;  // outer height minus inner height
};

struct AdaptiveLayout {
    double x = 0;           // new outer position, physical
    double y = 0;
    double height = 0;      // content height given, logical
    double max_height = 0;  // the most the work area allows, logical, at least 1
    bool capped = false;    // the request exceeded max_height by more than 0.5
};

// Fits the content height to the work area less a margin of 24 logical pixels on each
// side (at least 160 when there is room) and keeps the window inside that band.
AdaptiveLayout compute_adaptive_layout(const AdaptiveLayoutInput& in);

struct AdaptiveResizeResult {
    double height = 0;
    double max_height = 0;
    bool capped = false;
};

// {"height", "max_height", "capped"} in this order.
nlohmann::ordered_json to_json(const AdaptiveResizeResult& result);

// Windows that `resize_adaptive_window` serves.
bool accepts_adaptive_resize(std::string_view label);

// Keeps the main window's content between 200 and 80 % of its monitor's height (800 with
// no monitor), in logical pixels; changes below 1 logical pixel are skipped.
platform::ShellResult<void> resize_main_window(platform::Shell& app, double height);

// While the main window grows with its content (`growing`), its page is laid out as tall as
// the window may reach (resize_main_window's limit, as a page of a window at that limit is),
// so that a growth step only uncovers more of a page already laid out; otherwise the page
// is as tall as the window. The page says when it grows and when nothing of it may depend
// on the window's own height.
platform::ShellResult<void> set_main_window_growing(platform::Shell& app, bool growing);

// Gives the calling window's content the requested height within its work area.
platform::ShellResult<AdaptiveResizeResult> resize_adaptive_window(platform::Window& window, double content_height);

// resize_main_window ("height": number), set_main_window_growing ("growing": boolean),
// resize_adaptive_window ("contentHeight": number).
std::span<const Command> resize_commands();

}  // namespace zarvi::commands
