#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvi {

struct SpeechProviderPreset {
    std::string_view id;
    std::string_view display_name;
    std::string_view default_model;
    std::string_view default_voice;
    std::string_view default_audio_format;
    // The complete URL of the endpoint that receives speech requests.
    std::optional<std::string> default_base_url;
    bool api_key_optional = false;
};

// The built-in speech providers.
std::span<const SpeechProviderPreset> speech_provider_presets();

// Exact, case-sensitive, untrimmed match.
const SpeechProviderPreset* find_speech_provider_preset(std::string_view id);

}  // namespace zarvi
