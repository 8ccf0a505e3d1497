/*
 * Tries out a stored speech profile by synthesising a fixed sentence and reporting what came back.
 * Failing to load the profile is returned as an error, whereas a failed synthesis is a normal
 * result with success false and its details filled in.
 */
#include "engine/speech/speech_provider_test.hpp"

#include "base/util/text.hpp"
#include "engine/ai/provider_test_result.hpp"
#include "engine/settings/ready_provider.hpp"
#include "engine/speech/speech_synthesis.hpp"

namespace zarvi::speech {

std::expected<ProviderTestResult, CommandError> test_speech_provider(SettingsService& service,
                                                                     const ProviderTestRequest& request) {
    auto ready = load_ready_provider(service.db, *service.secret_store, ProviderKind::speech, request.id);
    if (!ready) return std::unexpected(std::move(ready.error()));

    // A blank model in the request counts as not given and the stored one is used; any other text
    // is passed on untrimmed.
    const bool model_given = request.model && !text::is_blank(*request.model);
    std::string model = model_given ? *request.model : ready->model;
    // Copied, not moved, because the key is needed again for redaction after the request.
    const ApiKey key = ready->api_key;
    SpeechProviderConfig config{std::move(ready->provider_name), key,
                                model,                           std::move(ready->base_url),
                                std::move(ready->voice),         std::move(ready->audio_format)};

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
    // Must stay last, once all the texts that could repeat the key are in the result.
    redact_key_in_test_result(test, key);
    return test;
}

}  // namespace zarvi::speech
