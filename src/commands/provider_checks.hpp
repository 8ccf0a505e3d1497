#pragma once

#include <span>

#include "commands/command_registry.hpp"

namespace zarvi::commands {

// test_provider_profile, test_speech_provider_profile, list_provider_models,
// list_speech_provider_models.
std::span<const Command> provider_check_commands();

}  // namespace zarvi::commands
