#include "app/tray_menu.hpp"

#include "app/app_state.hpp"
#include "app/window_events.hpp"
#include "app/window_placement.hpp"
#include "base/config/window_labels.hpp"

namespace zarvi {
namespace {

// What each item of the menu shows, and whether the window is placed on the current monitor
// first.
struct Target {
    std::string_view id;
    std::string_view window;
    bool place;
};
constexpr Target targets[] = {
    {"show", config::window_labels::main, true},
    {"logs", config::window_labels::logs, true},
    {"about", config::window_labels::about, true},
    {"history", config::window_labels::history, false},
    {"settings", config::window_labels::settings, false},
};

}  // namespace

platform::ShellResult<platform::Menu> build_tray_menu(const platform::AppHandle& app, bool dev_mode) {
    std::vector<platform::MenuItem> items{
        {"show", "打开翻译窗口 (Alt+Space)"},
        {"settings", "打开设置"},
        {"history", "历史"},
        {"about", "关于"},
    };
    if (dev_mode) items.push_back({"logs", "日志"});
    items.push_back({"quit", "退出"});
    return app->create_menu(std::move(items));
}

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
    for (const auto& target : targets) {
        if (target.id != item_id) continue;
        auto window = app->window(target.window);
        if (!window) return;
        if (target.place) (void)app::place_window_on_current_monitor(*window);
        if (target.window == config::window_labels::main) note_main_shown(*app);
        (void)window->show();
        (void)window->set_focus();
        return;
    }
}

void handle_tray_menu_opened(const platform::AppHandle& app) {
    auto shell = app->state().try_get<ShellState>();
    const bool dev_mode = shell && shell->window.dev_mode_enabled.get();
    for (const auto& target : targets) {
        if (target.id == "logs" && !dev_mode) continue;
        app->prepare_window(target.window);
    }
}

void handle_tray_icon_event(const platform::AppHandle&) {}

void on_second_instance(const platform::AppHandle& app, const std::vector<std::string>&, const std::string&) {
    auto window = app->window(config::window_labels::main);
    if (!window) return;
    note_main_shown(*app);
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace zarvi
