#pragma once

// The application commands behind the front end's calls, as plain functions of the
// application state. The dispatcher reads their arguments (see app_commands.hpp); each
// answers its JSON result or its CommandError.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "base/error/command_error.hpp"
#include "engine/settings/argument_records.hpp"
#include "platform/shell.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::commands {

using AppCommandResult = std::expected<nlohmann::ordered_json, CommandError>;

// The version the program was built as.
inline constexpr std::string_view app_version = "1.4.1";

struct AppInfo {
    std::string version;
    bool dev_mode = false;
};
nlohmann::ordered_json to_json(const AppInfo& info);

// --- application info (inline on the UI thread)
AppInfo get_app_info(const AppState& state);

// --- preferences
AppCommandResult get_app_preferences(const AppState& state);
// Writes the six rows in one transaction, then switches the gesture flags, then
// broadcasts "settings-changed" with the saved record. Answers null.
AppCommandResult save_app_preferences(const platform::AppHandle& app, const AppState& state,
                                      const AppPreferences& preferences);

// --- provider profile lists and status (no lock taken)
AppCommandResult list_provider_profiles(const AppState& state);
AppCommandResult list_speech_provider_profiles(const AppState& state);
// {"configured": bool, "profile": ProviderProfile or null}
AppCommandResult get_active_provider_status(const AppState& state);

// --- provider profile edits; each broadcasts its change event with the trimmed id and
// answers null
AppCommandResult update_provider_profile(const platform::AppHandle& app, const AppState& state,
                                         const ProviderUpdate& update);
// As update_provider_profile, but refuses a preset id.
AppCommandResult create_provider_profile(const platform::AppHandle& app, const AppState& state,
                                         const ProviderUpdate& update);
AppCommandResult update_speech_provider_profile(const platform::AppHandle& app, const AppState& state,
                                                const SpeechProviderUpdate& update);
AppCommandResult delete_provider_profile(const platform::AppHandle& app, const AppState& state,
                                         std::string_view id);

// --- history
// Newest first; limit taken as 1..200, a negative offset as 0.
AppCommandResult get_history_page(const AppState& state, std::int64_t limit, std::int64_t offset);
AppCommandResult get_history_stats(const AppState& state);
// True when a row was deleted.
AppCommandResult delete_history_entry(const AppState& state, std::int64_t id);
// The number of rows deleted.
AppCommandResult clear_history(const AppState& state);

}  // namespace zarvi::commands
