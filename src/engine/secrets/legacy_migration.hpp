#pragma once

// The one-time move of API keys that older versions kept encrypted in the database
// (column api_key of both provider tables) into the key store.
//
// Each key is decrypted, written under its profile's account and read back; only when
// every key of both tables is proven stored are the columns blanked, all in one
// transaction together with the settings flag secrets_migrated_v1 = "true". A failure
// at any point leaves the database as it was (keys already written stay in the store),
// and the next start tries again. Nothing here is logged, and no failure text carries a
// key or a legacy text.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/secrets/legacy_secret_cipher.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

enum class LegacySecretTable {
    provider_configs,         // keys under translation_secret_account
    speech_provider_configs,  // keys under speech_secret_account
};

// One row whose key was stored and read back.
struct MigratedSecret {
    std::string table;
    std::string provider_name;  // as stored
    std::string api_key;        // the legacy text as read, not the key

    friend bool operator==(const MigratedSecret&, const MigratedSecret&) = default;
};

// Stores the key of every row of `table` whose api_key is not blank, in the order the
// rows were read; the first failure ends the table. Does not change the database.
std::expected<std::vector<MigratedSecret>, std::string> migrate_table_secrets(
    const db::DatabasePool& pool, SecretStore& store, LegacySecretTable table,
    const std::optional<LegacySecretKey>& legacy_key);

// Done at once when the flag is "true" (exactly). Otherwise both tables, then the
// blanking and the flag in one transaction. The legacy key is the installation setting's
// (take_legacy_secret_key, which the program calls as it starts).
std::expected<void, std::string> migrate_legacy_secrets(const db::DatabasePool& pool, SecretStore& store,
                                                        const std::optional<LegacySecretKey>& legacy_key);

}  // namespace zarvi
