#pragma once

#include <span>

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// start_speech, cancel_speech and has_sound_output.
std::span<const Command> speech_commands();

}  // namespace zarvi::commands
