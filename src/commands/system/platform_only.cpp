/*
 * Answers three macOS commands with one fixed rejection.
 */
#include "commands/system/platform_only.hpp"

namespace zarvi::commands {
namespace {

CommandResult macos_only(CommandContext&) { return reject_text(std::string(macos_only_text)); }

}  // namespace

std::span<const Command> platform_only_commands() {
    static const Command commands[] = {
        {"get_app_bundle_path", RunsOn::ui, macos_only},
        {"open_privacy_panel", RunsOn::ui,
         [](CommandContext& ctx) -> CommandResult {
             auto panel = ctx.text_arg("panel");
             // A bad "panel" argument is reported ahead of the platform text; a good one is read
             // but has no effect on the answer.
             if (!panel) return std::unexpected(panel.error());
             return macos_only(ctx);
         }},
        {"reveal_app_in_finder", RunsOn::ui, macos_only},
    };
    return commands;
}

}  // namespace zarvi::commands
