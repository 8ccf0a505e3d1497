/*
 * Finishes the start of the application in one sequence: it waits for the core services, hands
 * them to the app's state, then brings up the gesture listener, the tray and the main window. If
 * the services failed, it records that in StartupState and shows the main window alone, without
 * gestures or tray.
 */
#include "app/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app_state.hpp"
#include "app/main_window_gestures.hpp"
#include "app/tray_icon_image.hpp"
#include "app/tray_menu.hpp"
#include "app/window_placement.hpp"
#include "base/config/window_labels.hpp"
#include "base/logger/logger.hpp"

namespace zarvi {
namespace {

void set_status(const platform::AppHandle& app, StartupStatus status) {
    if (auto startup = app->state().try_get<StartupState>()) startup->set(std::move(status));
}

std::expected<void, std::string> bring_up(const platform::AppHandle& app) {
    set_status(app, StartupStatus::ready());

    log("INFO", "正在启动热键监听器...");
    app::start_gesture_listener(app);

    log("INFO", "正在初始化系统托盘...");
    // Without a ShellState the menu is built as if developer mode were off, and the tray handle is
    // not stored.
    auto shell = app->state().try_get<ShellState>();
    const bool dev_mode = shell && shell->window.dev_mode_enabled.get();
    auto menu = build_tray_menu(app, dev_mode);
    if (!menu) return std::unexpected(menu.error());

    auto icon = decode_tray_icon_image();
    // An icon that cannot be decoded ends the process here, while a menu or tray failure goes back
    // to the caller as an error.
    if (!icon) {
        std::fputs("Failed to load icon\n", stderr);
        std::exit(EXIT_FAILURE);
    }

    platform::TrayIconSpec spec{
        std::move(*icon),
        std::move(*menu),
        [app](const std::string& id) { handle_tray_menu_event(app, id); },
        [app] { handle_tray_icon_event(app); },
    };
    auto tray = app->create_tray_icon(std::move(spec));
    if (!tray) return std::unexpected(tray.error());
    if (shell) {
        // refresh_tray_menu reads the icon under the same mutex, so the handle must be stored
        // under it.
        std::lock_guard lock(shell->tray->mutex);
        shell->tray->icon = std::move(*tray);
    }

    log("INFO", "系统托盘初始化完成");
    log("INFO", "应用初始化完成");

    // Moved while still hidden, so it does not appear at its old place first; a failed placement
    // does not stop it from being shown.
    if (auto main = get_main_window(app)) {
        (void)app::place_window_on_current_monitor(*main);
        (void)main->show();
        (void)main->set_focus();
    }
    return {};
}

}  // namespace

std::shared_ptr<platform::Window> get_main_window(const platform::AppHandle& app) { return app->window(config::window_labels::main); }

std::expected<void, std::string> setup(const platform::AppHandle& app, std::future<CoreServices> begun) {
    // Blocks until the initialisation ends and rethrows whatever it threw; a future's result can
    // be taken only once.
    auto services = begun.get();
    if (services) {
        manage_app_state(app->state(), std::move(services->shell), std::move(services->services));
        return bring_up(app);
    }

    const auto& error = services.error();
    log("ERROR", "应用核心服务初始化失败: " + to_text(error));
    set_status(app, StartupStatus::failed(error));
    if (auto main = get_main_window(app)) {
        (void)main->show();
        (void)main->set_focus();
    }
    // Success although the services failed: an error would abandon the start, and with it the
    // window just shown.
    return {};
}

std::expected<void, std::string> setup(const platform::AppHandle& app, const CoreServiceSources& sources) {
    return setup(app, begin_core_services(sources));
}

}  // namespace zarvi
