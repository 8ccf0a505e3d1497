#pragma once

#include "commands/command_registry.hpp"

namespace zarvi {

// Registers the body of every front-end command.
void register_application_commands(commands::CommandRegistry& registry);

}  // namespace zarvi
