#pragma once

#include "commands/command_registry.hpp"
#include "platform/app_events.hpp"

namespace zarvi::commands {

// The one command handler of the shell; runs on the UI thread. True when the name is
// declared and has a body in `command_registry()`, and the message was answered or handed
// to a task; false (nothing answered: the shell says "not found") otherwise.
bool dispatch_command(platform::CommandMessage message);

// The commands of the core: logs, start-up status and accessibility.
std::span<const Command> core_commands();

// Registers the core commands, the platform-only commands and the window resizing commands.
void register_core_commands(CommandRegistry& registry);

}  // namespace zarvi::commands
