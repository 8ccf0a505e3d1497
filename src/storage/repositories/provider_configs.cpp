/*
 * Stores translation and speech profiles in two tables that are handled by parallel sets of
 * statements and functions. Reads run a SELECT through fetch_rows or fetch_row, which pass each
 * row to a decoder; the speech decoder reuses the common one for the columns both tables share.
 * Upserts run on the caller's transaction and do not commit, while deletes go straight to the
 * pool. Database errors are handed up unchanged.
 */
#include "storage/repositories/provider_configs.hpp"

namespace zarvi {
namespace {

// The three SELECTs on this table name the same four columns, because decode looks each one up by
// name. A column added to the row type has to be added to all of them.
constexpr std::string_view list_sql =
    "SELECT provider_name, enabled, model, base_url FROM provider_configs ORDER BY provider_name";
constexpr std::string_view load_sql =
    "SELECT provider_name, enabled, model, base_url FROM provider_configs WHERE provider_name = ?";
// CURRENT_TIMESTAMP counts whole seconds, so two profiles written within one second tie on
// updated_at; the name then decides, which keeps the answer the same from call to call.
constexpr std::string_view load_active_sql =
    "SELECT provider_name, enabled, model, base_url FROM provider_configs WHERE enabled = 1 "
    "ORDER BY datetime(updated_at) DESC, provider_name ASC LIMIT 1";
// The test on enabled leaves rows that are already off untouched, so their updated_at keeps the
// time of their own last change.
constexpr std::string_view disable_others_sql =
    "UPDATE provider_configs SET enabled = 0, updated_at = CURRENT_TIMESTAMP "
    "WHERE provider_name <> ? AND enabled = 1";
// The update branch does not list api_key, so saving over an existing row leaves that column as it
// was; only a new row takes the literal from VALUES. ON CONFLICT needs a unique or primary key on
// provider_name, or SQLite rejects the statement.
constexpr std::string_view upsert_sql =
    "INSERT INTO provider_configs (provider_name, enabled, api_key, model, base_url, updated_at) "
    "VALUES (?, ?, '', ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(provider_name) DO UPDATE SET "
    "enabled = excluded.enabled, model = excluded.model, base_url = excluded.base_url, "
    "updated_at = CURRENT_TIMESTAMP";
constexpr std::string_view delete_sql = "DELETE FROM provider_configs WHERE provider_name = ?";

// The speech SELECTs carry the four common columns under the same names, plus the two that
// decode_speech reads itself.
constexpr std::string_view speech_list_sql =
    "SELECT provider_name, enabled, model, base_url, voice, audio_format FROM speech_provider_configs "
    "ORDER BY provider_name";
constexpr std::string_view speech_load_sql =
    "SELECT provider_name, enabled, model, base_url, voice, audio_format FROM speech_provider_configs "
    "WHERE provider_name = ?";
constexpr std::string_view speech_load_active_sql =
    "SELECT provider_name, enabled, model, base_url, voice, audio_format FROM speech_provider_configs "
    "WHERE enabled = 1 ORDER BY datetime(updated_at) DESC, provider_name ASC LIMIT 1";
constexpr std::string_view speech_disable_others_sql =
    "UPDATE speech_provider_configs SET enabled = 0, updated_at = CURRENT_TIMESTAMP "
    "WHERE provider_name <> ? AND enabled = 1";
// Eight columns but six placeholders: api_key and updated_at are filled in the SQL, so the bound
// values run id, enabled, model, base_url, voice, audio_format.
constexpr std::string_view speech_upsert_sql =
    "INSERT INTO speech_provider_configs (provider_name, enabled, api_key, model, base_url, voice, audio_format, "
    "updated_at) VALUES (?, ?, '', ?, ?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(provider_name) DO UPDATE SET "
    "enabled = excluded.enabled, model = excluded.model, base_url = excluded.base_url, voice = excluded.voice, "
    "audio_format = excluded.audio_format, updated_at = CURRENT_TIMESTAMP";

// Stops at the first column that cannot be read and returns that column's error. Only base_url
// goes through optional_text, so it alone may end up without a value.
std::expected<ProviderConfigRow, db::DbError> decode(const db::Row& row) {
    ProviderConfigRow out;
    auto name = row.text("provider_name");
    if (!name) return std::unexpected(std::move(name.error()));
    out.provider_name = std::move(*name);
    auto enabled = row.int32("enabled");
    if (!enabled) return std::unexpected(std::move(enabled.error()));
    out.enabled = *enabled;
    auto model = row.text("model");
    if (!model) return std::unexpected(std::move(model.error()));
    out.model = std::move(*model);
    auto base_url = row.optional_text("base_url");
    if (!base_url) return std::unexpected(std::move(base_url.error()));
    out.base_url = std::move(*base_url);
    return out;
}

std::expected<SpeechProviderConfigRow, db::DbError> decode_speech(const db::Row& row) {
    auto common = decode(row);
    if (!common) return std::unexpected(std::move(common.error()));
    // Braces fill the members by position, so the first four members of SpeechProviderConfigRow
    // must stay in this order. The last two start empty and are set below.
    SpeechProviderConfigRow out{std::move(common->provider_name),
                                common->enabled,
                                std::move(common->model),
                                std::move(common->base_url),
                                {},
                                {}};
    auto voice = row.text("voice");
    if (!voice) return std::unexpected(std::move(voice.error()));
    out.voice = std::move(*voice);
    auto audio_format = row.text("audio_format");
    if (!audio_format) return std::unexpected(std::move(audio_format.error()));
    out.audio_format = std::move(*audio_format);
    return out;
}

// One row that fails to decode fails the whole list, and the rows decoded before it are dropped. A
// table without rows gives an empty vector, not an error.
template <class T, class Decode>
std::expected<std::vector<T>, db::DbError> fetch_rows(const db::DatabasePool& pool, std::string_view sql,
                                                      Decode decode_row) {
    auto rows = pool.fetch_all(sql);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<T> out;
    out.reserve(rows->size());
    for (const db::Row& row : *rows) {
        auto decoded = decode_row(row);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        out.push_back(std::move(*decoded));
    }
    return out;
}

// The result has two layers: the outer one tells whether the query and decoding worked, the inner
// one whether a row was found.
template <class T, class Decode>
std::expected<std::optional<T>, db::DbError> fetch_row(const db::DatabasePool& pool, std::string_view sql,
                                                       const db::Params& params, Decode decode_row) {
    auto row = pool.fetch_optional(sql, params);
    if (!row) return std::unexpected(std::move(row.error()));
    // No matching row counts as success with an empty optional, so callers can tell an unknown id
    // from a failed query.
    if (!*row) return std::optional<T>{};
    auto decoded = decode_row(**row);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return std::optional<T>{std::move(*decoded)};
}

// Drops the count of changed rows, so a statement that touched no row still succeeds. Deleting an
// unknown id relies on this.
std::expected<void, db::DbError> done(std::expected<std::uint64_t, db::DbError> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

}  // namespace

std::expected<std::vector<ProviderConfigRow>, db::DbError> list_provider_configs(const db::DatabasePool& pool) {
    return fetch_rows<ProviderConfigRow>(pool, list_sql, decode);
}

std::expected<std::optional<ProviderConfigRow>, db::DbError> load_provider_config(const db::DatabasePool& pool,
                                                                                  std::string_view id) {
    return fetch_row<ProviderConfigRow>(pool, load_sql, {id}, decode);
}

std::expected<std::optional<ProviderConfigRow>, db::DbError> load_active_provider_config(const db::DatabasePool& pool) {
    return fetch_row<ProviderConfigRow>(pool, load_active_sql, {}, decode);
}

std::expected<void, db::DbError> upsert_provider_config(db::Transaction& transaction, std::string_view id, bool active,
                                                        std::string_view model,
                                                        const std::optional<std::string>& base_url) {
    // With A enabled, saving B as active turns A off here and then writes B with 1; saving B as
    // inactive leaves A alone. If the upsert fails after this step the caller must roll back,
    // since committing could leave A off with nothing enabled in its place.
    if (active) {
        if (auto off = transaction->execute(disable_others_sql, {id}); !off) return std::unexpected(off.error());
    }
    // The flag is stored as exactly 1 or 0, which is what the enabled = 1 filters compare with.
    return done(transaction->execute(upsert_sql, {id, std::int32_t{active ? 1 : 0}, model, base_url}));
}

// Removing the enabled profile does not enable another one, so load_active_provider_config may
// find nothing afterwards.
std::expected<void, db::DbError> delete_provider_config(const db::DatabasePool& pool, std::string_view id) {
    return done(pool.execute(delete_sql, {id}));
}

std::expected<std::vector<SpeechProviderConfigRow>, db::DbError> list_speech_provider_configs(
    const db::DatabasePool& pool) {
    return fetch_rows<SpeechProviderConfigRow>(pool, speech_list_sql, decode_speech);
}

std::expected<std::optional<SpeechProviderConfigRow>, db::DbError> load_speech_provider_config(
    const db::DatabasePool& pool, std::string_view id) {
    return fetch_row<SpeechProviderConfigRow>(pool, speech_load_sql, {id}, decode_speech);
}

std::expected<std::optional<SpeechProviderConfigRow>, db::DbError> load_active_speech_provider_config(
    const db::DatabasePool& pool) {
    return fetch_row<SpeechProviderConfigRow>(pool, speech_load_active_sql, {}, decode_speech);
}

std::expected<void, db::DbError> upsert_speech_provider_config(db::Transaction& transaction, std::string_view id,
                                                               bool active, std::string_view model,
                                                               const std::optional<std::string>& base_url,
                                                               std::string_view voice, std::string_view audio_format) {
    // Touches only the speech table, so a speech profile and a translation profile can be enabled
    // at the same time. As with the other upsert, a failure after this step has to be rolled back
    // by the caller.
    if (active) {
        if (auto off = transaction->execute(speech_disable_others_sql, {id}); !off) {
            return std::unexpected(off.error());
        }
    }
    return done(transaction->execute(speech_upsert_sql,
                                     {id, std::int32_t{active ? 1 : 0}, model, base_url, voice, audio_format}));
}

}  // namespace zarvi
