#include "commands/app_commands.hpp"

#include <utility>

#include "commands/app.hpp"

namespace zarvi::commands {
namespace {

CommandResult answer(AppCommandResult result) {
    if (!result) return reject(result.error());
    return std::move(*result);
}

// A body that needs the application state: after a failed start-up there is none, and
// the call is refused with the shell's text before any argument is read.
template <class Body>
CommandBody with_state(Body body) {
    return [body = std::move(body)](CommandContext& ctx) -> CommandResult {
        auto state = ctx.require_state<AppState>();
        if (!state) return std::unexpected(std::move(state.error()));
        return body(ctx, static_cast<const AppState&>(**state));
    };
}

void register_info_and_preference_commands(CommandRegistry& registry) {
    registry.register_command("get_app_info", RunsOn::ui, with_state([](CommandContext&, const AppState& state) {
                                  return CommandResult(to_json(get_app_info(state)));
                              }));
    registry.register_command("get_app_preferences", RunsOn::task,
                              with_state([](CommandContext&, const AppState& state) {
                                  return answer(get_app_preferences(state));
                              }));
    registry.register_command("save_app_preferences", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto preferences = ctx.arg("preferences", app_preferences_from_json);
                                  if (!preferences) return std::unexpected(std::move(preferences.error()));
                                  return answer(save_app_preferences(ctx.app(), state, *preferences));
                              }));
}

void register_provider_commands(CommandRegistry& registry) {
    registry.register_command("list_provider_profiles", RunsOn::task,
                              with_state([](CommandContext&, const AppState& state) {
                                  return answer(list_provider_profiles(state));
                              }));
    registry.register_command("list_speech_provider_profiles", RunsOn::task,
                              with_state([](CommandContext&, const AppState& state) {
                                  return answer(list_speech_provider_profiles(state));
                              }));
    registry.register_command("get_active_provider_status", RunsOn::task,
                              with_state([](CommandContext&, const AppState& state) {
                                  return answer(get_active_provider_status(state));
                              }));
    registry.register_command("update_provider_profile", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto update = ctx.arg("update", read_provider_update);
                                  if (!update) return std::unexpected(std::move(update.error()));
                                  return answer(update_provider_profile(ctx.app(), state, *update));
                              }));
    registry.register_command("create_provider_profile", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto update = ctx.arg("update", read_provider_update);
                                  if (!update) return std::unexpected(std::move(update.error()));
                                  return answer(create_provider_profile(ctx.app(), state, *update));
                              }));
    registry.register_command("update_speech_provider_profile", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto update = ctx.arg("update", read_speech_provider_update);
                                  if (!update) return std::unexpected(std::move(update.error()));
                                  return answer(update_speech_provider_profile(ctx.app(), state, *update));
                              }));
    registry.register_command("delete_provider_profile", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto id = ctx.text_arg("id");
                                  if (!id) return std::unexpected(std::move(id.error()));
                                  return answer(delete_provider_profile(ctx.app(), state, *id));
                              }));
}

void register_history_commands(CommandRegistry& registry) {
    registry.register_command("get_history_page", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto limit = ctx.integer_arg("limit");
                                  if (!limit) return std::unexpected(std::move(limit.error()));
                                  auto offset = ctx.integer_arg("offset");
                                  if (!offset) return std::unexpected(std::move(offset.error()));
                                  return answer(get_history_page(state, *limit, *offset));
                              }));
    registry.register_command("get_history_stats", RunsOn::task, with_state([](CommandContext&, const AppState& state) {
                                  return answer(get_history_stats(state));
                              }));
    registry.register_command("delete_history_entry", RunsOn::task,
                              with_state([](CommandContext& ctx, const AppState& state) -> CommandResult {
                                  auto id = ctx.integer_arg("id");
                                  if (!id) return std::unexpected(std::move(id.error()));
                                  return answer(delete_history_entry(state, *id));
                              }));
    registry.register_command("clear_history", RunsOn::task, with_state([](CommandContext&, const AppState& state) {
                                  return answer(clear_history(state));
                              }));
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
    register_info_and_preference_commands(registry);
    register_provider_commands(registry);
    register_history_commands(registry);
}

}  // namespace zarvi::commands
