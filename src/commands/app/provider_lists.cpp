#include "commands/app.hpp"

#include "engine/settings/provider_profiles.hpp"
#include "engine/settings/provider_registry.hpp"
#include "storage/repositories/provider_configs.hpp"

namespace zarvi::commands {
namespace {

// Usable without further setup: a key is optional, present, or not needed at a local address.
bool is_configured(const ProviderProfile& profile) {
    if (profile.api_key_optional) return true;
    if (profile.api_key_configured) return true;
    if (!profile.base_url) return false;
    return is_local_base_url(std::string_view(*profile.base_url));
}

}  // namespace

AppCommandResult list_provider_profiles(const EngineServices& services) {
    const auto& settings = *services.settings_service;
    auto profiles = build_provider_profile_list(settings.db, *settings.secret_store);
    if (!profiles) return std::unexpected(std::move(profiles.error()));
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
    auto row = load_active_provider_config(settings.db);
    if (!row) return std::unexpected(from_database_error(row.error().message));
    nlohmann::ordered_json status;
    if (!*row) {
        status["configured"] = false;
        status["profile"] = nullptr;
        return status;
    }
    auto profile = build_provider_profile(*settings.secret_store, **row);
    if (!profile) return std::unexpected(std::move(profile.error()));
    status["configured"] = is_configured(*profile);
    status["profile"] = to_json(*profile);
    return status;
}

}  // namespace zarvi::commands
