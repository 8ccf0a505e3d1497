#include "app/command_set.hpp"

#include "commands/app_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/speech.hpp"
#include "commands/system/window_commands.hpp"
#include "commands/translation.hpp"

namespace zarvi {

void register_application_commands(commands::CommandRegistry& registry) {
    commands::register_core_commands(registry);
    commands::register_window_commands(registry);
    commands::register_app_commands(registry);
    commands::register_translation_commands(registry);
    commands::register_speech_commands(registry);
}

}  // namespace zarvi
