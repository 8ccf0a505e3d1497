#include "platform/linux/linux_window.hpp"

#include <algorithm>
#include <cmath>

#include "base/logger/logger.hpp"
#include "platform/linux/gtk.hpp"
#include "platform/linux/ui_thread.hpp"
#include "platform/linux/view_headroom.hpp"
#include "platform/shell/work_area.hpp"

namespace zarvi::platform::linux_shell {
namespace {

int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

std::uint32_t to_physical(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}

}  // namespace

std::optional<Monitor> monitor_info(GdkMonitor* monitor) {
    if (monitor == nullptr) return std::nullopt;
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor info;
    info.position = {geometry.x * scale, geometry.y * scale};
    info.size = {to_physical(geometry.width, scale), to_physical(geometry.height, scale)};
    info.work_position = {work.x * scale, work.y * scale};
    info.work_size = {to_physical(work.width, scale), to_physical(work.height, scale)};
    info.scale_factor = scale;
    return info;
}

std::optional<Monitor> primary_monitor_info() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // X servers without a RandR primary output (Xvfb, some setups) still have a first monitor.
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    return monitor_info(primary);
}

LinuxWindow::LinuxWindow(const WindowDefinition& definition, GtkWindow* window, GtkWidget* headroom,
                         WebKitWebView* view, UserActionTime& user_time, std::function<void()> page_wanted)
    : label_(definition.label),
      min_width_(definition.min_width.value_or(1)),
      min_height_(definition.min_height.value_or(1)),
      window_(window),
      headroom_(headroom),
      view_(view),
      user_time_(user_time),
      page_wanted_(std::move(page_wanted)) {
    load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    map_handler_ = g_signal_connect(window_, "map-event", G_CALLBACK(on_map_event), this);
}

LinuxWindow::~LinuxWindow() {
    if (overdue_source_ != 0) g_source_remove(overdue_source_);
    if (load_handler_ != 0 && !destroyed_) g_signal_handler_disconnect(view_, load_handler_);
    if (map_handler_ != 0 && !destroyed_) g_signal_handler_disconnect(window_, map_handler_);
}

// A window whose page never finishes loading (a web process that hangs) still comes up
// after this. Most of a first load is the web process starting up, 1-1.5 s beside sixteen
// busy loops on two cores, and the whole machine may stall for seconds more: a window that
// comes up before its page has loaded drops the keys typed into it, so the limit is long.
constexpr guint first_load_limit_seconds = 20;

void LinuxWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<LinuxWindow*>(self)->first_load_done();
}

gboolean LinuxWindow::on_load_overdue(gpointer self) {
    auto* window = static_cast<LinuxWindow*>(self);
    window->overdue_source_ = 0;
    zarvi::log("ERROR", "页面在 " + std::to_string(first_load_limit_seconds) + " 秒内未载入完成，窗口先行显示: " + window->label_);
    window->first_load_done();
    return G_SOURCE_REMOVE;
}

void LinuxWindow::first_load_done() {
    if (!waits_for_first_load_) return;
    waits_for_first_load_ = false;
    if (load_handler_ != 0) {
        g_signal_handler_disconnect(view_, load_handler_);
        load_handler_ = 0;
    }
    if (overdue_source_ != 0) {
        g_source_remove(overdue_source_);
        overdue_source_ = 0;
    }
    if (destroyed_ || !show_pending_) return;
    show_pending_ = false;
    // The focus is asked for right after the map request and again once the window is
    // mapped. Without a window manager the server maps the window before it reads the next
    // request, so the focus comes with the map: asked for only at the map event, it waits
    // for this thread, which on a busy machine took more than a second after the window
    // appeared, and the keys typed meanwhile went elsewhere. A window manager may not manage
    // the window yet at the first request: for it the second, at the map event.
    present_on_map_ = focus_pending_;
    focus_pending_ = false;
    map_now();
    if (present_on_map_) present_now(present_time());
}

gboolean LinuxWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<LinuxWindow*>(self);
    if (window->present_on_map_) {
        window->present_on_map_ = false;
        window->present_now(window->present_time());
    }
    return FALSE;
}

template <class F>
auto LinuxWindow::on_ui(F&& job) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    return ui_thread::run([this, &job]() -> R {
        if (destroyed_) return std::unexpected("window " + label_ + " was destroyed");
        return job();
    });
}

void LinuxWindow::apply_inner_size(double width, double height) {
    const int w = static_cast<int>(std::lround(std::max(width, min_width_)));
    const int h = static_cast<int>(std::lround(std::max(height, min_height_)));
    // The window is not resizable by the user, so GTK keeps it at its size request.
    gtk_widget_set_size_request(GTK_WIDGET(window_), std::max(1, w), std::max(1, h));
    gtk_window_resize(window_, std::max(1, w), std::max(1, h));
}

PhysicalSize LinuxWindow::physical_inner_size() const {
    int w = 0;
    int h = 0;
    gtk_window_get_size(window_, &w, &h);
    const int scale = scale_of(window_);
    return {to_physical(w, scale), to_physical(h, scale)};
}

// How long after a show the window manager's placement is checked: it answers the map
// with one or two configure events, quickly even on a loaded machine.
constexpr auto manager_placement_window = std::chrono::seconds(2);

ShellResult<void> LinuxWindow::show() {
    return on_ui([&]() -> ShellResult<void> {
        if (waits_for_first_load_) {
            show_pending_ = true;
            if (overdue_source_ == 0) overdue_source_ = g_timeout_add_seconds(first_load_limit_seconds, on_load_overdue, this);
            if (page_wanted_) page_wanted_();
            return {};
        }
        map_now();
        return {};
    });
}

void LinuxWindow::map_now() {
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
        placed_by_manager_until_ = std::chrono::steady_clock::now() + manager_placement_window;
        // The map carries the action's time too: on it a window manager decides whether the
        // new window takes the focus. Before any action the map carries none, as before.
        gtk_widget_realize(GTK_WIDGET(window_));
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        if (const auto time = user_time()) gdk_x11_window_set_user_time(gdk_window, *time);
    }
    gtk_widget_show(GTK_WIDGET(window_));
}

void LinuxWindow::keep_inside_work_area_after_show() {
    if (std::chrono::steady_clock::now() >= placed_by_manager_until_) return;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkDisplay* display = gdk_display_get_default();
    if (gdk_window == nullptr || display == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    if (monitor == nullptr) return;
    // All in GDK's logical pixels: the frame (the decorations included) and the work area.
    GdkRectangle frame{};
    GdkRectangle work{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor area;
    area.work_position = {work.x, work.y};
    area.work_size = {static_cast<std::uint32_t>(std::max(0, work.width)),
                      static_cast<std::uint32_t>(std::max(0, work.height))};
    const PhysicalSize outer{static_cast<std::uint32_t>(std::max(0, frame.width)),
                             static_cast<std::uint32_t>(std::max(0, frame.height))};
    const PhysicalPosition inside = inside_work_area({frame.x, frame.y}, outer, area);
    if (inside.x != frame.x || inside.y != frame.y) gtk_window_move(window_, inside.x, inside.y);
}

ShellResult<void> LinuxWindow::hide() {
    return on_ui([&]() -> ShellResult<void> {
        show_pending_ = false;
        focus_pending_ = false;
        present_on_map_ = false;
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    });
}

ShellResult<void> LinuxWindow::set_focus() {
    return on_ui([&]() -> ShellResult<void> {
        if (show_pending_) {
            focus_pending_ = true;
            return {};
        }
        if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return {};
        present_now(present_time());
        return {};
    });
}

// The time of the user's latest action aimed at the program: the window manager's
// focus-stealing prevention lets the window forward as the answer to it, and refuses it once
// the user has acted in another program since. GDK keeps the time of the latest key or button
// press on our windows (a click on a page included: it sees the press before the view does).
// Before any action (the start-up's own show) there is none: a present then takes a fresh
// server time, which asks for the focus as if just asked for, as every request did before.
std::optional<guint32> LinuxWindow::user_time() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return std::nullopt;
    user_time_.note(gdk_x11_display_get_user_time(gdk_window_get_display(gdk_window)));
    return user_time_.latest();
}

// Without a window manager (none to take _NET_ACTIVE_WINDOW) the X server itself moves the
// focus, and it refuses a request older than the focus's last change whoever made it: with
// nothing there to prevent focus stealing, a fresh server time as before.
guint32 LinuxWindow::present_time() const {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return GDK_CURRENT_TIME;
    if (gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk_window),
                                            gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
        if (const auto time = user_time()) return *time;
    }
    return gdk_x11_get_server_time(gdk_window);
}

void LinuxWindow::present_now(guint32 time) {
    gtk_window_present_with_time(window_, time);
    // Sent now, not when the main loop next flushes: the keyboard hook may be holding
    // the typed keys until this request has moved the focus.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

ShellResult<void> LinuxWindow::unminimize() {
    return on_ui([&]() -> ShellResult<void> {
        gtk_window_deiconify(window_);
        return {};
    });
}

ShellResult<bool> LinuxWindow::is_focused() {
    return on_ui([&]() -> ShellResult<bool> {
        return gtk_widget_get_visible(GTK_WIDGET(window_)) && gtk_window_is_active(window_);
    });
}

ShellResult<double> LinuxWindow::scale_factor() {
    return on_ui([&]() -> ShellResult<double> { return static_cast<double>(scale_of(window_)); });
}

ShellResult<PhysicalSize> LinuxWindow::inner_size() {
    return on_ui([&]() -> ShellResult<PhysicalSize> { return physical_inner_size(); });
}

ShellResult<PhysicalSize> LinuxWindow::outer_size() {
    return on_ui([&]() -> ShellResult<PhysicalSize> {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        if (gdk_window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return physical_inner_size();
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        const int scale = scale_of(window_);
        return PhysicalSize{to_physical(frame.width, scale), to_physical(frame.height, scale)};
    });
}

ShellResult<PhysicalPosition> LinuxWindow::outer_position() {
    return on_ui([&]() -> ShellResult<PhysicalPosition> {
        int x = 0;
        int y = 0;
        gtk_window_get_position(window_, &x, &y);  // the frame's corner (north-west gravity)
        const int scale = scale_of(window_);
        return PhysicalPosition{x * scale, y * scale};
    });
}

ShellResult<void> LinuxWindow::set_outer_position(PhysicalPosition position) {
    return on_ui([&]() -> ShellResult<void> {
        const int scale = scale_of(window_);
        gtk_window_move(window_, position.x / scale, position.y / scale);
        return {};
    });
}

ShellResult<void> LinuxWindow::set_inner_size_logical(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        return std::unexpected("invalid window size");
    }
    return on_ui([&]() -> ShellResult<void> {
        apply_inner_size(width, height);
        return {};
    });
}

ShellResult<void> LinuxWindow::set_inner_size_physical(PhysicalSize size) {
    if (size.width == 0 || size.height == 0) return std::unexpected("invalid window size");
    return on_ui([&]() -> ShellResult<void> {
        const double scale = scale_of(window_);
        apply_inner_size(size.width / scale, size.height / scale);
        return {};
    });
}

ShellResult<void> LinuxWindow::set_page_height(std::optional<double> height) {
    if (height && (!std::isfinite(*height) || *height <= 0)) return std::unexpected("invalid page height");
    return on_ui([&]() -> ShellResult<void> {
        view_headroom_set_height(headroom_, height ? static_cast<int>(std::lround(*height)) : 0);
        return {};
    });
}

ShellResult<std::optional<Monitor>> LinuxWindow::current_monitor() {
    return on_ui([&]() -> ShellResult<std::optional<Monitor>> {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
        GdkDisplay* display = gdk_display_get_default();
        if (gdk_window == nullptr || display == nullptr) return std::optional<Monitor>{};
        return monitor_info(gdk_display_get_monitor_at_window(display, gdk_window));
    });
}

ShellResult<std::optional<Monitor>> LinuxWindow::primary_monitor() {
    return on_ui([&]() -> ShellResult<std::optional<Monitor>> { return primary_monitor_info(); });
}

}  // namespace zarvi::platform::linux_shell
