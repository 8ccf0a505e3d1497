#include "engine/speech/speech_provider_test.hpp"

#include "base/util/text.hpp"
#include "engine/ai/key_redaction.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/provider_registry.hpp"
#include "engine/settings/speech_presets.hpp"
#include "engine/speech/speech_synthesis.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::speech {

std::expected<ProviderTestResult, CommandError> test_speech_provider(SettingsService& service,
                                                                     const ProviderTestRequest& request) {
    const std::string_view id = text::trim(request.id);
    auto row = load_speech_provider_config(service.db, id);
    if (!row) return std::unexpected(from_database_error(row.error().message));
    if (!*row) {
        return std::unexpected(
            new_command_error("INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", "语音服务商不存在", false));
    }
    const SpeechProviderConfigRow& stored = **row;
    const SpeechProviderPreset* preset =
        stored.provider_name == "xiaomi" ? find_speech_provider_preset(stored.provider_name) : nullptr;

    const bool model_given = request.model && !text::is_blank(*request.model);
    std::string model = model_given ? *request.model : stored.model;

    auto secret = service.secret_store->get_secret(speech_secret_account(stored.provider_name));
    if (!secret) return std::unexpected(from_secret_store_error(secret.error()));
    const std::string key = secret->value_or("");

    SpeechProviderConfig config;
    config.provider_name = stored.provider_name;
    config.api_key = key;
    config.model = model;
    config.voice = trim_or_default(stored.voice, preset ? std::optional(preset->default_voice) : std::nullopt);
    config.audio_format =
        trim_or_default(stored.audio_format, preset ? std::optional(preset->default_audio_format) : std::nullopt);
    config.base_url = stored.base_url;
    if (!config.base_url && preset) config.base_url = preset->default_base_url;

    if (auto valid = validate_base_url(config.base_url); !valid) return std::unexpected(valid.error());

    SpeechSynthesisResult synthesis = synthesize_speech(config, speech_test_sentence);
    ProviderTestResult test;
    test.success = synthesis.success;
    test.status_code = synthesis.status_code;
    test.response_time_ms = synthesis.response_time_ms;
    test.raw_response = std::move(synthesis.raw_response);
    test.request_payload = std::move(synthesis.request_payload);
    test.error = std::move(synthesis.error);
    test.provider = config.provider_name;
    test.model = std::move(model);
    ai::redact_key_in_test_result(test, key);
    return test;
}

}  // namespace zarvi::speech
