#include "commands/system/window_commands.hpp"

#include "app/tray_menu.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::commands {

WindowCommandResult show_settings_window(const platform::AppHandle& app) {
    auto window = app->window("settings");
    if (!window) return nullptr;
    if (auto shown = window->show(); !shown) return std::unexpected(shown.error());
    if (auto focused = window->set_focus(); !focused) return std::unexpected(focused.error());
    return nullptr;
}

WindowCommandResult show_permissions_window(const platform::AppHandle& app) {
    auto window = app->window("permissions");
    if (!window) return std::unexpected(std::string("权限助手窗口未创建"));
    if (auto r = window->show(); !r) return std::unexpected(r.error());
    if (auto r = window->unminimize(); !r) return std::unexpected(r.error());
    if (auto r = window->set_focus(); !r) return std::unexpected(r.error());
    return nullptr;
}

WindowCommandResult hide_window(platform::Window& caller) {
    if (auto hidden = caller.hide(); !hidden) return std::unexpected(hidden.error());
    return nullptr;
}

WindowCommandResult set_main_pinned(AppState& state, bool pinned) {
    store_main_pinned(state.main_pinned, pinned);
    return nullptr;
}

WindowCommandResult get_main_pinned(AppState& state) { return is_main_pinned(state.main_pinned); }

WindowCommandResult enable_dev_mode(const platform::AppHandle& app, AppState& state) {
    if (!state.dev_mode_enabled.set_if_false()) return nullptr;
    auto stored = store_setting(state.db, settings_keys::dev_mode, "true");
    if (!stored) {
        // Nothing was stored: drop the flag again so that the next call tries anew
        // instead of answering success without writing.
        state.dev_mode_enabled.set(false);
        return std::unexpected(stored.error().message);
    }
    refresh_tray_menu(app);
    (void)app->emit("dev-mode-changed", true);
    return nullptr;
}

std::span<const Command> window_commands() {
    static const Command commands[] = {
        {"show_settings_window", RunsOn::task,
         [](CommandContext& ctx) { return answer(show_settings_window(ctx.app())); }},
        {"show_permissions_window", RunsOn::task,
         [](CommandContext& ctx) { return answer(show_permissions_window(ctx.app())); }},
        {"hide_window", RunsOn::task, [](CommandContext& ctx) { return answer(hide_window(*ctx.window())); }},
        {"set_main_pinned", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto pinned = ctx.bool_arg("pinned");
             if (!pinned) return std::unexpected(pinned.error());
             return answer(set_main_pinned(state, *pinned));
         })},
        {"get_main_pinned", RunsOn::task,
         with_state<AppState>([](CommandContext&, AppState& state) { return answer(get_main_pinned(state)); })},
        {"enable_dev_mode", RunsOn::task,
         with_state<AppState>(
             [](CommandContext& ctx, AppState& state) { return answer(enable_dev_mode(ctx.app(), state)); })},
    };
    return commands;
}

}  // namespace zarvi::commands
