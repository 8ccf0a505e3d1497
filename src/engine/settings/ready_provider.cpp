/*
 * Loads one stored provider profile, with its key and effective address, in the form a client
 * needs. The row is read through a table of function pointers chosen by kind, which lets
 * translation and speech share one sequence: read the row, read the key, fill gaps from the
 * preset, check readiness, check the address. Whether an id was passed decides how strict that is.
 * With an id the profile is prepared for a trial, and without one the enabled profile must also
 * meet the requirements for serving.
 */
#include "engine/settings/ready_provider.hpp"

#include "base/util/text.hpp"
#include "engine/provider_rules/provider_registry.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/speech_presets.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi {
namespace {

// What a profile's preset supplies; nothing for a profile without one.
struct PresetDefaults {
    // An owned copy, because it is assigned straight into the profile when the row has no address.
    std::optional<std::string> base_url;
    // This and the two views below do not own their text, so the preset they come from must
    // outlive them. The speech table is a function static and meets that.
    std::optional<std::string_view> model;
    std::optional<std::string_view> voice;
    std::optional<std::string_view> audio_format;
    // False unless a preset says otherwise, so a provider without a preset needs a key or a local
    // address to serve.
    bool api_key_optional = false;
};

struct StoredProfile {
    ReadyProvider profile;  // the row's values, no key yet
    PresetDefaults preset;
};

using StoredRead = std::expected<std::optional<StoredProfile>, db::DbError>;

// The result has three levels: an error means the read failed, an empty optional means no such
// row, and otherwise the row comes with its preset's defaults. Nothing is merged yet, because
// which defaults apply depends on the mode the caller is in.
StoredRead load_translation_profile(const db::DatabasePool& db, std::optional<std::string_view> id) {
    auto row = id ? load_provider_config(db, *id) : load_active_provider_config(db);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    ProviderConfigRow& stored = **row;
    StoredProfile out;
    out.profile.provider_name = std::move(stored.provider_name);
    out.profile.model = std::move(stored.model);
    out.profile.base_url = std::move(stored.base_url);
    // The lookup uses the name in its new place, since the name in the row was moved from just
    // above.
    if (const auto* preset = find_provider_preset(out.profile.provider_name)) {
        out.preset.base_url = preset->default_base_url;
        out.preset.model = preset->default_model;
        out.preset.api_key_optional = preset->api_key_optional;
    }
    return out;
}

StoredRead load_speech_profile(const db::DatabasePool& db, std::optional<std::string_view> id) {
    // Both arms return the same type, so a lookup by id and a lookup of the enabled row share the
    // handling below.
    auto row = id ? load_speech_provider_config(db, *id) : load_active_speech_provider_config(db);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    SpeechProviderConfigRow& stored = **row;
    StoredProfile out;
    out.profile.provider_name = std::move(stored.provider_name);
    out.profile.model = std::move(stored.model);
    out.profile.base_url = std::move(stored.base_url);
    out.profile.voice = std::move(stored.voice);
    out.profile.audio_format = std::move(stored.audio_format);
    // Of the speech presets only xiaomi's fills in a profile's gaps.
    const auto* preset =
        out.profile.provider_name == "xiaomi" ? find_speech_provider_preset(out.profile.provider_name) : nullptr;
    // For any other speech provider the defaults stay empty. A missing voice or address then stays
    // missing, and load_ready_provider turns the profile down when it has to serve.
    if (preset) {
        out.preset.base_url = preset->default_base_url;
        out.preset.model = preset->default_model;
        out.preset.voice = preset->default_voice;
        out.preset.audio_format = preset->default_audio_format;
        out.preset.api_key_optional = preset->api_key_optional;
    }
    return out;
}

// The errors that differ between the two kinds.
struct KindRules {
    // Plain function pointers suffice because the loaders and the error lambdas in the two tables
    // capture nothing.
    StoredRead (*load)(const db::DatabasePool&, std::optional<std::string_view>);
    std::string (*account)(std::string_view provider_id);
    std::string_view missing_profile;  // no row of the given id
    // Used only when no id was given. The key_missing entry below is likewise reached only when
    // serving.
    CommandError (*no_enabled_profile)();
    CommandError (*key_missing)();
};

CommandError invalid_speech_config(std::string message) {
    return new_command_error("INVALID_SPEECH_PROVIDER_CONFIG", "errors.invalidSpeechProviderConfig",
                             std::move(message), false);
}

const KindRules translation_rules{
    .load = load_translation_profile,
    .account = translation_secret_account,
    .missing_profile = "服务商不存在",
    .no_enabled_profile =
        [] {
            return new_command_error("NO_ACTIVE_PROVIDER", "errors.noActiveProvider", "没有已启用的翻译服务商", false);
        },
    .key_missing = [] { return invalid_provider_config("当前服务商尚未配置 API Key"); },
};

const KindRules speech_rules{
    .load = load_speech_profile,
    .account = speech_secret_account,
    .missing_profile = "语音服务商不存在",
    .no_enabled_profile =
        [] {
            return new_command_error("NO_ACTIVE_SPEECH_PROVIDER", "errors.noActiveSpeechProvider",
                                     "没有已启用的语音服务商", false);
        },
    .key_missing = [] { return invalid_speech_config("当前语音服务商尚未配置 API Key"); },
};

}  // namespace

std::expected<ReadyProvider, CommandError> load_ready_provider(const db::DatabasePool& db, SecretStore& secrets,
                                                               ProviderKind kind,
                                                               std::optional<std::string_view> id) {
    const KindRules& rules = kind == ProviderKind::translation ? translation_rules : speech_rules;
    // Decided by whether an id was passed, not by its content. An id of blanks is trimmed to empty
    // text and looked up as such; it does not fall back to the enabled profile.
    const bool serving = !id;
    if (id) id = text::trim(*id);

    auto loaded = rules.load(db, id);
    if (!loaded) return std::unexpected(from_database_error(loaded.error().message));
    if (!*loaded) {
        // The two kinds have their own error for "nothing enabled", but share one error code for
        // an unknown id and differ there only in the message.
        return std::unexpected(serving ? rules.no_enabled_profile()
                                       : invalid_provider_config(std::string(rules.missing_profile)));
    }
    // These are references into the loaded value, so the steps below complete the profile in
    // place.
    auto& [profile, preset] = **loaded;

    auto key = secrets.get_secret(rules.account(profile.provider_name));
    if (!key) return std::unexpected(from_secret_store_error(key.error()));
    // A missing key becomes an empty one and is no error yet; only the serving branch below
    // refuses it.
    profile.api_key = key->value_or("");

    // The default address has to be in place before the key check, which asks whether the
    // effective address is local.
    if (!profile.base_url) profile.base_url = preset.base_url;
    if (kind == ProviderKind::speech) {
        // Voice and format get their defaults in both modes, while the model gets its default only
        // when serving. A trial therefore sees the model exactly as stored.
        profile.voice = trim_or_default(profile.voice, preset.voice);
        profile.audio_format = trim_or_default(profile.audio_format, preset.audio_format);
    }

    if (serving) {
        // An empty key (blanks count as a key) stops a remote request before it is sent.
        if (!preset.api_key_optional && profile.api_key.stored().empty() && !is_local_base_url(profile.base_url)) {
            return std::unexpected(rules.key_missing());
        }
        profile.model = trim_or_default(profile.model, preset.model);
        // Checked after the fallbacks, so only a gap that neither row nor preset fills is refused.
        // Translation has no such check, and its model may still be empty here.
        if (kind == ProviderKind::speech && (profile.model.empty() || profile.voice.empty() || !profile.base_url)) {
            return std::unexpected(invalid_speech_config("当前语音服务商配置不完整"));
        }
    }

    if (auto valid = validate_base_url(profile.base_url); !valid) return std::unexpected(valid.error());
    // The move is explicit because a structured binding is not moved implicitly on return; without
    // it the profile would be copied.
    return std::move(profile);
}

}  // namespace zarvi
