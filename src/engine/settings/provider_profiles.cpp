/*
 * Turns stored provider rows into profiles for display and then into JSON. A row is matched to its
 * preset by id, gaps in the row are filled from that preset, and the secret store is asked only
 * whether a key exists, so no key text enters a profile. The list builders and the active-provider
 * status run rows through the same single-row builders, so an entry looks the same wherever it is
 * shown. Database and store failures become command errors and end the work at once. The to_json
 * overloads nest: a status writes its profile, and a profile writes its preset models.
 */
#include "engine/settings/provider_profiles.hpp"

#include "base/util/optional_json.hpp"
#include "base/util/text.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/speech_presets.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi {
namespace {

// Whether the account holds a key that is not blank; the key itself is dropped here.
std::expected<bool, CommandError> key_configured(SecretStore& store, const std::string& account) {
    // Three outcomes are kept apart: a failed read is an error, while an absent key and a key of
    // blanks both give false. A caller therefore never shows "no key" when the store could not be
    // read.
    auto key = store.get_secret(account);
    if (!key) return std::unexpected(from_secret_store_error(std::move(key.error())));
    return key->has_value() && !text::is_blank(**key);
}

// Any one of three conditions is enough, and the address is looked at last. It relies on
// build_provider_profile having already put the preset's address into base_url. Example: key not
// optional, none stored, remote address gives false; the same profile at a local address gives
// true; with no address at all it gives false.
bool is_configured(const ProviderProfile& profile) {
    if (profile.api_key_optional) return true;
    if (profile.api_key_configured) return true;
    if (!profile.base_url) return false;
    return is_local_base_url(std::string_view(*profile.base_url));
}

}  // namespace

std::optional<std::string> normalize_optional(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = text::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    // The result owns its text, so it stays valid after the row or buffer behind the argument is
    // gone. Example: " a " gives "a", and three spaces give no value.
    return std::string(trimmed);
}

std::expected<ProviderProfile, CommandError> build_provider_profile(SecretStore& store, const ProviderConfigRow& row) {
    // Null for a provider that is not built in. Each later use of the preset must allow for that,
    // and the profile then consists of the row's own values and the struct's defaults.
    const ProviderPreset* preset = find_provider_preset(row.provider_name);

    ProviderProfile profile;
    profile.id = row.provider_name;
    profile.display_name = preset ? std::string(preset->display_name) : row.provider_name;
    profile.active = row.enabled != 0;
    // Without a preset no fallback is passed, so a blank stored model has nothing to be replaced
    // with.
    profile.model = trim_or_default(row.model, preset ? std::optional(preset->default_model) : std::nullopt);
    profile.base_url = normalize_optional(row.base_url);
    // This must follow the normalisation above: a stored address of blanks has become absent
    // there, and so takes the preset's default instead of being shown as an empty address.
    if (!profile.base_url && preset) profile.base_url = preset->default_base_url;

    auto configured = key_configured(store, translation_secret_account(row.provider_name));
    // A store failure fails the whole profile, since going on would report the key as not
    // configured.
    if (!configured) return std::unexpected(std::move(configured.error()));
    profile.api_key_configured = *configured;

    // A provider without a preset skips this block and keeps the struct's defaults: custom address
    // and custom model allowed, key required, no model list, no default address.
    if (preset) {
        // The plain ids and the full model records are filled from the same list in the same
        // order, so entry n of one describes entry n of the other.
        for (const auto& model : preset->models) profile.available_models.emplace_back(model.id);
        profile.available_model_configs.assign(preset->models.begin(), preset->models.end());
        profile.supports_base_url = preset->supports_base_url;
        profile.supports_custom_model = preset->supports_custom_model;
        profile.is_preset = true;
        profile.api_key_optional = preset->api_key_optional;
        profile.default_base_url = preset->default_base_url;
    }
    return profile;
}

std::expected<SpeechProviderProfile, CommandError> build_speech_provider_profile(SecretStore& store,
                                                                                 const SpeechProviderConfigRow& row) {
    const SpeechProviderPreset* preset = find_speech_provider_preset(row.provider_name);
    // Takes a pointer to one of the preset's text fields, so a single null check serves the model,
    // voice and format below. The views it returns point at the preset's text and are not copies.
    const auto preset_default = [preset](std::string_view SpeechProviderPreset::*field) {
        return preset ? std::optional<std::string_view>(preset->*field) : std::nullopt;
    };

    SpeechProviderProfile profile;
    profile.id = row.provider_name;
    profile.display_name = preset ? std::string(preset->display_name) : row.provider_name;
    profile.active = row.enabled != 0;
    // Model, voice and format follow one rule: the row's value first, then the preset's, with no
    // fallback for a provider without a preset.
    profile.model = trim_or_default(row.model, preset_default(&SpeechProviderPreset::default_model));
    profile.base_url = normalize_optional(row.base_url);
    if (!profile.base_url && preset) profile.base_url = preset->default_base_url;
    profile.voice = trim_or_default(row.voice, preset_default(&SpeechProviderPreset::default_voice));
    profile.audio_format = trim_or_default(row.audio_format, preset_default(&SpeechProviderPreset::default_audio_format));

    auto configured = key_configured(store, speech_secret_account(row.provider_name));
    if (!configured) return std::unexpected(std::move(configured.error()));
    profile.api_key_configured = *configured;

    if (preset) {
        profile.is_preset = true;
        profile.api_key_optional = preset->api_key_optional;
        profile.default_base_url = preset->default_base_url;
        profile.default_model = preset->default_model;
        profile.default_voice = preset->default_voice;
        profile.default_audio_format = preset->default_audio_format;
    } else {
        // Only the advertised default is set here. The profile's own audio_format was settled
        // above and does not pick up this value.
        profile.default_audio_format = "wav";
    }
    return profile;
}

std::expected<std::vector<ProviderProfile>, CommandError> build_provider_profile_list(const db::DatabasePool& pool,
                                                                                      SecretStore& store) {
    auto rows = list_provider_configs(pool);
    if (!rows) return std::unexpected(from_database_error(std::move(rows.error().message)));
    std::vector<ProviderProfile> profiles;
    profiles.reserve(rows->size());
    for (const auto& row : *rows) {
        // The secret store is consulted for each row in turn, so the cost grows with the number of
        // rows. A failure at any row drops the profiles built so far.
        auto profile = build_provider_profile(store, row);
        if (!profile) return std::unexpected(std::move(profile.error()));
        profiles.push_back(std::move(*profile));
    }
    // Sorted by id and not by display name. The key is a view into the profile's own id, so no
    // string is copied for a comparison.
    sort_by_provider_order(profiles, [](const ProviderProfile& p) -> std::string_view { return p.id; });
    return profiles;
}

std::expected<std::vector<SpeechProviderProfile>, CommandError> build_speech_provider_profile_list(
    const db::DatabasePool& pool, SecretStore& store) {
    auto rows = list_speech_provider_configs(pool);
    if (!rows) return std::unexpected(from_database_error(std::move(rows.error().message)));
    std::vector<SpeechProviderProfile> profiles;
    profiles.reserve(rows->size());
    for (const auto& row : *rows) {
        auto profile = build_speech_provider_profile(store, row);
        if (!profile) return std::unexpected(std::move(profile.error()));
        profiles.push_back(std::move(*profile));
    }
    // There is no sort here, unlike the translation list: the order is the one
    // list_speech_provider_configs returned, and a change to that query's order shows up in this
    // result.
    return profiles;
}

// An ordered object keeps its members in insertion order, so the order of these assignments is the
// order in the output. The same holds for the overloads below.
nlohmann::ordered_json to_json(const PresetModel& model) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = model.id;
    out["free"] = model.free;
    out["rate_limit"] = model.rate_limit;
    return out;
}

nlohmann::ordered_json to_json(const ProviderProfile& profile) {
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    // Each element goes through the PresetModel overload, which keeps the model's JSON form
    // defined in one place.
    for (const auto& model : profile.available_model_configs) models.push_back(to_json(model));

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = profile.id;
    out["display_name"] = profile.display_name;
    out["active"] = profile.active;
    out["model"] = profile.model;
    out["base_url"] = optional_json(profile.base_url);
    out["api_key_configured"] = profile.api_key_configured;
    out["available_models"] = profile.available_models;
    out["available_model_configs"] = std::move(models);
    out["supports_base_url"] = profile.supports_base_url;
    out["supports_custom_model"] = profile.supports_custom_model;
    out["is_preset"] = profile.is_preset;
    out["api_key_optional"] = profile.api_key_optional;
    out["default_base_url"] = optional_json(profile.default_base_url);
    return out;
}

nlohmann::ordered_json to_json(const SpeechProviderProfile& profile) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = profile.id;
    out["display_name"] = profile.display_name;
    out["active"] = profile.active;
    out["model"] = profile.model;
    out["base_url"] = optional_json(profile.base_url);
    out["voice"] = profile.voice;
    out["audio_format"] = profile.audio_format;
    out["api_key_configured"] = profile.api_key_configured;
    out["is_preset"] = profile.is_preset;
    out["api_key_optional"] = profile.api_key_optional;
    out["default_base_url"] = optional_json(profile.default_base_url);
    out["default_model"] = profile.default_model;
    out["default_voice"] = profile.default_voice;
    out["default_audio_format"] = profile.default_audio_format;
    return out;
}

std::expected<ActiveProviderStatus, CommandError> load_active_provider_status(const db::DatabasePool& pool,
                                                                              SecretStore& store) {
    auto row = load_active_provider_config(pool);
    if (!row) return std::unexpected(from_database_error(row.error().message));
    // The read succeeded but no provider is enabled. That is a normal answer, not an error:
    // configured is false and the profile is absent.
    if (!*row) return ActiveProviderStatus{};
    auto profile = build_provider_profile(store, **row);
    if (!profile) return std::unexpected(std::move(profile.error()));
    // Worked out before the profile is moved into the result, because is_configured reads its
    // address and flags.
    const bool configured = is_configured(*profile);
    return ActiveProviderStatus{.configured = configured, .profile = std::move(*profile)};
}

nlohmann::ordered_json to_json(const ActiveProviderStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["configured"] = status.configured;
    // Both arms must have the same type, so the null is wrapped in a JSON value explicitly.
    out["profile"] = status.profile ? to_json(*status.profile) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace zarvi
