/*
 * Passes shell messages to the shared command registry and defines the commands for logs, start-up
 * status and accessibility. Dispatch goes through the registry and not through these lists, so a
 * command must be registered before its message arrives.
 */
#include "commands/dispatcher.hpp"

#include "base/logger/logger.hpp"
#include "commands/startup_status.hpp"
#include "commands/system/platform_only.hpp"
#include "commands/system/resize.hpp"

namespace zarvi::commands {

bool dispatch_command(platform::CommandMessage message) { return command_registry().dispatch(std::move(message)); }

std::span<const Command> core_commands() {
    // Static storage keeps the returned span valid after the call.
    static const Command commands[] = {
        {"get_logs", RunsOn::ui,
         [](CommandContext&) -> CommandResult {
             // Starts as an array, so an empty log is answered as [] and not as null.
             auto entries = nlohmann::ordered_json::array();
             for (const auto& entry : copy_log_buffer(logger())) entries.push_back(to_json(entry));
             return entries;
         }},
        {"clear_logs", RunsOn::ui,
         [](CommandContext&) -> CommandResult {
             clear_log_buffer(logger());
             // Null tells the page that the command succeeded and has no value.
             return nullptr;
         }},
        {"get_startup_status", RunsOn::ui,
         with_state<StartupState>([](CommandContext&, StartupState& state) -> CommandResult {
             return to_json(snapshot_startup_status(state));
         })},
        {"check_accessibility", RunsOn::ui, [](CommandContext&) -> CommandResult { return true; }},
    };
    return commands;
}

void register_core_commands(CommandRegistry& registry) {
    registry.register_commands(core_commands());
    registry.register_commands(platform_only_commands());
    registry.register_commands(resize_commands());
}

}  // namespace zarvi::commands
