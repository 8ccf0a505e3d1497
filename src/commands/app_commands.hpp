#pragma once

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// Registers the application commands: info, preferences, provider profile lists and
// edits, the active provider status and history.
void register_app_commands(CommandRegistry& registry);

}  // namespace zarvi::commands
