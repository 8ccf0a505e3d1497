/*
 * Moves encrypted API keys out of two database tables into the key store, once. For each table the
 * rows are read, and each key is decrypted, stored and compared with what the store gives back.
 * The rows proven this way are collected from both tables and then blanked in one transaction that
 * also sets the done flag. Errors travel up as text and stop the run at once, so the database is
 * first written to after the last key has been verified.
 */
#include "engine/secrets/legacy_migration.hpp"

#include <functional>

#include <openssl/crypto.h>

#include "engine/secrets/key_redaction.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi {
namespace {

// Table names come only from here, never from outside, since they are part of the SQL.
std::string_view table_name(LegacySecretTable table) {
    // The result is spliced into SQL text, which cannot bind a table name as a parameter.
    return table == LegacySecretTable::provider_configs ? "provider_configs" : "speech_provider_configs";
}

std::string account_for(LegacySecretTable table, std::string_view provider_name) {
    return table == LegacySecretTable::provider_configs ? translation_secret_account(provider_name)
                                                        : speech_secret_account(provider_name);
}

// Overwrites a decrypted key before its memory is given back.
struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct LegacyRow {
    std::string provider_name;
    std::string api_key;
};

std::expected<std::vector<LegacyRow>, std::string> read_legacy_rows(const db::DatabasePool& pool,
                                                                    LegacySecretTable table) {
    std::string sql = "SELECT provider_name, api_key FROM ";
    sql += table_name(table);
    // Rows already blanked hold no key to move, and an empty text would fail decryption and stop
    // the whole migration.
    sql += " WHERE TRIM(api_key) <> ''";
    auto rows = pool.fetch_all(sql);
    if (!rows) return std::unexpected(std::move(rows.error().message));
    std::vector<LegacyRow> out;
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        auto name = row.text("provider_name");
        if (!name) return std::unexpected(std::move(name.error().message));
        auto api_key = row.text("api_key");
        if (!api_key) return std::unexpected(std::move(api_key.error().message));
        out.push_back({std::move(*name), std::move(*api_key)});
    }
    return out;
}

// Stores one row's key and proves the store holds it.
std::expected<void, std::string> move_key(SecretStore& store, LegacySecretTable table, const LegacyRow& row,
                                          const std::optional<LegacySecretKey>& legacy_key) {
    // The decryption errors are fixed texts without key material, so they can be appended below
    // without redaction.
    auto key = legacy_secret_decrypt(row.api_key, legacy_key);
    if (!key) {
        return std::unexpected("迁移 " + row.provider_name + " 的旧 API Key 失败，原数据已保留: " + key.error());
    }
    // Declared right after the success check, so the key is wiped on each later return, including
    // the failed writes and reads.
    WipeOnExit wipe_key{*key};
    const std::string account = account_for(table, row.provider_name);

    // The store's own texts go on, but never with the key or the legacy text inside.
    if (auto written = store.set_secret(account, *key); !written) {
        return std::unexpected(redact_keys(written.error(), {*key, row.api_key}));
    }
    auto read_back = store.get_secret(account);
    if (!read_back) return std::unexpected(redact_keys(read_back.error(), {*key, row.api_key}));
    // The comparison has to come before the wipe on the next line, which destroys the copy read
    // back. A store that reports success but holds nothing counts as a mismatch.
    const bool same = read_back->has_value() && **read_back == *key;
    if (read_back->has_value()) OPENSSL_cleanse((*read_back)->data(), (*read_back)->size());
    if (!same) return std::unexpected("迁移 " + row.provider_name + " 的 API Key 后校验失败");
    return {};
}

std::expected<void, std::string> blank_and_mark_done(const db::DatabasePool& pool,
                                                     const std::vector<MigratedSecret>& rows) {
    auto transaction = pool.begin();
    if (!transaction) return std::unexpected(std::move(transaction.error().message));
    // Any return before the commit drops the transaction, which rolls it back.
    for (const auto& row : rows) {
        // The old api_key is part of the condition, so a row edited since it was read matches
        // nothing and keeps its new value. Only the table name is concatenated; it originates in
        // table_name, while the values are bound.
        const std::string sql = "UPDATE " + row.table +
                                " SET api_key = '', updated_at = CURRENT_TIMESTAMP "
                                "WHERE provider_name = ? AND api_key = ?";
        auto changed = (*transaction)->execute(sql, {row.provider_name, row.api_key});
        if (!changed) return std::unexpected(std::move(changed.error().message));
        // Zero means the row was changed or deleted meanwhile. Returning here also undoes the rows
        // blanked earlier in the loop.
        if (*changed != 1) {
            return std::unexpected("迁移 " + row.provider_name + " 的 API Key 时原配置已变化，数据库原数据已保留");
        }
    }
    // Set inside the same transaction, so the flag can never say done while a legacy text remains
    // unblanked by a failed update. With no rows to move the flag is still set, and later starts
    // skip the work.
    if (auto flag = set_setting(*transaction, settings_keys::secrets_migrated_v1, "true"); !flag) {
        return std::unexpected(std::move(flag.error().message));
    }
    if (auto committed = transaction->commit(); !committed) return std::unexpected(std::move(committed.error().message));
    return {};
}

std::expected<void, std::string> run_migration(const db::DatabasePool& pool, SecretStore& store,
                                               const std::function<std::optional<LegacySecretKey>()>& key_source) {
    auto flag = get_setting(pool, settings_keys::secrets_migrated_v1);
    if (!flag) return std::unexpected(std::move(flag.error().message));
    // A missing flag or another value, such as "TRUE", lets the migration run.
    if (*flag && **flag == "true") return {};

    // The source is asked only after the flag check, so a finished migration makes no further copy
    // of the key. An empty key is not an error yet: it fails only when a row needs decrypting.
    std::optional<LegacySecretKey> legacy_key = key_source();
    struct WipeKey {
        std::optional<LegacySecretKey>& key;
        ~WipeKey() {
            if (key) OPENSSL_cleanse(key->data(), key->size());
        }
    } wipe{legacy_key};

    auto rows = migrate_table_secrets(pool, store, LegacySecretTable::provider_configs, legacy_key);
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto speech = migrate_table_secrets(pool, store, LegacySecretTable::speech_provider_configs, legacy_key);
    if (!speech) return std::unexpected(std::move(speech.error()));
    // Both tables are joined into one list so that a single transaction covers them. Each entry
    // carries its own table name, which the update needs.
    rows->insert(rows->end(), std::make_move_iterator(speech->begin()), std::make_move_iterator(speech->end()));
    return blank_and_mark_done(pool, *rows);
}

}  // namespace

std::expected<std::vector<MigratedSecret>, std::string> migrate_table_secrets(
    const db::DatabasePool& pool, SecretStore& store, LegacySecretTable table,
    const std::optional<LegacySecretKey>& legacy_key) {
    // Every row is read before the first is handled.
    auto rows = read_legacy_rows(pool, table);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<MigratedSecret> migrated;
    migrated.reserve(rows->size());
    for (auto& row : *rows) {
        if (auto moved = move_key(store, table, row, legacy_key); !moved) return std::unexpected(std::move(moved.error()));
        // The row's texts can be moved only now, as move_key reads them. The legacy text is kept
        // because the blanking matches on it.
        migrated.push_back({std::string(table_name(table)), std::move(row.provider_name), std::move(row.api_key)});
    }
    return migrated;
}

std::expected<void, std::string> migrate_legacy_secrets(const db::DatabasePool& pool, SecretStore& store,
                                                        const std::optional<LegacySecretKey>& legacy_key) {
    // Wrapped in a callable so that the copy is taken when run_migration asks for it, and that
    // copy is the one it wipes; the caller's key is left untouched.
    return run_migration(pool, store, [&legacy_key] { return legacy_key; });
}

}  // namespace zarvi
