#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "platform/linux/gtk.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/user_action_time.hpp"
#include "platform/window.hpp"

namespace zarvi::platform::linux_shell {

// One GTK top-level window holding one web view. Operations may be called from any
// thread; they run on the UI thread, and the caller waits.
class LinuxWindow : public Window {
public:
    // `headroom` (a view_headroom) holds the view inside the window; `user_time`, the shell's,
    // outlives the window. `page_wanted` runs (UI thread) when a show waits for the page's
    // first load: a page whose turn to load has not come loads then.
    LinuxWindow(const WindowDefinition& definition, GtkWindow* window, GtkWidget* headroom, WebKitWebView* view,
                UserActionTime& user_time, std::function<void()> page_wanted);
    ~LinuxWindow() override;
    LinuxWindow(const LinuxWindow&) = delete;
    LinuxWindow& operator=(const LinuxWindow&) = delete;

    [[nodiscard]] const std::string& label() const override { return label_; }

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
    ShellResult<void> set_page_height(std::optional<double> height) override;

    ShellResult<std::optional<Monitor>> current_monitor() override;
    ShellResult<std::optional<Monitor>> primary_monitor() override;

    // UI thread only.
    [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
    [[nodiscard]] WebKitWebView* view() const { return view_; }
    [[nodiscard]] bool destroyed() const { return destroyed_; }
    void mark_destroyed() { destroyed_ = true; }
    // Applies a logical content size, kept at or above the window's minimum.
    void apply_inner_size(double width, double height);
    [[nodiscard]] PhysicalSize physical_inner_size() const;
    // For a moment after each show, where the window manager placed the window: a window
    // that reaches under a panel or off its monitor is moved wholly inside the work area.
    // Called on each configure event.
    void keep_inside_work_area_after_show();

private:
    template <class F>
    auto on_ui(F&& job) -> std::invoke_result_t<F>;
    // UI thread.
    void map_now();
    [[nodiscard]] std::optional<guint32> user_time() const;
    [[nodiscard]] guint32 present_time() const;
    void present_now(guint32 time);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_overdue(gpointer self);
    static gboolean on_map_event(GtkWidget* widget, GdkEvent* event, gpointer self);
    void first_load_done();

    std::string label_;
    double min_width_;
    double min_height_;
    GtkWindow* window_;
    GtkWidget* headroom_;
    WebKitWebView* view_;
    UserActionTime& user_time_;
    std::atomic<bool> destroyed_{false};
    std::chrono::steady_clock::time_point placed_by_manager_until_{};  // UI thread only
    // A window is first shown once its page has loaded: before, its view is a flat
    // rectangle that drops the keys typed into it, and the page's own guards (a copy with
    // nothing selected leaves the clipboard alone) are not in place. A show or focus asked
    // for meanwhile waits for the load (UI thread only).
    bool waits_for_first_load_ = true;
    std::function<void()> page_wanted_;
    bool show_pending_ = false;
    bool focus_pending_ = false;
    bool present_on_map_ = false;
    gulong load_handler_ = 0;
    gulong map_handler_ = 0;
    guint overdue_source_ = 0;
};

// A monitor of the default display in physical pixels; empty for none.
std::optional<Monitor> monitor_info(GdkMonitor* monitor);
// The primary monitor, else the first one; empty when there is none.
std::optional<Monitor> primary_monitor_info();

}  // namespace zarvi::platform::linux_shell
