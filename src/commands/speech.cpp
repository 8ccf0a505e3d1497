#include "commands/speech.hpp"

#include "app/app_state.hpp"
#include "engine/speech/speech_request.hpp"

namespace zarvi::commands {

std::span<const Command> speech_commands() {
    static const Command commands[] = {
        {"start_speech", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto text = ctx.text_arg("text");
             if (!text) return std::unexpected(text.error());
             return answer(speech::run_speech_request(state.speech_service, *text));
         })},
        {"cancel_speech", RunsOn::ui,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto id = ctx.optional_text_arg("requestId");
             if (!id) return std::unexpected(id.error());
             const auto cancelled = state.speech_service->sessions.cancel_session(
                 *id ? std::optional<std::string_view>(**id) : std::nullopt);
             return cancelled.has_value();
         })},
    };
    return commands;
}

}  // namespace zarvi::commands
