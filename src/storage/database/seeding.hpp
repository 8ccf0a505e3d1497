#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/database/pool.hpp"

namespace zarvi::db {

// The row of one built-in translation provider as seeding writes it.
struct ProviderSeed {
    std::string id;
    std::int32_t enabled = 0;
    std::string model;
    std::string base_url;
};

// The row of one built-in speech provider; a new row is never enabled.
struct SpeechProviderSeed {
    std::string id;
    std::string model;
    std::optional<std::string> base_url;
    std::string voice;
    std::string audio_format;
};

// The rows of every built-in provider, in the order they are written.
struct PresetSeeds {
    std::vector<ProviderSeed> providers;
    std::vector<SpeechProviderSeed> speech_providers;
};

// Makes sure every built-in provider has its row; existing rows keep the user's
// values and only get blank ones filled in from the seed. Failure: the library's text.
std::expected<void, std::string> seed_provider_presets(const DatabasePool& pool, std::span<const ProviderSeed> seeds);
std::expected<void, std::string> seed_speech_provider_presets(const DatabasePool& pool,
                                                              std::span<const SpeechProviderSeed> seeds);

}  // namespace zarvi::db
