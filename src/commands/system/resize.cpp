/*
 * Fits windows to the height of their content, with one path for the main window and one for a
 * fixed set of other windows. The main path limits the height by the monitor's size and sets no
 * position. The adaptive path collects window and monitor measures, lets compute_adaptive_layout
 * work out the result without touching a window, then applies size before position. Heights are
 * compared in logical pixels and positions in physical ones, and differences of up to one pixel
 * are left alone.
 */
#include "commands/system/resize.hpp"

#include "base/config/window_labels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zarvi::commands {
namespace {

// Logical pixels, so a scale of 1.5 makes it 36 physical pixels.
constexpr double margin_logical = 24.0;
// Gives way to the work area when that has less room than this.
constexpr double adaptive_floor = 160.0;
constexpr double main_floor = 200.0;
constexpr double main_share_of_monitor = 0.8;
constexpr double main_limit_without_monitor = 800.0;

constexpr std::array<std::string_view, 4> adaptive_labels{config::window_labels::history, config::window_labels::logs,
                                                          config::window_labels::about,
                                                          config::window_labels::permissions};

// Rounds half away from zero and saturates, as a float-to-int conversion that never wraps.
std::int32_t round_to_i32(double v) {
    // NaN would fail both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // The limits are compared as doubles before the cast, since casting a value out of range is
    // undefined.
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::uint32_t round_to_u32_at_least_1(double v) {
    if (std::isnan(v)) return 1;
    const double r = std::round(v);
    // Zero, negative values and fractions such as 0.4 give 1, so a window is never set to height
    // 0.
    if (r <= 1.0) return 1;
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// std::clamp would be undefined for hi < lo; the callers have checked lo <= hi.
double clamp_between(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

AdaptiveLayout compute_adaptive_layout(const AdaptiveLayoutInput& in) {
    // Keeps a zero or negative scale from reaching the division below.
    const double scale = std::max(in.scale_factor, std::numeric_limits<double>::epsilon());
    const double margin = margin_logical * scale;

    AdaptiveLayout out;
    const double left = in.work_x + margin;
    const double right = in.work_x + in.work_width - margin;
    const double max_x = right - in.outer_width;
    // A window wider than the band can't fit, so it is centred and sticks out equally on both
    // sides. With a work area from 0 to 1000 at scale 1, the band is 24 to 976: a 400 wide window
    // at 700 moves to 576, and a 1000 wide one goes to 24 + (952 - 1000) * 0.5 = 0.
    out.x = left > max_x ? left + (right - left - in.outer_width) * 0.5 : clamp_between(in.outer_x, left, max_x);

    double room = in.work_height - 2.0 * margin;
    // The frame is in physical pixels, so it comes off before the division by the scale. A work
    // height of 1040 at scale 1.25 with a frame of 40 gives 1040 - 60 = 980, then 940, then 752
    // logical. The lower bounds of 1 keep a tiny work area from giving zero or less.
    room = std::max(room, 1.0) - in.frame_height;
    room = std::max(room, 1.0) / scale;
    out.max_height = std::max(room, 1.0);

    // The floor is itself limited by max_height, so the result never exceeds it. With max_height
    // 752, a request of 100 gives 160 and one of 900 gives 752; with max_height 120, both give
    // 120.
    out.height = std::min(std::max(in.requested_height, std::min(out.max_height, adaptive_floor)), out.max_height);
    out.capped = in.requested_height > out.max_height + 0.5;

    const double top = in.work_y + margin;
    // Uses the height just chosen, not the window's present one, so that y suits the size about to
    // be set. For 752 at scale 1.25 with a frame of 40 this is 980, which fills the band from 30
    // to 1010 and leaves y = 30 as the only place.
    const double needed = scale * out.height + in.frame_height;
    const double bottom = in.work_y + in.work_height - margin;
    const double max_y = bottom - needed;
    out.y = top > max_y ? top + (bottom - top - needed) * 0.5 : clamp_between(in.outer_y, top, max_y);
    return out;
}

nlohmann::ordered_json to_json(const AdaptiveResizeResult& result) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["height"] = result.height;
    out["max_height"] = result.max_height;
    out["capped"] = result.capped;
    return out;
}

bool accepts_adaptive_resize(std::string_view label) {
    return std::find(adaptive_labels.begin(), adaptive_labels.end(), label) != adaptive_labels.end();
}

namespace {

// The most the main window's content may reach on its monitor, logical pixels.
platform::ShellResult<double> main_height_limit(platform::Window& window) {
    auto monitor = window.current_monitor();
    if (!monitor) return std::unexpected(std::move(monitor.error()));
    // Having no monitor is not an error here; the fixed limit is already logical and needs no
    // scale.
    if (!*monitor) return main_limit_without_monitor;
    auto scale = window.scale_factor();
    if (!scale) return std::unexpected(std::move(scale.error()));
    // The monitor's size is physical: 2160 at scale 2 is 1080 logical, which gives a limit of 864.
    return static_cast<double>((*monitor)->size.height) / *scale * main_share_of_monitor;
}

}  // namespace

platform::ShellResult<void> resize_main_window(platform::Shell& app, double height) {
    auto window = app.window(config::window_labels::main);
    // A missing main window counts as success, since there is nothing to resize.
    if (!window) return {};

    auto inner = window->inner_size();
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto scale = window->scale_factor();
    if (!scale) return std::unexpected(std::move(scale.error()));
    auto limit = main_height_limit(*window);
    if (!limit) return std::unexpected(std::move(limit.error()));

    // NaN is handled apart because std::max would return it when it comes first.
    double target = std::isnan(height) ? main_floor : std::max(height, main_floor);
    // Applied last, so the limit wins over the floor: a monitor 200 logical pixels high gives 160,
    // not 200.
    if (*limit < target) target = *limit;

    const double current = static_cast<double>(inner->height) / *scale;
    if (std::abs(current - target) > 1.0) {
        // The present width is converted and passed back, so that only the height is meant to
        // change.
        auto set = window->set_inner_size_logical(static_cast<double>(inner->width) / *scale, target);
        if (!set) return std::unexpected(std::move(set.error()));
    }
    return {};
}

platform::ShellResult<void> set_main_window_growing(platform::Shell& app, bool growing) {
    auto window = app.window(config::window_labels::main);
    if (!window) return {};
    // Handled before the limit is computed, so a failed monitor query can't stop the page from
    // returning to the window's height.
    if (!growing) return window->set_page_height(std::nullopt);
    auto limit = main_height_limit(*window);
    if (!limit) return std::unexpected(std::move(limit.error()));
    return window->set_page_height(*limit);
}

platform::ShellResult<AdaptiveResizeResult> resize_adaptive_window(platform::Window& window, double content_height) {
    if (!accepts_adaptive_resize(window.label())) {
        return std::unexpected("窗口 " + window.label() + " 不允许使用普通窗口自适应逻辑");
    }
    // Rejects NaN, infinity, zero and negative heights before the window is asked for anything.
    if (!std::isfinite(content_height) || content_height <= 0) return std::unexpected(std::string(content_height_text));

    auto current = window.current_monitor();
    if (!current) return std::unexpected(std::move(current.error()));
    // Asked for even when the current monitor is known, so an error here ends the call in either
    // case.
    auto primary = window.primary_monitor();
    if (!primary) return std::unexpected(std::move(primary.error()));
    // Refers into one of the two results above, which must stay alive and unmoved while it is
    // used.
    const auto& monitor = *current ? *current : *primary;
    // Unlike the main window, there is no fallback height, as the position also needs a work area.
    if (!monitor) return std::unexpected(std::string(no_work_area_text));

    auto scale = window.scale_factor();
    if (!scale) return std::unexpected(std::move(scale.error()));
    auto inner = window.inner_size();
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto outer = window.outer_size();
    if (!outer) return std::unexpected(std::move(outer.error()));
    auto position = window.outer_position();
    if (!position) return std::unexpected(std::move(position.error()));
    // Subtracts only when the result can't fall below zero; an outer height smaller than the inner
    // one counts as no frame.
    const double frame = outer->height >= inner->height ? static_cast<double>(outer->height - inner->height) : 0.0;

    const auto layout = compute_adaptive_layout({
        .requested_height = content_height,
        .scale_factor = *scale,
        .work_x = static_cast<double>(monitor->work_position.x),
        .work_y = static_cast<double>(monitor->work_position.y),
        .work_width = static_cast<double>(monitor->work_size.width),
        .work_height = static_cast<double>(monitor->work_size.height),
        .outer_x = static_cast<double>(position->x),
        .outer_y = static_cast<double>(position->y),
        .outer_width = static_cast<double>(outer->width),
        .frame_height = frame,
    });

    if (std::abs(static_cast<double>(inner->height) / *scale - layout.height) > 1.0) {
        // Keeps the physical width as read, which avoids a rounding trip through logical pixels.
        auto set = window.set_inner_size_physical({inner->width, round_to_u32_at_least_1(*scale * layout.height)});
        if (!set) return std::unexpected(std::move(set.error()));
    }

    const platform::PhysicalPosition target{round_to_i32(layout.x), round_to_i32(layout.y)};
    // Widened to 64 bits, as the difference of two far apart 32-bit coordinates could overflow.
    const auto dx = std::abs(static_cast<std::int64_t>(target.x) - position->x);
    const auto dy = std::abs(static_cast<std::int64_t>(target.y) - position->y);
    if (dx > 1 || dy > 1) {
        auto set = window.set_outer_position(target);
        if (!set) return std::unexpected(std::move(set.error()));
    }
    // Reports the computed layout, not sizes read back from the window, and does so even when
    // nothing had to change.
    return AdaptiveResizeResult{layout.height, layout.max_height, layout.capped};
}

std::span<const Command> resize_commands() {
    static const Command commands[] = {
        {"resize_main_window", RunsOn::task,
         [](CommandContext& ctx) -> CommandResult {
             auto height = ctx.number_arg("height");
             // The argument is checked before the app, so a bad height is the error reported when
             // both are missing.
             if (!height) return std::unexpected(height.error());
             if (!ctx.app()) return reject_text("无法获取应用");
             auto resized = resize_main_window(*ctx.app(), *height);
             if (!resized) return reject_text(std::move(resized.error()));
             return nullptr;
         }},
        {"set_main_window_growing", RunsOn::task,
         [](CommandContext& ctx) -> CommandResult {
             auto growing = ctx.bool_arg("growing");
             if (!growing) return std::unexpected(growing.error());
             if (!ctx.app()) return reject_text("无法获取应用");
             auto set = set_main_window_growing(*ctx.app(), *growing);
             if (!set) return reject_text(std::move(set.error()));
             return nullptr;
         }},
        {"resize_adaptive_window", RunsOn::task,
         [](CommandContext& ctx) -> CommandResult {
             // Here the window comes first, so without one the argument is not read at all.
             if (!ctx.window()) return reject_text("无法获取调用命令的窗口");
             auto content_height = ctx.number_arg("contentHeight");
             if (!content_height) return std::unexpected(content_height.error());
             return answer(resize_adaptive_window(*ctx.window(), *content_height));
         }},
    };
    return commands;
}

}  // namespace zarvi::commands
