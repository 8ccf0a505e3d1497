#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/database/pool.hpp"

namespace zarvi {

// One row of provider_configs. API keys are not kept here.
struct ProviderConfigRow {
    std::string provider_name;
    std::int32_t enabled = 0;  // non-zero: the enabled profile
    std::string model;
    std::optional<std::string> base_url;

    friend bool operator==(const ProviderConfigRow&, const ProviderConfigRow&) = default;
};

// One row of speech_provider_configs.
struct SpeechProviderConfigRow {
    std::string provider_name;
    std::int32_t enabled = 0;
    std::string model;
    std::optional<std::string> base_url;
    std::string voice;
    std::string audio_format;

    friend bool operator==(const SpeechProviderConfigRow&, const SpeechProviderConfigRow&) = default;
};

// Ids are the caller's trimmed profile ids. Lists come in byte order of the id; the
// "active" reads give the enabled row changed last (ties: the smaller id).
std::expected<std::vector<ProviderConfigRow>, db::DbError> list_provider_configs(const db::DatabasePool& pool);
std::expected<std::optional<ProviderConfigRow>, db::DbError> load_provider_config(const db::DatabasePool& pool,
                                                                                  std::string_view id);
std::expected<std::optional<ProviderConfigRow>, db::DbError> load_active_provider_config(const db::DatabasePool& pool);
// Enabling a profile first switches every other enabled one off, on the same transaction.
std::expected<void, db::DbError> upsert_provider_config(db::Transaction& transaction, std::string_view id, bool active,
                                                        std::string_view model,
                                                        const std::optional<std::string>& base_url);
// Deleting an id without a row succeeds.
std::expected<void, db::DbError> delete_provider_config(const db::DatabasePool& pool, std::string_view id);

std::expected<std::vector<SpeechProviderConfigRow>, db::DbError> list_speech_provider_configs(
    const db::DatabasePool& pool);
std::expected<std::optional<SpeechProviderConfigRow>, db::DbError> load_speech_provider_config(
    const db::DatabasePool& pool, std::string_view id);
std::expected<std::optional<SpeechProviderConfigRow>, db::DbError> load_active_speech_provider_config(
    const db::DatabasePool& pool);
std::expected<void, db::DbError> upsert_speech_provider_config(db::Transaction& transaction, std::string_view id,
                                                               bool active, std::string_view model,
                                                               const std::optional<std::string>& base_url,
                                                               std::string_view voice, std::string_view audio_format);

}  // namespace zarvi
