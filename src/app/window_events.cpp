/*
 * Decides what happens when a window is asked to close or the main window loses the focus. A close
 * request is answered at once, while a focus loss starts a background task that waits briefly,
 * checks the state again and only then hides the window. A count of the main window's shows, taken
 * at the focus loss, tells that task whether the window was brought up in between.
 */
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
        // A window with any other label keeps prevent_close untouched, so its close request goes
        // through.
        if (is_kept(window.label())) {
            (void)window.hide();
            event.prevent_close = true;
        }
        return;
    }
    if (event.kind == WindowEventKind::focus_changed && !event.focused && window.label() == config::window_labels::main) {
        auto shell = app->state().try_get<ShellState>();
        // Read here and not in the task, which would miss a show during its wait: with 3 at the
        // blur and 4 after it, the window stays.
        const std::uint64_t shows = shell ? commands::main_show_count(shell->window) : 0;
        runtime::spawn([app, shows] { hide_main_window_on_blur(app, shows); });
    }
}

void note_main_shown(platform::Shell& app) {
    if (auto shell = app.state().try_get<ShellState>()) commands::note_main_shown(shell->window);
}

void hide_main_window_on_blur(const platform::AppHandle& app, std::uint64_t shows_at_blur) {
    using namespace std::chrono_literals;
    runtime::sleep_for(50ms);
    auto window = app->window(config::window_labels::main);
    if (!window) return;
    // A failed focus query counts as not focused, so the checks below still decide.
    if (auto focused = window->is_focused(); focused && *focused) return;
    auto shell = app->state().try_get<ShellState>();
    auto services = app->state().try_get<EngineServices>();
    if (!shell || !services) return;
    // Brought up again meanwhile (Alt+Space right after Escape hid it): its focus is on the
    // way, held back while the keyboard hook keeps the typed keys for it.
    if (commands::main_show_count(shell->window) != shows_at_blur) return;
    const bool pinned = commands::is_main_pinned(shell->window.main_pinned);
    const bool busy = services->translation_service->sessions.has_active_session();
    if (!pinned && !busy) (void)window->hide();
}

}  // namespace zarvi
