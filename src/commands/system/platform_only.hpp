#pragma once

#include <string_view>

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// The answer of the commands that exist for another desktop platform only.
inline constexpr std::string_view macos_only_text = "仅支持 macOS";

// get_app_bundle_path, open_privacy_panel ("panel": text, read first), reveal_app_in_finder.
std::span<const Command> platform_only_commands();

}  // namespace zarvi::commands
