/*
 * Holds the table of built-in speech providers and looks entries up by id with a linear scan.
 */
#include "engine/settings/speech_presets.hpp"

#include <array>

#include "base/config/provider_hosts.hpp"

namespace zarvi {
namespace {

// Built on first use, since the address is joined at run time. Being static, it keeps the spans
// and pointers handed out below valid after the call.
const std::array<SpeechProviderPreset, 1>& speech_table() {
    // The same chat-completions endpoint as the xiaomi translation preset.
    static const std::array<SpeechProviderPreset, 1> presets{{
        {"xiaomi", "小米 MiMo TTS", "mimo-v2-tts", "mimo_default", "wav",
         "https://" + std::string(config::xiaomi_api_host) + "/v1/chat/completions", false},
    }};
    return presets;
}

}  // namespace

std::span<const SpeechProviderPreset> speech_provider_presets() { return speech_table(); }

const SpeechProviderPreset* find_speech_provider_preset(std::string_view id) {
    for (const auto& preset : speech_table()) {
        if (preset.id == id) return &preset;
    }
    return nullptr;
}

}  // namespace zarvi
