/*
 * Offers starting and cancelling a translation as commands, each of which reads its argument,
 * stops with the error if that fails, and otherwise calls the translation service held in
 * EngineServices.
 */
#include "commands/translation.hpp"

#include "engine/services.hpp"
#include "engine/translation/translation_events.hpp"

namespace zarvi::commands {

std::span<const Command> translation_commands() {
    static const Command commands[] = {
        {"start_translation", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", start_translation_request_from_json);
             if (!request) return std::unexpected(request.error());
             return answer(translation::start_translation(*services.translation_service, ctx.app(), *request));
         })},
        {"cancel_translation", RunsOn::ui,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             // Two layers: a failed read is an error, while an absent id is a valid value that
             // goes on to cancel_translation as it is.
             auto id = ctx.optional_text_arg("requestId");
             if (!id) return std::unexpected(id.error());
             auto cancelled = translation::cancel_translation(*services.translation_service, ctx.app(), *id);
             if (!cancelled) return reject(cancelled.error());
             // The value from cancel_translation becomes the command's answer directly.
             return *cancelled;
         })},
    };
    return commands;
}

}  // namespace zarvi::commands
