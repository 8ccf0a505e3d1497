/*
 * Starts and cancels speech requests and reports whether there is a sound output. Starting runs as
 * a task while cancelling runs on the UI thread, and both work on the same speech service.
 */
#include "commands/speech.hpp"

#include "engine/services.hpp"
#include "engine/speech/speech_request.hpp"
#include "platform/platform.hpp"

namespace zarvi::commands {

std::span<const Command> speech_commands() {
    static const Command commands[] = {
        {"start_speech", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto text = ctx.text_arg("text");
             // A failed read of the text ends the command before a speech request is made.
             if (!text) return std::unexpected(text.error());
             return answer(speech::run_speech_request(services.speech_service, *text));
         })},
        {"cancel_speech", RunsOn::ui,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto id = ctx.optional_text_arg("requestId");
             if (!id) return std::unexpected(id.error());
             // The return value converts to a command result directly, so it needs no answer() as
             // start_speech does.
             return speech::cancel_speech(*services.speech_service, *id);
         })},
        // Whether the audio start_speech answers can be heard; a task, since asking a sound
        // server may take a moment.
        {"has_sound_output", RunsOn::task, [](CommandContext&) -> CommandResult { return platform::has_sound_output(); }},
    };
    return commands;
}

}  // namespace zarvi::commands
