#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/command_error.hpp"
#include "engine/secrets/api_key.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

enum class ProviderKind { translation, speech };

// A stored provider profile as a client is built from it.
struct ReadyProvider {
    std::string provider_name;  // the row's id as stored
    ApiKey api_key;             // empty when there is none
    std::string model;
    // The stored base URL, else the preset's default endpoint, else none; checked.
    std::optional<std::string> base_url;
    // Speech profiles only: trimmed, else the preset's default (empty for translation).
    std::string voice;
    std::string audio_format;

    friend bool operator==(const ReadyProvider&, const ReadyProvider&) = default;
};

// Loads a profile row of `kind`, reads its key from `secrets`, applies the preset's default
// base URL and checks the base URL.
//
// With an `id` (trimmed before use) the profile is made ready to be tried, enabled or not:
// the stored model as stored, no key required; a missing row answers INVALID_PROVIDER_CONFIG.
// Without one it is the enabled profile, made ready to serve a request: a key is required
// unless the preset makes it optional or the address is local, the model (and for speech
// voice and format) falls back to the preset's default, and the key requirement is checked
// before the address; a missing row answers NO_ACTIVE_PROVIDER / NO_ACTIVE_SPEECH_PROVIDER.
std::expected<ReadyProvider, CommandError> load_ready_provider(const db::DatabasePool& db, SecretStore& secrets,
                                                               ProviderKind kind,
                                                               std::optional<std::string_view> id);

}  // namespace zarvi
