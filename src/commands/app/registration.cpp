/*
 * Binds the names the front end calls to the functions in app.hpp. Each entry's body runs inside
 * `with_state`, which fetches the shared state first and refuses the call if it is missing; the
 * body then reads its arguments, stops at the first bad one, and passes the outcome through
 * `answer`, which turns a CommandError into a Rejection.
 */
#include "commands/app_commands.hpp"

#include <utility>

#include "commands/app.hpp"

namespace zarvi::commands {

std::span<const Command> app_commands() {
    // Built on the first call and kept for the life of the process, so the returned span and
    // pointers into it stay valid. Names must fit the length bounds of `find_command`:
    // "update_speech_provider_profile" has exactly the 30 bytes allowed, and a longer name would
    // not be found.
    static const Command commands[] = {
        // application info and preferences
        {"get_app_info", RunsOn::ui, with_state<WindowState>([](CommandContext&, WindowState& window) -> CommandResult {
             // Needs only the window state, so it can answer even when the engine services are not
             // registered. It runs inline on the UI thread and must stay quick.
             return to_json(get_app_info(window));
         })},
        {"get_app_preferences", RunsOn::task, with_state<EngineServices>([](CommandContext&, EngineServices& services) {
             return answer(get_app_preferences(services));
         })},
        {"save_app_preferences", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             // The return type of this lambda is spelled out because its returns differ in type,
             // an unexpected Rejection here and a CommandResult below; without it the type could
             // not be deduced.
             auto preferences = ctx.arg("preferences", app_preferences_from_json);
             if (!preferences) return std::unexpected(std::move(preferences.error()));
             return answer(save_app_preferences(ctx.app(), services, *preferences));
         })},

        // provider profiles
        {"list_provider_profiles", RunsOn::task,
         with_state<EngineServices>(
             [](CommandContext&, EngineServices& services) { return answer(list_provider_profiles(services)); })},
        {"list_speech_provider_profiles", RunsOn::task,
         with_state<EngineServices>([](CommandContext&, EngineServices& services) {
             return answer(list_speech_provider_profiles(services));
         })},
        {"get_active_provider_status", RunsOn::task,
         with_state<EngineServices>(
             [](CommandContext&, EngineServices& services) { return answer(get_active_provider_status(services)); })},
        {"update_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto update = ctx.arg("update", read_provider_update);
             if (!update) return std::unexpected(std::move(update.error()));
             return answer(update_provider_profile(ctx.app(), services, *update));
         })},
        {"create_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             // Takes the same "update" argument through the same reader as the update command; the
             // refusal of preset ids comes later, in `create_provider_profile`.
             auto update = ctx.arg("update", read_provider_update);
             if (!update) return std::unexpected(std::move(update.error()));
             return answer(create_provider_profile(ctx.app(), services, *update));
         })},
        {"update_speech_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             // Speech profiles have a record and reader of their own, though the argument key is
             // again "update".
             auto update = ctx.arg("update", read_speech_provider_update);
             if (!update) return std::unexpected(std::move(update.error()));
             return answer(update_speech_provider_profile(ctx.app(), services, *update));
         })},
        {"delete_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto id = ctx.text_arg("id");
             if (!id) return std::unexpected(std::move(id.error()));
             return answer(delete_provider_profile(ctx.app(), services, *id));
         })},

        // history
        {"get_history_page", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             // Both arguments are required. They are read in turn, so when both are missing the
             // error names "limit".
             auto limit = ctx.integer_arg("limit");
             if (!limit) return std::unexpected(std::move(limit.error()));
             auto offset = ctx.integer_arg("offset");
             if (!offset) return std::unexpected(std::move(offset.error()));
             return answer(get_history_page(services, *limit, *offset));
         })},
        {"get_history_stats", RunsOn::task, with_state<EngineServices>([](CommandContext&, EngineServices& services) {
             return answer(get_history_stats(services));
         })},
        {"delete_history_entry", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto id = ctx.integer_arg("id");
             if (!id) return std::unexpected(std::move(id.error()));
             // The answer is already ordered JSON holding a boolean, so `answer` passes it through
             // as it is.
             return answer(delete_history_entry(services, *id));
         })},
        {"clear_history", RunsOn::task, with_state<EngineServices>([](CommandContext&, EngineServices& services) {
             // Takes no arguments, so the context goes unused and the arguments are never parsed.
             return answer(clear_history(services));
         })},
    };
    return commands;
}

}  // namespace zarvi::commands
