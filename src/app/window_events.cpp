#include "app/window_events.hpp"

#include <array>
#include <chrono>
#include <string_view>

#include "app/app_state.hpp"
#include "base/config/window_labels.hpp"
#include "base/runtime/task_pool.hpp"

namespace zarvi {
namespace {

constexpr auto kept_windows = config::window_labels::all;

bool is_kept(std::string_view label) {
    for (auto kept : kept_windows) {
        if (kept == label) return true;
    }
    return false;
}

}  // namespace

void handle_window_event(const platform::AppHandle& app, platform::Window& window, platform::WindowEvent& event) {
    using platform::WindowEventKind;
    if (event.kind == WindowEventKind::close_requested) {
        if (is_kept(window.label())) {
            (void)window.hide();
            event.prevent_close = true;
        }
        return;
    }
    if (event.kind == WindowEventKind::focus_changed && !event.focused && window.label() == config::window_labels::main) {
        runtime::spawn([app] { hide_main_window_on_blur(app); });
    }
}

void hide_main_window_on_blur(const platform::AppHandle& app) {
    using namespace std::chrono_literals;
    runtime::sleep_for(50ms);
    auto window = app->window(config::window_labels::main);
    if (!window) return;
    if (auto focused = window->is_focused(); focused && *focused) return;
    auto shell = app->state().try_get<ShellState>();
    auto services = app->state().try_get<EngineServices>();
    if (!shell || !services) return;
    const bool pinned = commands::is_main_pinned(shell->window.main_pinned);
    const bool busy = services->translation_service->sessions.has_active_session();
    if (!pinned && !busy) (void)window->hide();
}

}  // namespace zarvi
