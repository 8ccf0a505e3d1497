#include "commands/app_commands.hpp"

#include <utility>

#include "commands/app.hpp"

namespace zarvi::commands {

std::span<const Command> app_commands() {
    static const Command commands[] = {
        // application info and preferences
        {"get_app_info", RunsOn::ui,
         with_state<AppState>([](CommandContext&, AppState& state) -> CommandResult {
             return to_json(get_app_info(state));
         })},
        {"get_app_preferences", RunsOn::task,
         with_state<AppState>([](CommandContext&, AppState& state) { return answer(get_app_preferences(state)); })},
        {"save_app_preferences", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto preferences = ctx.arg("preferences", app_preferences_from_json);
             if (!preferences) return std::unexpected(std::move(preferences.error()));
             return answer(save_app_preferences(ctx.app(), state, *preferences));
         })},

        // provider profiles
        {"list_provider_profiles", RunsOn::task,
         with_state<AppState>([](CommandContext&, AppState& state) { return answer(list_provider_profiles(state)); })},
        {"list_speech_provider_profiles", RunsOn::task,
         with_state<AppState>(
             [](CommandContext&, AppState& state) { return answer(list_speech_provider_profiles(state)); })},
        {"get_active_provider_status", RunsOn::task,
         with_state<AppState>(
             [](CommandContext&, AppState& state) { return answer(get_active_provider_status(state)); })},
        {"update_provider_profile", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto update = ctx.arg("update", read_provider_update);
             if (!update) return std::unexpected(std::move(update.error()));
             return answer(update_provider_profile(ctx.app(), state, *update));
         })},
        {"create_provider_profile", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto update = ctx.arg("update", read_provider_update);
             if (!update) return std::unexpected(std::move(update.error()));
             return answer(create_provider_profile(ctx.app(), state, *update));
         })},
        {"update_speech_provider_profile", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto update = ctx.arg("update", read_speech_provider_update);
             if (!update) return std::unexpected(std::move(update.error()));
             return answer(update_speech_provider_profile(ctx.app(), state, *update));
         })},
        {"delete_provider_profile", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto id = ctx.text_arg("id");
             if (!id) return std::unexpected(std::move(id.error()));
             return answer(delete_provider_profile(ctx.app(), state, *id));
         })},

        // history
        {"get_history_page", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto limit = ctx.integer_arg("limit");
             if (!limit) return std::unexpected(std::move(limit.error()));
             auto offset = ctx.integer_arg("offset");
             if (!offset) return std::unexpected(std::move(offset.error()));
             return answer(get_history_page(state, *limit, *offset));
         })},
        {"get_history_stats", RunsOn::task,
         with_state<AppState>([](CommandContext&, AppState& state) { return answer(get_history_stats(state)); })},
        {"delete_history_entry", RunsOn::task,
         with_state<AppState>([](CommandContext& ctx, AppState& state) -> CommandResult {
             auto id = ctx.integer_arg("id");
             if (!id) return std::unexpected(std::move(id.error()));
             return answer(delete_history_entry(state, *id));
         })},
        {"clear_history", RunsOn::task,
         with_state<AppState>([](CommandContext&, AppState& state) { return answer(clear_history(state)); })},
    };
    return commands;
}

}  // namespace zarvi::commands
