#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "base/runtime/cancellation.hpp"
#include "engine/speech/speech_synthesis.hpp"
#include "engine/speech/speech_service.hpp"

namespace zarvi::speech {

// The answer of a speech request.
struct SpeechResult {
    std::string request_id;
    std::string provider;
    std::string model;
    std::string audio_format;
    std::string audio_base64;

    friend bool operator==(const SpeechResult&, const SpeechResult&) = default;
};

// {request_id, provider, model, audio_format, audio_base64} in this order.
nlohmann::ordered_json to_json(const SpeechResult& result);
// The same, the audio moved into the JSON rather than copied.
nlohmann::ordered_json to_json(SpeechResult&& result);

CommandError speech_cancelled_error();
CommandError speech_timeout_error();

// The enabled speech profile with its key, checked for completeness; empty when the token
// fired first. Only the database read waits; it races the token.
std::optional<std::expected<SpeechProviderConfig, CommandError>> resolve_active_speech_provider(
    const std::shared_ptr<SpeechService>& service, const runtime::CancellationToken& token);

// The audio with the config's provider, model and format, or SPEECH_SYNTHESIS_FAILED with
// the key removed from the provider's text.
std::expected<SpeechResult, CommandError> build_speech_result(const std::string& request_id,
                                                              const SpeechProviderConfig& config,
                                                              SpeechSynthesisResult result);

void log_speech_session_end(std::string_view request_id, std::size_t input_chars, std::string_view provider,
                            runtime::Clock::time_point started, std::string_view outcome,
                            std::optional<std::string_view> code);

// One speech request as the current one of the service: a newer request or a cancel of
// the registry ends it with SPEECH_CANCELLED; the synthesis is limited by the service's
// time-out.
std::expected<SpeechResult, CommandError> run_speech_request(const std::shared_ptr<SpeechService>& service,
                                                             std::string_view text);

// Ends the current request when it has this id (any id when none is given), which then
// answers SPEECH_CANCELLED; false when there was none to end.
bool cancel_speech(const SpeechService& service, const std::optional<std::string>& request_id);

}  // namespace zarvi::speech
