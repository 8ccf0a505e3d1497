#include "commands/dispatcher.hpp"

#include "base/logger/logger.hpp"
#include "commands/startup_status.hpp"
#include "commands/system/platform_only.hpp"
#include "commands/system/resize.hpp"

namespace zarvi::commands {

bool dispatch_command(platform::CommandMessage message) { return command_registry().dispatch(std::move(message)); }

void register_core_commands(CommandRegistry& registry) {
    registry.register_command("get_logs", RunsOn::ui, [](CommandContext&) -> CommandResult {
        auto entries = nlohmann::ordered_json::array();
        for (const auto& entry : copy_log_buffer(logger())) entries.push_back(to_json(entry));
        return entries;
    });
    registry.register_command("clear_logs", RunsOn::ui, [](CommandContext&) -> CommandResult {
        clear_log_buffer(logger());
        return nullptr;
    });
    registry.register_command("get_startup_status", RunsOn::ui, [](CommandContext& ctx) -> CommandResult {
        auto state = ctx.require_state<StartupState>();
        if (!state) return std::unexpected(state.error());
        return to_json(snapshot_startup_status(**state));
    });
    registry.register_command("check_accessibility", RunsOn::ui, [](CommandContext&) -> CommandResult { return true; });

    register_platform_only_commands(registry);
    register_resize_commands(registry);
}

}  // namespace zarvi::commands
