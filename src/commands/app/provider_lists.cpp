/*
 * Answers the read-only provider commands. Each combines the settings database with the secret
 * store through an engine function, passes that function's CommandError on unchanged, and
 * otherwise builds JSON from the result. Nothing is written and no event is sent.
 */
#include "commands/app.hpp"

#include "engine/settings/provider_profiles.hpp"

namespace zarvi::commands {

AppCommandResult list_provider_profiles(const EngineServices& services) {
    const auto& settings = *services.settings_service;
    auto profiles = build_provider_profile_list(settings.db, *settings.secret_store);
    if (!profiles) return std::unexpected(std::move(profiles.error()));
    // An explicit array, so that an empty list reaches the page as [] and not as null; the speech
    // list does the same.
    auto list = nlohmann::ordered_json::array();
    for (const auto& profile : *profiles) list.push_back(to_json(profile));
    return list;
}

AppCommandResult list_speech_provider_profiles(const EngineServices& services) {
    const auto& settings = *services.settings_service;
    auto profiles = build_speech_provider_profile_list(settings.db, *settings.secret_store);
    if (!profiles) return std::unexpected(std::move(profiles.error()));
    auto list = nlohmann::ordered_json::array();
    for (const auto& profile : *profiles) list.push_back(to_json(profile));
    return list;
}

AppCommandResult get_active_provider_status(const EngineServices& services) {
    const auto& settings = *services.settings_service;
    // This gives a single record and not a list, so it is converted directly.
    auto status = load_active_provider_status(settings.db, *settings.secret_store);
    if (!status) return std::unexpected(std::move(status.error()));
    return to_json(*status);
}

}  // namespace zarvi::commands
