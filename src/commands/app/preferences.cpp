/*
 * Loads and saves the application preferences. A save runs in three steps, rows, gesture flags,
 * event, and stops at the first that fails.
 */
#include "commands/app.hpp"
#include "commands/app/change_events.hpp"

namespace zarvi::commands {

AppCommandResult get_app_preferences(const EngineServices& services) {
    auto preferences = load_app_preferences(services.settings_service->db);
    if (!preferences) return std::unexpected(std::move(preferences.error()));
    return to_json(*preferences);
}

AppCommandResult save_app_preferences(const platform::AppHandle& app, const EngineServices& services,
                                      const AppPreferences& preferences) {
    const auto& settings = *services.settings_service;
    if (auto written = write_app_preferences(settings.db, preferences); !written) {
        return std::unexpected(std::move(written.error()));
    }
    // Reached only after a successful write, so the live flags never run ahead of the stored rows.
    apply_hotkey_preferences(settings, preferences);
    // By now the rows and flags are in place; a failed broadcast is answered as an error but
    // undoes neither.
    if (auto sent = emit_change_event(app, change_events::settings_changed, preferences); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return nullptr;
}

}  // namespace zarvi::commands
