/*
 * Builds the tray menu from one table and turns a chosen item back into an action through the same
 * table. An item's id goes into the menu and comes back in the menu event, where it selects the
 * window to show. The menu can be rebuilt later, when developer mode may have changed, and put on
 * the existing icon. A second start of the program shows the main window much as the tray does.
 */
#include "app/tray_menu.hpp"

#include "app/app_state.hpp"
#include "app/window_events.hpp"
#include "app/window_placement.hpp"
#include "base/config/window_labels.hpp"

namespace zarvi {
namespace {

// The menu's items in their order: the window each shows (none for quit), whether that window
// is placed on the current monitor first, and whether the item is there in developer mode only.
struct Item {
    std::string_view id;
    std::string_view label;
    std::string_view window;
    bool place;
    bool dev_only;
};
// A new item that opens a window needs only a row here; one without a window, like quit, needs its
// own branch in handle_tray_menu_event.
constexpr Item items[] = {
    {"show", "打开翻译窗口 (Alt+Space)", config::window_labels::main, true, false},
    {"settings", "打开设置", config::window_labels::settings, false, false},
    {"history", "历史", config::window_labels::history, false, false},
    {"about", "关于", config::window_labels::about, true, false},
    {"logs", "日志", config::window_labels::logs, true, true},
    {"quit", "退出", {}, false, false},
};

bool listed(const Item& item, bool dev_mode) { return !item.dev_only || dev_mode; }

}  // namespace

platform::ShellResult<platform::Menu> build_tray_menu(const platform::AppHandle& app, bool dev_mode) {
    std::vector<platform::MenuItem> menu;
    for (const auto& item : items) {
        if (listed(item, dev_mode)) menu.push_back({std::string(item.id), std::string(item.label)});
    }
    return app->create_menu(std::move(menu));
}

// Keeps the present menu if there is no ShellState or the new one cannot be built. The mutex is
// taken only after the build and guards the icon, which is empty until bring_up has stored it.
void refresh_tray_menu(const platform::AppHandle& app) {
    auto shell = app->state().try_get<ShellState>();
    if (!shell) return;
    auto menu = build_tray_menu(app, shell->window.dev_mode_enabled.get());
    if (!menu) return;
    std::lock_guard lock(shell->tray->mutex);
    if (shell->tray->icon) (void)shell->tray->icon->set_menu(std::move(*menu));
}

void handle_tray_menu_event(const platform::AppHandle& app, const std::string& item_id) {
    if (item_id == "quit") {
        app->exit(0);
        return;
    }
    // An id that matches no row with a window falls through the loop and does nothing.
    for (const auto& item : items) {
        if (item.id != item_id || item.window.empty()) continue;
        auto window = app->window(item.window);
        if (!window) return;
        if (item.place) (void)app::place_window_on_current_monitor(*window);
        // Must come before show: a blur check still waiting in hide_main_window_on_blur then sees
        // a changed count and leaves the window open.
        if (item.window == config::window_labels::main) note_main_shown(*app);
        (void)window->show();
        (void)window->set_focus();
        return;
    }
}

// Events on the icon itself have no effect; only menu items act.
void handle_tray_icon_event(const platform::AppHandle&) {}

// The second start's arguments and directory are ignored, and the window is shown where it last
// was, without placement.
void on_second_instance(const platform::AppHandle& app, const std::vector<std::string>&, const std::string&) {
    auto window = app->window(config::window_labels::main);
    if (!window) return;
    note_main_shown(*app);
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace zarvi
