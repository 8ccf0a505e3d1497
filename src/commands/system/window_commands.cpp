/*
 * Shows, focuses and hides windows, pins the main window, reports the hotkey status and turns dev
 * mode on, all at a page's request. The functions answer JSON or a plain error text, and the table
 * at the end gives them their command names, fetches arguments and state from the context and
 * passes the outcome through answer. The flags in WindowState are shared with the shell, so a
 * change made here is seen there too.
 */
#include "commands/system/window_commands.hpp"

#include "base/config/window_labels.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::commands {

WindowCommandResult show_settings_window(const platform::AppHandle& app) {
    auto window = app->window(config::window_labels::settings);
    // A settings window that does not exist is no failure: the caller gets the same null as after
    // a successful show.
    if (!window) return nullptr;
    if (auto shown = window->show(); !shown) return std::unexpected(shown.error());
    if (auto focused = window->set_focus(); !focused) return std::unexpected(focused.error());
    return nullptr;
}

WindowCommandResult show_permissions_window(const platform::AppHandle& app) {
    auto window = app->window(config::window_labels::permissions);
    // Unlike the settings window, a missing permissions window is reported as an error.
    if (!window) return std::unexpected(std::string("权限助手窗口未创建"));
    if (auto r = window->show(); !r) return std::unexpected(r.error());
    // The first step that fails ends the sequence, so an error can leave the window shown but
    // without focus.
    if (auto r = window->unminimize(); !r) return std::unexpected(r.error());
    if (auto r = window->set_focus(); !r) return std::unexpected(r.error());
    return nullptr;
}

WindowCommandResult hide_window(platform::Window& caller) {
    if (auto hidden = caller.hide(); !hidden) return std::unexpected(hidden.error());
    return nullptr;
}

WindowCommandResult set_main_pinned(WindowState& window, bool pinned) {
    store_main_pinned(window.main_pinned, pinned);
    return nullptr;
}

WindowCommandResult get_main_pinned(WindowState& window) { return is_main_pinned(window.main_pinned); }

nlohmann::ordered_json hotkey_status_json(bool alt_space_held_elsewhere) {
    return {{"alt_space_held_elsewhere", alt_space_held_elsewhere}};
}

WindowCommandResult get_hotkey_status(WindowState& window) {
    return hotkey_status_json(window.alt_space_held_elsewhere.get());
}

WindowCommandResult enable_dev_mode(const platform::AppHandle& app, EngineServices& services, WindowState& window) {
    // The flag is tested and set in one call. When it was already on, the answer is null, with no
    // write, menu rebuild or event.
    if (!window.dev_mode_enabled.set_if_false()) return nullptr;
    auto stored = store_setting(services.db, settings_keys::dev_mode, "true");
    if (!stored) {
        // Nothing was stored: drop the flag again so that the next call tries anew
        // instead of answering success without writing.
        window.dev_mode_enabled.set(false);
        return std::unexpected(stored.error().message);
    }
    // The callback may be unset, and calling an empty std::function throws. It runs after the flag
    // is set, because the menu is built to match that flag.
    if (window.refresh_tray_menu) window.refresh_tray_menu(app);
    (void)app->emit("dev-mode-changed", true);
    // The result of the event is dropped, so a failed emit does not turn the stored setting into
    // an error.
    return nullptr;
}

std::span<const Command> window_commands() {
    // Static, because the returned span only points at the table and must stay valid after the
    // call.
    static const Command commands[] = {
        {"show_settings_window", RunsOn::task,
         [](CommandContext& ctx) { return answer(show_settings_window(ctx.app())); }},
        {"show_permissions_window", RunsOn::task,
         [](CommandContext& ctx) { return answer(show_permissions_window(ctx.app())); }},
        {"hide_window", RunsOn::task, [](CommandContext& ctx) { return answer(hide_window(*ctx.window())); }},
        {"set_main_pinned", RunsOn::task,
         with_state<WindowState>([](CommandContext& ctx, WindowState& window) -> CommandResult {
             auto pinned = ctx.bool_arg("pinned");
             if (!pinned) return std::unexpected(pinned.error());
             return answer(set_main_pinned(window, *pinned));
         })},
        {"get_main_pinned", RunsOn::task,
         with_state<WindowState>([](CommandContext&, WindowState& window) { return answer(get_main_pinned(window)); })},
        {"get_hotkey_status", RunsOn::task,
         with_state<WindowState>([](CommandContext&, WindowState& window) { return answer(get_hotkey_status(window)); })},
        {"enable_dev_mode", RunsOn::task,
         with_state<EngineServices, WindowState>(
             [](CommandContext& ctx, EngineServices& services, WindowState& window) {
                 return answer(enable_dev_mode(ctx.app(), services, window));
             })},
    };
    return commands;
}

}  // namespace zarvi::commands
