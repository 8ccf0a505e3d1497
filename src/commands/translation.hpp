#pragma once

#include <span>

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// start_translation (task) and cancel_translation (inline).
std::span<const Command> translation_commands();

}  // namespace zarvi::commands
