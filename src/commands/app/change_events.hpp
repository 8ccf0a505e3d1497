#pragma once

// The events that tell every window that preferences or provider profiles changed.

#include <expected>
#include <string_view>

#include "base/error/command_error.hpp"
#include "platform/shell.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::commands {

namespace change_events {
inline constexpr std::string_view settings_changed = "settings-changed";
inline constexpr std::string_view provider_config_changed = "provider-config-changed";
inline constexpr std::string_view speech_provider_config_changed = "speech-provider-config-changed";
}  // namespace change_events

// Broadcasts to every window, hidden ones included. A failed broadcast gives
// EVENT_EMIT_FAILED with the shell's own text, retryable.
std::expected<void, CommandError> emit_change_event(const platform::AppHandle& app, std::string_view event,
                                                    std::string_view id);
std::expected<void, CommandError> emit_change_event(const platform::AppHandle& app, std::string_view event,
                                                    const AppPreferences& preferences);

CommandError event_emit_error(std::string shell_text);

}  // namespace zarvi::commands
