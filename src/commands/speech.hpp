#pragma once

#include <span>

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// start_speech and cancel_speech.
std::span<const Command> speech_commands();

}  // namespace zarvi::commands
