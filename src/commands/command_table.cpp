/*
 * Joins the command lists of the separate areas into one vector, built on the first call and kept
 * until the program ends, so the returned span stays valid.
 */
#include <vector>

#include "commands/app_commands.hpp"
#include "commands/command_registry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/provider_checks.hpp"
#include "commands/speech.hpp"
#include "commands/system/platform_only.hpp"
#include "commands/system/resize.hpp"
#include "commands/system/window_commands.hpp"
#include "commands/translation.hpp"

namespace zarvi::commands {

std::span<const Command> command_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> all;
        // Fixes the order of the table; a name declared by two areas would appear twice.
        for (auto area : {core_commands(), platform_only_commands(), resize_commands(), window_commands(),
                          app_commands(), translation_commands(), speech_commands(), provider_check_commands()}) {
            all.insert(all.end(), area.begin(), area.end());
        }
        return all;
    }();
    return table;
}

}  // namespace zarvi::commands
