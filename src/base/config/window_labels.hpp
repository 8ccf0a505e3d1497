#pragma once

#include <array>
#include <string_view>

// The labels of the program's windows: how the shell, the commands and the tray name them,
// and what the pages send as their own window's label.
namespace zarvi::config::window_labels {

inline constexpr std::string_view main = "main";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view history = "history";
inline constexpr std::string_view logs = "logs";
inline constexpr std::string_view about = "about";
inline constexpr std::string_view permissions = "permissions";

// Every window, in the order the shell creates them.
inline constexpr std::array<std::string_view, 6> all{main, settings, history, logs, about, permissions};

}  // namespace zarvi::config::window_labels
