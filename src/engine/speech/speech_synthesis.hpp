#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/task_pool.hpp"
#include "engine/secrets/api_key.hpp"

namespace zarvi::speech {

// The resolved settings of one speech provider.
struct SpeechProviderConfig {
    std::string provider_name;  // the row's id as stored
    ApiKey api_key;             // empty when none is stored
    std::string model;
    std::optional<std::string> base_url;
    std::string voice;
    std::string audio_format;

    friend bool operator==(const SpeechProviderConfig&, const SpeechProviderConfig&) = default;
};

// The outcome of one speech exchange with a provider.
struct SpeechSynthesisResult {
    bool success = false;  // true only when audio was found
    std::uint16_t status_code = 0;
    std::uint64_t response_time_ms = 0;
    std::optional<nlohmann::json> raw_response;
    nlohmann::json request_payload;
    std::optional<std::string> audio_base64;  // as the provider sent it, not decoded
    std::optional<std::string> error;
};

inline constexpr std::chrono::seconds speech_client_timeout{30};
// The longest reply read: the audio comes inside one JSON text, held whole. 32 MiB of
// Base64 carry some thirteen minutes of 16 kHz, 16-bit mono WAV.
inline constexpr std::size_t speech_max_reply_bytes = 32 * 1024 * 1024;
// "语音服务商响应超过 33554432 字节，已停止接收"
std::string speech_reply_too_large_text();

inline constexpr std::string_view speech_no_audio_in_reply_text =
    "响应中未找到音频数据（choices[0].message.audio.data）";
inline constexpr std::string_view speech_reply_not_json_text = "响应不是有效 JSON，无法提取音频";

// The audio string at choices[0].message.audio.data, else at choices[0].delta.audio.data.
std::optional<std::string> extract_speech_audio(const nlohmann::json& value);

// The endpoint a config's speech request goes to.
std::string speech_endpoint_url(const SpeechProviderConfig& config);

// The JSON body of a speech request: model, one assistant message with the text, the
// audio voice and format, no streaming. Blank values take the defaults.
nlohmann::json speech_request_body(const SpeechProviderConfig& config, std::string_view text);

// One speech request; every failure is carried inside the result.
SpeechSynthesisResult synthesize_speech(const SpeechProviderConfig& config, std::string_view text);

struct SpeechCancelled {};
struct SpeechTimedOut {};
using SpeechOutcome = std::variant<SpeechSynthesisResult, SpeechCancelled, SpeechTimedOut>;

// synthesize_speech raced against the token and, when given, a deadline; the audio is
// taken out of the reply, whose JSON is not kept (`raw_response` stays empty). The token is
// looked at first: a cancellation that comes with the audio still counts as cancelled.
// The losing exchange is abandoned and its connection closed; a time-out does not
// cancel the token.
SpeechOutcome synthesize_speech_cancellable(const SpeechProviderConfig& config, std::string_view text,
                                            const runtime::CancellationToken& token,
                                            std::optional<runtime::Clock::time_point> deadline = std::nullopt);

}  // namespace zarvi::speech
