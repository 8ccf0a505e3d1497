#pragma once

// The application commands behind the front end's calls, as plain functions of the
// services. The dispatcher reads their arguments (see app_commands.hpp); each
// answers its JSON result or its CommandError.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "commands/system/window_state.hpp"
#include "engine/services.hpp"
#include "engine/settings/argument_records.hpp"
#include "platform/shell.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::commands {

using AppCommandResult = std::expected<nlohmann::ordered_json, CommandError>;

struct AppInfo {
    std::string version;
    bool dev_mode = false;
};
nlohmann::ordered_json to_json(const AppInfo& info);

// --- application info (inline on the UI thread)
AppInfo get_app_info(const WindowState& window);

// --- preferences
AppCommandResult get_app_preferences(const EngineServices& services);
// Writes the six rows in one transaction, then switches the gesture flags, then
// broadcasts "settings-changed" with the saved record. Answers null.
AppCommandResult save_app_preferences(const platform::AppHandle& app, const EngineServices& services,
                                      const AppPreferences& preferences);

// --- provider profile lists and status (no lock taken)
AppCommandResult list_provider_profiles(const EngineServices& services);
AppCommandResult list_speech_provider_profiles(const EngineServices& services);
// {"configured": bool, "profile": ProviderProfile or null}
AppCommandResult get_active_provider_status(const EngineServices& services);

// --- provider profile edits; each broadcasts its change event with the trimmed id and
// answers null
AppCommandResult update_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                         const ProviderUpdate& update);
// As update_provider_profile, but refuses a preset id.
AppCommandResult create_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                         const ProviderUpdate& update);
AppCommandResult update_speech_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                                const SpeechProviderUpdate& update);
AppCommandResult delete_provider_profile(const platform::AppHandle& app, const EngineServices& services,
                                         std::string_view id);

// --- history
// Newest first; limit taken as 1..200, a negative offset as 0.
AppCommandResult get_history_page(const EngineServices& services, std::int64_t limit, std::int64_t offset);
AppCommandResult get_history_stats(const EngineServices& services);
// True when a row was deleted.
AppCommandResult delete_history_entry(const EngineServices& services, std::int64_t id);
// The number of rows deleted.
AppCommandResult clear_history(const EngineServices& services);

}  // namespace zarvi::commands
