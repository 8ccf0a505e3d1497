#pragma once

#include <expected>
#include <string_view>

#include "base/error/command_error.hpp"
#include "engine/ai/provider_test_result.hpp"
#include "engine/settings/argument_records.hpp"
#include "engine/settings/settings_service.hpp"

namespace zarvi::speech {

// The sentence every speech provider test synthesises.
inline constexpr std::string_view speech_test_sentence = "你好，这是一条语音合成连通性测试。";

// One real synthesis against a stored speech profile, enabled or not. No session, no
// cancellation; only the HTTP client's time-out. The audio is dropped; the key is removed
// from the result as stored and as trimmed.
std::expected<ProviderTestResult, CommandError> test_speech_provider(SettingsService& service,
                                                                     const ProviderTestRequest& request);

}  // namespace zarvi::speech
