#include "commands/system/platform_only.hpp"

namespace zarvi::commands {

void register_platform_only_commands(CommandRegistry& registry) {
    registry.register_command("get_app_bundle_path", RunsOn::ui, [](CommandContext&) -> CommandResult {
        return reject_text(std::string(macos_only_text));
    });
    registry.register_command("open_privacy_panel", RunsOn::ui, [](CommandContext& ctx) -> CommandResult {
        auto panel = ctx.text_arg("panel");
        if (!panel) return std::unexpected(panel.error());
        return reject_text(std::string(macos_only_text));
    });
    registry.register_command("reveal_app_in_finder", RunsOn::ui, [](CommandContext&) -> CommandResult {
        return reject_text(std::string(macos_only_text));
    });
}

}  // namespace zarvi::commands
