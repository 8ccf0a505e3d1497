/*
 * Sends change notices through the shell's application handle. Both `emit_change_event` overloads
 * only shape the payload, a bare JSON string for an id or a whole record for preferences, and
 * leave sending to `broadcast`.
 */
#include "commands/app/change_events.hpp"

#include <string>

namespace zarvi::commands {
namespace {

std::expected<void, CommandError> broadcast(const platform::AppHandle& app, std::string_view event,
                                            const nlohmann::ordered_json& payload) {
    // A null handle is reported as an ordinary emit failure, so callers have one kind of error to
    // pass on.
    if (!app) return std::unexpected(event_emit_error("no application handle"));
    auto sent = app->emit(event, payload);
    if (!sent) return std::unexpected(event_emit_error(std::move(sent.error())));
    return {};
}

}  // namespace

CommandError event_emit_error(std::string shell_text) {
    // The final true marks the error as retryable.
    return new_command_error("EVENT_EMIT_FAILED", "errors.event", std::move(shell_text), true);
}

std::expected<void, CommandError> emit_change_event(const platform::AppHandle& app, std::string_view event,
                                                    std::string_view id) {
    return broadcast(app, event, nlohmann::ordered_json(std::string(id)));
}

std::expected<void, CommandError> emit_change_event(const platform::AppHandle& app, std::string_view event,
                                                    const AppPreferences& preferences) {
    return broadcast(app, event, to_json(preferences));
}

}  // namespace zarvi::commands
