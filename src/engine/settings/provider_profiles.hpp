#pragma once

// Provider profiles: a stored provider row as the front end sees it, with the preset's
// defaults and capabilities filled in and whether a key is configured. Never the key.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "engine/provider_rules/provider_registry.hpp"
#include "platform/secret_store.hpp"
#include "storage/repositories/provider_configs.hpp"

namespace zarvi {

struct ProviderProfile {
    std::string id;  // the row's provider_name as stored
    std::string display_name;
    bool active = false;
    std::string model;
    std::optional<std::string> base_url;
    bool api_key_configured = false;
    std::vector<std::string> available_models;
    std::vector<PresetModel> available_model_configs;  // points into the static preset table
    bool supports_base_url = true;
    bool supports_custom_model = true;
    bool is_preset = false;
    bool api_key_optional = false;
    std::optional<std::string> default_base_url;
};

struct SpeechProviderProfile {
    std::string id;
    std::string display_name;
    bool active = false;
    std::string model;
    std::optional<std::string> base_url;
    std::string voice;
    std::string audio_format;
    bool api_key_configured = false;
    bool is_preset = false;
    bool api_key_optional = false;
    std::optional<std::string> default_base_url;
    std::string default_model;
    std::string default_voice;
    std::string default_audio_format;
};

// The enabled translation profile, when there is one, and whether it is usable without
// further setup: a key is optional, present, or not needed at a local address.
struct ActiveProviderStatus {
    bool configured = false;
    std::optional<ProviderProfile> profile;
};

// Absent stays absent; a text is trimmed and is absent when nothing remains.
std::optional<std::string> normalize_optional(std::optional<std::string_view> text);

// One store read per profile (the account is built from the trimmed id); a store failure
// gives SECRET_STORE_FAILED. The preset is found by the id exactly as stored.
std::expected<ProviderProfile, CommandError> build_provider_profile(SecretStore& store, const ProviderConfigRow& row);
std::expected<SpeechProviderProfile, CommandError> build_speech_provider_profile(SecretStore& store,
                                                                                 const SpeechProviderConfigRow& row);

// Every row as a profile; the first failure ends the list (DB_OPERATION_FAILED or
// SECRET_STORE_FAILED) and nothing is returned. Translation profiles come in provider
// order (presets first, the rest by id); speech profiles in id order.
std::expected<std::vector<ProviderProfile>, CommandError> build_provider_profile_list(const db::DatabasePool& pool,
                                                                                      SecretStore& store);
std::expected<std::vector<SpeechProviderProfile>, CommandError> build_speech_provider_profile_list(
    const db::DatabasePool& pool, SecretStore& store);

// DB_OPERATION_FAILED or SECRET_STORE_FAILED when the row or its key cannot be read.
std::expected<ActiveProviderStatus, CommandError> load_active_provider_status(const db::DatabasePool& pool,
                                                                              SecretStore& store);

// The JSON forms, members in field order, absent values as null.
nlohmann::ordered_json to_json(const PresetModel& model);
nlohmann::ordered_json to_json(const ProviderProfile& profile);
nlohmann::ordered_json to_json(const SpeechProviderProfile& profile);
nlohmann::ordered_json to_json(const ActiveProviderStatus& status);

}  // namespace zarvi
