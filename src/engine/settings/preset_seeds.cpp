/*
 * Copies the built-in translation and speech preset tables, each in its own order, into seed rows
 * that own their text.
 */
#include "engine/settings/preset_seeds.hpp"

#include "engine/provider_rules/provider_registry.hpp"
#include "engine/settings/speech_presets.hpp"

namespace zarvi {

db::PresetSeeds preset_seeds() {
    db::PresetSeeds seeds;
    for (const ProviderPreset& preset : provider_presets()) {
        seeds.providers.push_back({
            .id = std::string(preset.id),
            .enabled = preset.id == "zhipu" ? 1 : 0,
            .model = std::string(preset.default_model),
            .base_url = preset.default_base_url,
        });
    }
    for (const SpeechProviderPreset& preset : speech_provider_presets()) {
        // Unlike the translation rows, these name no enabled state, so the row type's own default
        // decides it if it has such a member.
        seeds.speech_providers.push_back({
            .id = std::string(preset.id),
            .model = std::string(preset.default_model),
            .base_url = preset.default_base_url,
            .voice = std::string(preset.default_voice),
            .audio_format = std::string(preset.default_audio_format),
        });
    }
    return seeds;
}

}  // namespace zarvi
