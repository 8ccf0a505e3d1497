/*
 * Brings the schema to its single known version and records that in a ledger table. run_migrations
 * holds one connection throughout, checks the ledger for unfinished, unknown or altered entries,
 * and changes the schema only if no entry is present. apply then runs the script and writes the
 * ledger row in one transaction, so the two appear together or not at all. A stored SHA-384 of the
 * script ties the ledger to the exact text that was run.
 */
#include "storage/database/migrations.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <optional>
#include <vector>

namespace zarvi::db {
namespace {

// The checksum covers these exact bytes, so even a changed space makes databases that already ran
// the script fail as modified. IF NOT EXISTS lets it run where the tables exist but the ledger row
// does not. Both UPDATEs must come before the unique indexes, which allow one enabled row per
// table and could not be built over two. If A (updated 10:00) and B (updated 11:00) on the same
// day are both enabled, B stays on; equal times are settled by the lower name.
constexpr std::string_view baseline_sql = R"sql(CREATE TABLE IF NOT EXISTS translation_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_text TEXT NOT NULL,
    translated_text TEXT NOT NULL,
    source_lang TEXT NOT NULL,
    target_lang TEXT NOT NULL,
    provider TEXT,
    model TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS provider_configs (
    provider_name TEXT PRIMARY KEY,
    enabled INTEGER NOT NULL DEFAULT 0,
    api_key TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    base_url TEXT,
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS speech_provider_configs (
    provider_name TEXT PRIMARY KEY,
    enabled INTEGER NOT NULL DEFAULT 0,
    api_key TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    base_url TEXT,
    voice TEXT NOT NULL DEFAULT '',
    audio_format TEXT NOT NULL DEFAULT 'wav',
    updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

UPDATE provider_configs
SET enabled = 0, updated_at = CURRENT_TIMESTAMP
WHERE enabled = 1
  AND provider_name <> (
    SELECT provider_name
    FROM provider_configs
    WHERE enabled = 1
    ORDER BY datetime(updated_at) DESC, provider_name ASC
    LIMIT 1
  );

UPDATE speech_provider_configs
SET enabled = 0, updated_at = CURRENT_TIMESTAMP
WHERE enabled = 1
  AND provider_name <> (
    SELECT provider_name
    FROM speech_provider_configs
    WHERE enabled = 1
    ORDER BY datetime(updated_at) DESC, provider_name ASC
    LIMIT 1
  );

CREATE UNIQUE INDEX IF NOT EXISTS idx_provider_configs_single_enabled
ON provider_configs(enabled) WHERE enabled = 1;

CREATE UNIQUE INDEX IF NOT EXISTS idx_speech_provider_configs_single_enabled
ON speech_provider_configs(enabled) WHERE enabled = 1;

CREATE INDEX IF NOT EXISTS idx_translation_history_created_at
ON translation_history(created_at DESC);
)sql";

// Kept apart from the baseline because the ledger must exist before it can be asked whether the
// baseline has run.
constexpr std::string_view create_ledger_sql = R"sql(CREATE TABLE IF NOT EXISTS schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
))sql";

std::string sql_failure(const DbError& error) { return "while executing migrations: " + error.message; }

std::string partially_applied(std::int64_t version) {
    return "migration " + std::to_string(version) + " is partially applied; fix and remove row from `" +
           std::string(migration_ledger_table) + "` table";
}

std::string missing_migration(std::int64_t version) {
    return "migration " + std::to_string(version) + " was previously applied but is missing in the resolved migrations";
}

std::string modified_migration(std::int64_t version) {
    return "migration " + std::to_string(version) + " was previously applied but has been modified";
}

// A ledger row reduced to what the comparison needs; the checksum is the one stored when the
// migration ran.
struct AppliedMigration {
    std::int64_t version;
    Blob checksum;
};

std::expected<void, std::string> apply(Connection& connection, const Migration& migration, const Blob& checksum) {
    // The transaction's own connection is the one the runner holds for the whole run.
    if (auto begun = connection.execute("BEGIN"); !begun) return std::unexpected(sql_failure(begun.error()));
    // The rollback's own result is dropped so that the caller gets the error that caused it.
    const auto rollback = [&connection] { (void)connection.execute("ROLLBACK"); };
    const auto started = std::chrono::steady_clock::now();
    // SQLite's schema changes are transactional, so a script that fails half-way leaves no tables
    // or indexes behind after the rollback.
    if (auto ran = connection.execute_script(migration.sql); !ran) {
        rollback();
        return std::unexpected(sql_failure(ran.error()));
    }
    // Written before the commit, with -1 as a placeholder for a duration not yet known.
    auto recorded = connection.execute(
        "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (?1, ?2, TRUE, ?3, -1)",
        {migration.version, migration.description, checksum});
    if (!recorded) {
        rollback();
        return std::unexpected(sql_failure(recorded.error()));
    }
    if (auto committed = connection.execute("COMMIT"); !committed) {
        // A COMMIT that fails, for example because the database is busy, can leave the transaction
        // open; without the rollback the connection would still be inside it.
        rollback();
        return std::unexpected(sql_failure(committed.error()));
    }
    // The time includes the commit, so it can only be stored afterwards, in a statement of its
    // own. If that update fails, the error is returned but the migration stays applied with -1,
    // and the next run accepts it by its checksum.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    auto timed = connection.execute("UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2",
                                    {static_cast<std::int64_t>(elapsed.count()), migration.version});
    if (!timed) return std::unexpected(sql_failure(timed.error()));
    return {};
}

}  // namespace

// The SQL is held as a view of a constant with static storage, so it stays valid for the whole
// program.
const Migration baseline_migration{1, "baseline", baseline_sql};

std::array<std::uint8_t, 48> migration_checksum(std::string_view sql) {
    // 48 bytes is the size of a SHA-384 digest (384 / 8), so the buffer is filled exactly.
    std::array<std::uint8_t, 48> digest{};
    unsigned int size = 0;
    EVP_Digest(sql.data(), sql.size(), digest.data(), &size, EVP_sha384(), nullptr);
    return digest;
}

std::expected<void, std::string> run_migrations(const DatabasePool& pool) {
    // BEGIN and COMMIT belong to a connection, so the same one has to serve every step.
    auto held = pool.acquire();
    if (!held) return std::unexpected(sql_failure(held.error()));
    Connection& connection = **held;

    if (auto created = connection.execute(create_ledger_sql); !created) {
        return std::unexpected(sql_failure(created.error()));
    }

    // Comes before the version and checksum comparisons, so a row marked unsuccessful stops the
    // run whatever its version. With several such rows the lowest version is named.
    auto dirty = connection.fetch_optional(
        "SELECT version FROM schema_migrations WHERE success = false ORDER BY version LIMIT 1");
    if (!dirty) return std::unexpected(sql_failure(dirty.error()));
    if (*dirty) {
        auto version = (*dirty)->int64("version");
        if (!version) return std::unexpected(sql_failure(version.error()));
        return std::unexpected(partially_applied(*version));
    }

    auto rows = connection.fetch_all("SELECT version, checksum FROM schema_migrations ORDER BY version");
    if (!rows) return std::unexpected(sql_failure(rows.error()));
    std::vector<AppliedMigration> applied;
    for (const Row& row : *rows) {
        auto version = row.int64("version");
        if (!version) return std::unexpected(sql_failure(version.error()));
        auto checksum = row.blob("checksum");
        if (!checksum) return std::unexpected(sql_failure(checksum.error()));
        applied.push_back({*version, std::move(*checksum)});
    }

    const Migration& migration = baseline_migration;
    for (const auto& entry : applied) {
        // Only version 1 is known here. A ledger that also holds version 2 is refused before the
        // schema is touched, which keeps this program off a database with an unknown migration.
        if (entry.version != migration.version) return std::unexpected(missing_migration(entry.version));
    }

    const auto digest = migration_checksum(migration.sql);
    const Blob checksum(digest.begin(), digest.end());
    for (const auto& entry : applied) {
        if (entry.version == migration.version) {
            // The version is the primary key, so at most one row can match. An equal checksum
            // means there is nothing to do, which is the usual result after the first start.
            if (entry.checksum != checksum) return std::unexpected(modified_migration(migration.version));
            return {};
        }
    }
    // Reached only with an empty ledger, since other versions and a recorded baseline have both
    // returned above.
    return apply(connection, migration, checksum);
}

}  // namespace zarvi::db
