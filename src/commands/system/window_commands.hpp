#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_registry.hpp"
#include "commands/system/window_state.hpp"
#include "engine/services.hpp"
#include "platform/shell.hpp"

namespace zarvi::commands {

// The window commands answer a JSON result or fail with a plain text.
using WindowCommandResult = std::expected<nlohmann::ordered_json, std::string>;

WindowCommandResult show_settings_window(const platform::AppHandle& app);
WindowCommandResult show_permissions_window(const platform::AppHandle& app);
WindowCommandResult hide_window(platform::Window& caller);
WindowCommandResult set_main_pinned(WindowState& window, bool pinned);
WindowCommandResult get_main_pinned(WindowState& window);
// {"alt_space_held_elsewhere": bool}, as the event "hotkey-status-changed" carries it.
nlohmann::ordered_json hotkey_status_json(bool alt_space_held_elsewhere);
WindowCommandResult get_hotkey_status(WindowState& window);
// Stores the settings row, then rebuilds the tray menu and tells every page.
WindowCommandResult enable_dev_mode(const platform::AppHandle& app, EngineServices& services, WindowState& window);

// show_settings_window, show_permissions_window, hide_window, set_main_pinned,
// get_main_pinned, get_hotkey_status, enable_dev_mode.
std::span<const Command> window_commands();

}  // namespace zarvi::commands
