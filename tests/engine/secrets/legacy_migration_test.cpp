/*
 * Checks migrate_legacy_secrets, which moves sealed API keys from the api_key columns of
 * provider_configs and speech_provider_configs into a SecretStore, then blanks those columns and
 * sets the secrets_migrated_v1 flag. The tests plant sealed texts as old rows, run the migration
 * against an in-memory store and compare the store, the columns and the flag afterwards. The
 * database side is all or nothing: a failed run leaves columns and flag as they were. The store
 * side is not rolled back, so keys already written stay there and the next run writes them again.
 */
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/secrets/legacy_migration.hpp"
#include "storage/repositories/settings.hpp"
#include "support/legacy_secret_sealer.hpp"
#include "support/memory_secret_store.hpp"
#include "support/table_dump.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using testing::dump;
using testing::MemorySecretStore;

// Being fixed, it makes seal() repeatable: the same plain text gives the same sealed text, so a
// test can compare a column with a fresh seal() call.
constexpr testing::LegacyNonce nonce{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};

std::string seal(std::string_view plain) { return testing::seal_legacy_secret(plain, testing::test_legacy_key(), nonce); }

// A store that runs a hook before it writes an account, as another writer would.
class HookedWriteStore final : public SecretStore {
public:
    // Keeps only a reference, so the wrapped store must outlive this one.
    explicit HookedWriteStore(MemorySecretStore& inner) : inner_(inner) {}
    std::expected<std::optional<std::string>, std::string> get_secret(std::string_view account) override {
        return inner_.get_secret(account);
    }
    std::expected<void, std::string> set_secret(std::string_view account, std::string_view secret) override {
        // The hook runs before the inner store gets the secret, so its change is in place before
        // the migration reads the key back or blanks a column. Accounts without a hook go straight
        // through.
        if (auto it = hooks.find(std::string(account)); it != hooks.end()) it->second();
        return inner_.set_secret(account, secret);
    }
    std::expected<void, std::string> delete_secret(std::string_view account) override {
        return inner_.delete_secret(account);
    }
    // Keyed by the full account name, such as "translation-provider:openai", not by the provider
    // id.
    std::map<std::string, std::function<void()>> hooks;

private:
    MemorySecretStore& inner_;
};

// GoogleTest builds a new fixture object for each test, so rows, stored keys and the flag do not
// carry over from one test to the next.
class LegacyMigrationTest : public ::testing::Test {
protected:
    // The installation's key, as the program took it from its environment.
    std::optional<LegacySecretKey> legacy_key = testing::test_legacy_key();

    [[nodiscard]] const db::DatabasePool& pool() const { return database.pool(); }

    void put_legacy(std::string_view table, std::string_view id, std::string_view text) {
        // The table name is joined into the text because SQL parameters cannot stand for
        // identifiers; id and text are bound. On a repeated provider the upsert replaces the text
        // and puts updated_at back to the old date, so the row looks untouched again.
        const std::string sql = "INSERT INTO " + std::string(table) +
                                " (provider_name, api_key, updated_at) VALUES (?, ?, '2020-01-01 00:00:00') "
                                "ON CONFLICT(provider_name) DO UPDATE SET api_key = excluded.api_key, "
                                "updated_at = excluded.updated_at";
        // A failed ASSERT here returns from this helper only; the calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(pool().execute(sql, {id, text}));
    }

    // Every row that has something in api_key, as "table|id|api_key|updated_at is old".
    std::vector<std::string> legacy_columns() {
        // The date comparison yields 1 while the row still has the planted date and 0 once it was
        // rewritten, so an untouched row reads like "provider_configs|blank|   |1". The fixed
        // order lets a result from before a run be compared directly with one from after it.
        auto rows = dump(pool(),
                         "SELECT 'provider_configs' AS c0, provider_name AS c1, api_key AS c2, "
                         "updated_at = '2020-01-01 00:00:00' AS c3 FROM provider_configs WHERE api_key <> '' "
                         "UNION ALL SELECT 'speech_provider_configs', provider_name, api_key, "
                         "updated_at = '2020-01-01 00:00:00' FROM speech_provider_configs WHERE api_key <> '' "
                         "ORDER BY 1, 2");
        return rows;
    }

    // An absent flag comes back as nullopt, while a failed read makes value() throw, so the two
    // cannot be mixed up.
    std::optional<std::string> flag() { return get_setting(pool(), "secrets_migrated_v1").value(); }

    testing::TestDatabase database;
    MemorySecretStore store;
};

TEST_F(LegacyMigrationTest, FreshDatabaseOnlySetsTheFlag) {
    clear_log_buffer(logger());
    ASSERT_TRUE(migrate_legacy_secrets(pool(), store, legacy_key));
    EXPECT_EQ(flag(), "true");
    // With no rows to move the store is not even asked, yet the flag is set so that later runs can
    // stop early.
    EXPECT_TRUE(store.calls().empty());
    EXPECT_TRUE(testing::logged_lines().empty());
}

TEST_F(LegacyMigrationTest, MovesEveryKeyThenBlanksTheColumnsAndSetsTheFlag) {
    // The blanks around sk-mine belong to the key and must survive the move; trimming them would
    // change the secret.
    const std::string openai = seal("sk-openai"), mine = seal("  sk-mine \t"), speech = seal("sk-speech");
    put_legacy("provider_configs", "openai", openai);
    put_legacy("provider_configs", "mine", mine);
    // Only blanks, so not a sealed text. Were it treated as one, strict Base64 decoding would fail
    // and stop the whole migration.
    put_legacy("provider_configs", "blank", "   ");
    put_legacy("speech_provider_configs", "xiaomi", speech);
    // The id "mine" is in both tables; the account prefixes keep its two keys apart in the store.
    put_legacy("speech_provider_configs", "mine", seal("sk-mine-speech"));
    clear_log_buffer(logger());

    ASSERT_TRUE(migrate_legacy_secrets(pool(), store, legacy_key));

    EXPECT_EQ(store.contents(), (std::map<std::string, std::string>{
                                    {"translation-provider:openai", "sk-openai"},
                                    {"translation-provider:mine", "  sk-mine \t"},  // exactly as decrypted
                                    {"speech-provider:xiaomi", "sk-speech"},
                                    {"speech-provider:mine", "sk-mine-speech"},
                                }));
    // Each key is read back right after it is written; translation rows first.
    const auto calls = store.calls();
    // Four keys with one set and one get each make 8 calls; the blank row adds none.
    ASSERT_EQ(calls.size(), 8U);
    // Goes through the calls in pairs. Cutting the four characters of "set " leaves the account,
    // which the following get must name.
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        EXPECT_EQ(calls[i].substr(0, 4), "set ");
        EXPECT_EQ(calls[i + 1], "get " + calls[i].substr(4));
    }
    // The two translation keys take calls 0 to 3, so call 4 has to be the first write for a speech
    // provider.
    EXPECT_EQ(calls[4].rfind("set speech-provider:", 0), 0U) << calls[4];
    // The blank column is not a legacy key and stays as it was.
    EXPECT_EQ(legacy_columns(), std::vector<std::string>{"provider_configs|blank|   |1"});
    // Blanked rows no longer show up in legacy_columns(), so their dates are looked up here: both
    // must have moved off the planted one.
    EXPECT_EQ(dump(pool(),
                   "SELECT COUNT(*) AS c0 FROM provider_configs WHERE provider_name IN ('openai', 'mine') "
                   "AND updated_at <> '2020-01-01 00:00:00'"),
              std::vector<std::string>{"2"});
    EXPECT_EQ(flag(), "true");
    EXPECT_TRUE(testing::logged_lines().empty());

    // Done: a later run looks at nothing, even a new text in the column.
    put_legacy("provider_configs", "openai", seal("sk-new"));
    store.clear_calls();
    ASSERT_TRUE(migrate_legacy_secrets(pool(), store, legacy_key));
    EXPECT_TRUE(store.calls().empty());
    // The old key is still stored, so the new column text did not get through.
    EXPECT_EQ(store.peek("translation-provider:openai"), "sk-openai");
}

TEST_F(LegacyMigrationTest, OnlyTheExactFlagTextCountsAsDone) {
    // Near misses in case, blanks, wording and length. Each must count as not done, so the
    // migration runs and then writes the exact text.
    for (const char* value : {"TRUE", " true", "1", ""}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(pool().execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('secrets_migrated_v1', ?)",
                                   {std::string_view(value)}));
        // The previous pass blanked this column, so the key has to be planted again.
        put_legacy("provider_configs", "openai", seal("sk"));
        ASSERT_TRUE(migrate_legacy_secrets(pool(), store, legacy_key));
        EXPECT_EQ(flag(), "true");
        EXPECT_TRUE(legacy_columns().empty());
    }
}

TEST_F(LegacyMigrationTest, DecryptionFailuresNameTheRowAndKeepTheDatabase) {
    const std::string good = seal("sk-good");
    // One byte short of the 12-byte nonce, so it fails the length check. The 27 bytes below pass
    // that check but are one short of nonce plus 16-byte tag (12 + 16 = 28), so they fail as a
    // decryption.
    const std::string eleven = testing::encode_base64(std::string(11, 'x'));
    const std::string twenty_seven = testing::encode_base64(std::string(27, 'x'));
    // Seals and decrypts correctly; only the later check of the plain text as UTF-8 refuses it.
    const std::string not_utf8 = seal("\xff\xfe");
    struct Case {
        std::string text;
        // False runs the case with no key at all, as when the installation has none.
        bool key_set;
        std::string error;
    };
    const std::vector<Case> cases{
        {good + "\n", true, "Base64 decode failed"},
        {" " + good, true, "Base64 decode failed"},
        {"not base64!", true, "Base64 decode failed"},
        {eleven, true, "Invalid data length"},
        {twenty_seven, true, "Decryption failed"},
        {good, false, "Failed to create key"},
        {not_utf8, true, "Invalid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error + " " + c.text);
        legacy_key = c.key_set ? std::optional(testing::test_legacy_key()) : std::nullopt;
        // Same provider each time, so the upsert swaps in this case's text and there is a single
        // row to blame.
        put_legacy("provider_configs", "claude", c.text);
        store.clear_calls();
        const auto before = legacy_columns();

        const auto result = migrate_legacy_secrets(pool(), store, legacy_key);
        ASSERT_FALSE(result);
        // The message names the provider, says that moving its old API key failed and the original
        // data was kept, then ends with the cipher's own error text.
        EXPECT_EQ(result.error(), "迁移 claude 的旧 API Key 失败，原数据已保留: " + c.error);
        EXPECT_EQ(legacy_columns(), before);
        EXPECT_EQ(flag(), std::nullopt);
        // A row that cannot be decrypted fails before its account is touched in the store.
        EXPECT_TRUE(store.calls().empty());
    }
    // A wrong key looks like altered data.
    auto other = testing::test_legacy_key();
    // One flipped bit is enough, because AES-GCM authentication fails under any other key.
    other[0] ^= 1;
    put_legacy("provider_configs", "claude", good);
    EXPECT_EQ(migrate_legacy_secrets(pool(), store, other).error(),
              "迁移 claude 的旧 API Key 失败，原数据已保留: Decryption failed");
}

TEST_F(LegacyMigrationTest, AFailureOnALaterRowLeavesTheDatabaseUnchanged) {
    put_legacy("provider_configs", "deepseek", seal("sk-d"));
    put_legacy("provider_configs", "openai", seal("sk-o"));
    put_legacy("speech_provider_configs", "xiaomi", seal("sk-x"));
    const auto before = legacy_columns();
    // Makes sure all three rows are there; comparing two empty lists later would prove nothing.
    ASSERT_EQ(before.size(), 3U);
    // Speech rows come after translation rows, so this failure hits when two keys are already
    // stored.
    store.fail(MemorySecretStore::Operation::set, "speech-provider:xiaomi", "keyring locked");

    // The store's text is returned as it is, without the provider prefix that decryption failures
    // get.
    EXPECT_EQ(migrate_legacy_secrets(pool(), store, legacy_key).error(), "keyring locked");
    EXPECT_EQ(legacy_columns(), before);
    EXPECT_EQ(flag(), std::nullopt);
    // Keys already written stay.
    EXPECT_EQ(store.peek("translation-provider:deepseek"), "sk-d");
    EXPECT_EQ(store.peek("translation-provider:openai"), "sk-o");

    // The next start stores all three again and finishes.
    store.clear_failures();
    store.clear_calls();
    ASSERT_TRUE(migrate_legacy_secrets(pool(), store, legacy_key));
    // Three rows at one set and one get each; the two keys stored earlier are not skipped.
    EXPECT_EQ(store.calls().size(), 6U);
    EXPECT_TRUE(legacy_columns().empty());
    EXPECT_EQ(flag(), "true");
}

TEST_F(LegacyMigrationTest, StoreFailuresAndReadBackChecks) {
    put_legacy("provider_configs", "openai", seal("sk-secret-1"));
    const std::string account = "translation-provider:openai";
    struct Case {
        std::function<void()> arrange;
        std::string error;
    };
    // In the first three cases the write works but the read-back is refused, finds nothing or
    // differs by one trailing blank. A column must not be blanked unless the store returns exactly
    // the key it was given. The Chinese text says that the check after moving openai's key failed.
    const std::vector<Case> cases{
        {[&] { store.fail(MemorySecretStore::Operation::get, account, "read refused"); }, "read refused"},
        {[&] { store.override_reads(account, std::nullopt); }, "迁移 openai 的 API Key 后校验失败"},
        {[&] { store.override_reads(account, "sk-secret-1 "); }, "迁移 openai 的 API Key 后校验失败"},
        // A store that repeats what it was given does not carry it out in the failure text.
        {[&] { store.fail(MemorySecretStore::Operation::set, account, "cannot store sk-secret-1 for you"); },
         "cannot store [REDACTED] for you"},
    };
    const auto before = legacy_columns();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        store.clear_failures();
        // Makes reads correct again, so an override left by the previous case does not decide this
        // one.
        store.override_reads(account, "sk-secret-1");
        c.arrange();
        EXPECT_EQ(migrate_legacy_secrets(pool(), store, legacy_key).error(), c.error);
        EXPECT_EQ(legacy_columns(), before);
        EXPECT_EQ(flag(), std::nullopt);
    }
}

TEST_F(LegacyMigrationTest, BlankingAndFlagAreOneTransaction) {
    put_legacy("provider_configs", "openai", seal("sk-o"));
    put_legacy("speech_provider_configs", "xiaomi", seal("sk-x"));
    const auto before = legacy_columns();
    // The flag is the last write; refusing it must take the blanked columns back too.
    ASSERT_TRUE(pool().execute(
        "CREATE TRIGGER refuse_flag BEFORE INSERT ON settings WHEN NEW.key = 'secrets_migrated_v1' "
        "BEGIN SELECT RAISE(ABORT, 'flag refused'); END"));

    const auto result = migrate_legacy_secrets(pool(), store, legacy_key);
    ASSERT_FALSE(result);
    // Searched for inside the error, since the trigger's text may come with other words from the
    // database.
    EXPECT_NE(result.error().find("flag refused"), std::string::npos) << result.error();
    EXPECT_EQ(legacy_columns(), before);
    EXPECT_EQ(flag(), std::nullopt);
    // Both keys were stored before the transaction, and rolling it back does not reach the store.
    EXPECT_EQ(store.contents().size(), 2U);
}

TEST_F(LegacyMigrationTest, ARowChangedMeanwhileStopsTheBlanking) {
    put_legacy("provider_configs", "deepseek", seal("sk-d"));
    put_legacy("provider_configs", "openai", seal("sk-o"));
    HookedWriteStore hooked(store);
    // While openai's key is being stored, something else writes its row.
    hooked.hooks["translation-provider:openai"] = [this] {
        // put_legacy writes the same old date again, so the api_key text is the only sign that the
        // row changed.
        put_legacy("provider_configs", "openai", seal("sk-changed"));
    };
    // Equals the text the hook leaves in openai's row.
    const auto before_change = seal("sk-changed");

    // The message says that openai's configuration changed during the move and that the database's
    // original data was kept.
    EXPECT_EQ(migrate_legacy_secrets(pool(), hooked, legacy_key).error(),
              "迁移 openai 的 API Key 时原配置已变化，数据库原数据已保留");
    // The deepseek row did not change but keeps its text too, because one changed row stops the
    // blanking of them all.
    EXPECT_EQ(legacy_columns(), (std::vector<std::string>{"provider_configs|deepseek|" + seal("sk-d") + "|1",
                                                          "provider_configs|openai|" + before_change + "|1"}));
    EXPECT_EQ(flag(), std::nullopt);
}

TEST_F(LegacyMigrationTest, UnreadableFlagOrTableIsTheDatabaseText) {
    ASSERT_TRUE(pool().execute("DROP TABLE speech_provider_configs"));
    put_legacy("provider_configs", "openai", seal("sk-o"));
    const auto result = migrate_legacy_secrets(pool(), store, legacy_key);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("speech_provider_configs"), std::string::npos) << result.error();
    // Asks provider_configs directly, because legacy_columns() also selects from the table just
    // dropped.
    EXPECT_EQ(dump(pool(), "SELECT api_key <> '' AS c0 FROM provider_configs WHERE provider_name = 'openai'"),
              std::vector<std::string>{"1"});

    // The speech table is still missing, yet the error must now name settings: the flag is read
    // before the key tables.
    ASSERT_TRUE(pool().execute("DROP TABLE settings"));
    const auto flagless = migrate_legacy_secrets(pool(), store, legacy_key);
    ASSERT_FALSE(flagless);
    EXPECT_NE(flagless.error().find("settings"), std::string::npos) << flagless.error();
}

}  // namespace
}  // namespace zarvi
