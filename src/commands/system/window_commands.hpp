#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "commands/command_registry.hpp"
#include "platform/shell.hpp"

namespace zarvi::commands {

// The window commands answer a JSON result or fail with a plain text.
using WindowCommandResult = std::expected<nlohmann::ordered_json, std::string>;

WindowCommandResult show_settings_window(const platform::AppHandle& app);
WindowCommandResult show_permissions_window(const platform::AppHandle& app);
WindowCommandResult hide_window(platform::Window& caller);
WindowCommandResult set_main_pinned(AppState& state, bool pinned);
WindowCommandResult get_main_pinned(AppState& state);
WindowCommandResult enable_dev_mode(const platform::AppHandle& app, AppState& state);

// show_settings_window, show_permissions_window, hide_window, set_main_pinned,
// get_main_pinned, enable_dev_mode.
std::span<const Command> window_commands();

}  // namespace zarvi::commands
