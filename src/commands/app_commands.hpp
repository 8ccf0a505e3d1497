#pragma once

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// The application commands: info, preferences, provider profile lists and edits, the
// active provider status and history.
std::span<const Command> app_commands();

}  // namespace zarvi::commands
