/*
 * Writes the default rows of the built-in translation and speech providers, one seed at a time.
 * For each seed an insert adds the row if it is absent, then an update fills in columns that are
 * blank, so the pair can run repeatedly without overwriting values already set. No transaction
 * spans the statements: the first failure ends the run, and the rows written before it stay.
 */
#include "storage/database/seeding.hpp"

#include <cstdint>

#include "base/logger/logger.hpp"

namespace zarvi::db {
namespace {

// OR IGNORE skips a row that clashes with a uniqueness rule of the table. api_key starts empty,
// and the backfill leaves both it and enabled alone, so a user's settings survive.
constexpr std::string_view insert_provider_sql =
    "INSERT OR IGNORE INTO provider_configs (provider_name, enabled, api_key, model, base_url)\n"
    "VALUES (?, ?, '', ?, ?)";

// base_url needs its own NULL test because TRIM(NULL) = '' yields NULL, which CASE does not take
// as true. A model of two spaces trims to '' and is replaced.
constexpr std::string_view backfill_provider_sql =
    "UPDATE provider_configs\n"
    "SET\n"
    "    model = CASE WHEN TRIM(model) = '' THEN ? ELSE model END,\n"
    "    base_url = CASE\n"
    "        WHEN base_url IS NULL OR TRIM(base_url) = '' THEN ?\n"
    "        ELSE base_url\n"
    "    END\n"
    "WHERE provider_name = ?";

constexpr std::string_view insert_speech_provider_sql =
    "INSERT OR IGNORE INTO speech_provider_configs (provider_name, enabled, api_key, model, base_url, voice, "
    "audio_format)\n"
    "VALUES (?, 0, '', ?, ?, ?, ?)";

// A seed without a base_url binds NULL here, so a blank base_url then becomes NULL.
constexpr std::string_view backfill_speech_provider_sql =
    "UPDATE speech_provider_configs\n"
    "SET\n"
    "    model = CASE WHEN TRIM(model) = '' THEN ? ELSE model END,\n"
    "    base_url = CASE\n"
    "        WHEN base_url IS NULL OR TRIM(base_url) = '' THEN ?\n"
    "        ELSE base_url\n"
    "    END,\n"
    "    voice = CASE WHEN TRIM(voice) = '' THEN ? ELSE voice END,\n"
    "    audio_format = CASE WHEN TRIM(audio_format) = '' THEN ? ELSE audio_format END\n"
    "WHERE provider_name = ?";

}  // namespace

std::expected<void, std::string> seed_provider_presets(const DatabasePool& pool, std::span<const ProviderSeed> seeds) {
    log("INFO", "[DB] 正在初始化服务商配置...");
    for (const ProviderSeed& seed : seeds) {
        const std::string& id = seed.id;
        auto inserted = pool.execute(insert_provider_sql, {id, seed.enabled, seed.model, seed.base_url});
        if (!inserted) {
            log("ERROR", "[DB] 插入服务商 " + id + " 配置失败: " + inserted.error().message);
            return std::unexpected(inserted.error().message);
        }
        // The id comes last here but first in the insert, following the order of the placeholders.
        auto filled = pool.execute(backfill_provider_sql, {seed.model, seed.base_url, id});
        if (!filled) {
            log("ERROR", "[DB] 补齐服务商 " + id + " 默认配置失败: " + filled.error().message);
            return std::unexpected(filled.error().message);
        }
        log("INFO", "[DB] 服务商 " + id + " 初始化完成, rows_affected: " + std::to_string(*inserted));
    }
    return {};
}

std::expected<void, std::string> seed_speech_provider_presets(const DatabasePool& pool,
                                                              std::span<const SpeechProviderSeed> seeds) {
    log("INFO", "[DB] 正在初始化语音服务商配置...");
    for (const SpeechProviderSeed& seed : seeds) {
        const std::string& id = seed.id;
        auto inserted =
            pool.execute(insert_speech_provider_sql, {id, seed.model, seed.base_url, seed.voice, seed.audio_format});
        if (!inserted) {
            log("ERROR", "[DB] 插入语音服务商 " + id + " 配置失败: " + inserted.error().message);
            return std::unexpected(inserted.error().message);
        }
        auto filled =
            pool.execute(backfill_speech_provider_sql, {seed.model, seed.base_url, seed.voice, seed.audio_format, id});
        if (!filled) {
            log("ERROR", "[DB] 补齐语音服务商 " + id + " 默认配置失败: " + filled.error().message);
            return std::unexpected(filled.error().message);
        }
        log("INFO", "[DB] 语音服务商 " + id + " 初始化完成, rows_affected: " + std::to_string(*inserted));
    }
    return {};
}

}  // namespace zarvi::db
