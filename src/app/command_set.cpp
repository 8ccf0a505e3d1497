/*
 * Fills the given registry from the command table in one call.
 */
#include "app/command_set.hpp"

namespace zarvi {

void register_application_commands(commands::CommandRegistry& registry) {
    registry.register_commands(commands::command_table());
}

}  // namespace zarvi
