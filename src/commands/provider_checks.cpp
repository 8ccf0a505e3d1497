/*
 * Lets the page test a provider profile or list a provider's models, for general and for speech
 * providers. Each command runs as a task, reads its "request" argument into a typed value and
 * passes it with the settings service to an engine function, whose result goes through answer().
 * The two tests share one reader and the two listings another, so a change to a reader affects
 * both commands of its pair.
 */
#include "commands/provider_checks.hpp"

#include "engine/services.hpp"
#include "engine/settings/provider_checks.hpp"
#include "engine/speech/speech_provider_test.hpp"

namespace zarvi::commands {

std::span<const Command> provider_check_commands() {
    static const Command commands[] = {
        {"test_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_test_request);
             // A request that can't be read ends the command with the reader's error, before the
             // settings service is used.
             if (!request) return std::unexpected(request.error());
             return answer(test_provider_profile(*services.settings_service, *request));
         })},
        {"test_speech_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_test_request);
             if (!request) return std::unexpected(request.error());
             // Takes the same request form as the command above; only the engine function differs.
             return answer(speech::test_speech_provider(*services.settings_service, *request));
         })},
        {"list_provider_models", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_models_request);
             if (!request) return std::unexpected(request.error());
             return answer(list_provider_models(*services.settings_service, *request));
         })},
        {"list_speech_provider_models", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_models_request);
             if (!request) return std::unexpected(request.error());
             return answer(list_speech_provider_models(*services.settings_service, *request));
         })},
    };
    return commands;
}

}  // namespace zarvi::commands
