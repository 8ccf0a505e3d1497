/*
 * Tests the provider and speech provider config repositories against a SQLite database. Each test
 * gets a fresh fixture with its own TestDatabase, which comes with seeded rows, zhipu being the
 * enabled one. SetUp first gives both tables an old time stamp, so a later look at updated_at
 * tells which rows a save wrote to. Saves go through a transaction that the test begins and
 * commits, while loads and deletes go straight to the pool.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/repositories/provider_configs.hpp"
#include "support/table_dump.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using testing::dump;

class ProviderConfigsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Old time stamps, so that every refresh shows.
        ASSERT_TRUE(pool().execute("UPDATE provider_configs SET updated_at = '2020-01-01 00:00:00'"));
        ASSERT_TRUE(pool().execute("UPDATE speech_provider_configs SET updated_at = '2020-01-01 00:00:00'"));
    }
    [[nodiscard]] const db::DatabasePool& pool() const { return database.pool(); }

    // Names the rows whose stamp is no longer the one from SetUp. New rows show up too, since they
    // get a stamp of their own.
    std::vector<std::string> stamps_changed() {
        return dump(pool(),
                    "SELECT provider_name AS c0 FROM provider_configs "
                    "WHERE updated_at <> '2020-01-01 00:00:00' ORDER BY provider_name");
    }

    testing::TestDatabase database;
};

// Byte order puts capitals before small letters: 'Z' is 0x5A and 'a' is 0x61. An order that
// ignores case would put Zed just before zhipu.
TEST_F(ProviderConfigsTest, ListIsInByteOrderOfTheId) {
    ASSERT_TRUE(pool().execute("INSERT INTO provider_configs (provider_name) VALUES ('Zed'), ('alpha')"));
    auto rows = list_provider_configs(pool());
    ASSERT_TRUE(rows);
    std::vector<std::string> ids;
    for (const auto& row : *rows) ids.push_back(row.provider_name);
    EXPECT_EQ(ids, (std::vector<std::string>{"Zed", "alpha", "claude", "deepseek", "minimax", "moonshot", "ollama",
                                             "openai", "xiaomi", "zhipu"}));
    EXPECT_EQ(rows->back(),
              (ProviderConfigRow{"zhipu", 1, "GLM-4-Flash", "https://open.bigmodel.cn/api/paas/v4/chat/completions"}));
    EXPECT_EQ((*rows)[0], (ProviderConfigRow{"Zed", 0, "", std::nullopt}));
}

// Neither case nor a leading blank is forgiven. A miss is a successful result that holds an empty
// optional, so value() comes before has_value().
TEST_F(ProviderConfigsTest, LoadByIdIsExact) {
    EXPECT_TRUE(load_provider_config(pool(), "openai").value().has_value());
    EXPECT_FALSE(load_provider_config(pool(), "OpenAI").value().has_value());
    EXPECT_FALSE(load_provider_config(pool(), " openai").value().has_value());
}

TEST_F(ProviderConfigsTest, ActiveIsTheEnabledRowChangedLast) {
    EXPECT_EQ(load_active_provider_config(pool()).value()->provider_name, "zhipu");
    // With no row enabled, an active load succeeds with an empty optional rather than failing.
    ASSERT_TRUE(pool().execute("UPDATE provider_configs SET enabled = 0"));
    EXPECT_EQ(load_active_provider_config(pool()).value(), std::nullopt);
    EXPECT_EQ(load_active_speech_provider_config(pool()).value(), std::nullopt);

    // Should the database ever hold two enabled rows.
    ASSERT_TRUE(pool().execute("DROP INDEX idx_provider_configs_single_enabled"));
    ASSERT_TRUE(
        pool().execute("UPDATE provider_configs SET enabled = 1, updated_at = '2024-01-01T10:00:00' "
                       "WHERE provider_name IN ('openai', 'deepseek')"));
    EXPECT_EQ(load_active_provider_config(pool()).value()->provider_name, "deepseek");
    // This stamp has a blank where the other one has a T. As plain text it would sort below
    // '2024-01-01T10:00:00', since a blank is 0x20 and T is 0x54, so openai wins only if the
    // stamps are compared by the time they mean.
    ASSERT_TRUE(
        pool().execute("UPDATE provider_configs SET updated_at = '2024-01-01 10:00:01' "
                       "WHERE provider_name = 'openai'"));
    EXPECT_EQ(load_active_provider_config(pool()).value()->provider_name, "openai");
}

TEST_F(ProviderConfigsTest, SavingAnInactiveProfileTouchesNoOtherRow) {
    auto tx = pool().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(upsert_provider_config(*tx, "mine", false, "m1", std::nullopt));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(stamps_changed(), std::vector<std::string>{"mine"});
    EXPECT_EQ(load_provider_config(pool(), "mine").value(), (ProviderConfigRow{"mine", 0, "m1", std::nullopt}));
    // The dump joins columns with '|': 1 says that base_url is NULL, and nothing after the bar
    // says that api_key has no text.
    EXPECT_EQ(dump(pool(),
                   "SELECT base_url IS NULL AS c0, api_key AS c1 FROM provider_configs "
                   "WHERE provider_name = 'mine'"),
              std::vector<std::string>{"1|"});
}

// The call takes no API key, so the stored key must outlive the update of its row. Only zhipu was
// enabled, so it is the one other row to be switched off and stamped.
TEST_F(ProviderConfigsTest, SavingAnActiveProfileSwitchesTheOthersOff) {
    ASSERT_TRUE(pool().execute("UPDATE provider_configs SET api_key = 'legacy' WHERE provider_name = 'openai'"));
    auto tx = pool().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(upsert_provider_config(*tx, "openai", true, "gpt-4o", "https://proxy.example/v1"));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(stamps_changed(), (std::vector<std::string>{"openai", "zhipu"}));
    EXPECT_EQ(load_active_provider_config(pool()).value(),
              (ProviderConfigRow{"openai", 1, "gpt-4o", "https://proxy.example/v1"}));
    EXPECT_EQ(load_provider_config(pool(), "zhipu").value()->enabled, 0);
    EXPECT_EQ(dump(pool(), "SELECT api_key AS c0 FROM provider_configs WHERE provider_name = 'openai'"),
              std::vector<std::string>{"legacy"});

    // Saved again without a base URL: stored as NULL, read back as absent.
    auto again = pool().begin();
    ASSERT_TRUE(again);
    ASSERT_TRUE(upsert_provider_config(*again, "openai", true, "gpt-4o", std::nullopt));
    ASSERT_TRUE(again->commit());
    EXPECT_EQ(load_provider_config(pool(), "openai").value()->base_url, std::nullopt);
}

// RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so a switch-off
// of zhipu made earlier in it goes away only with the rollback. That is why the transaction ends
// in an inner scope, before the checks.
TEST_F(ProviderConfigsTest, FailedActiveSaveRollsBackTheSwitchOff) {
    ASSERT_TRUE(
        pool().execute("CREATE TRIGGER refuse BEFORE INSERT ON provider_configs WHEN NEW.provider_name = 'mine' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        auto failed = upsert_provider_config(*tx, "mine", true, "m", std::nullopt);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "refused");
    }  // the caller drops the transaction
    EXPECT_EQ(load_active_provider_config(pool()).value()->provider_name, "zhipu");
    EXPECT_EQ(stamps_changed(), std::vector<std::string>{});
}

TEST_F(ProviderConfigsTest, DeleteRemovesOneRowAndToleratesMissingOnes) {
    EXPECT_TRUE(delete_provider_config(pool(), "nobody"));
    EXPECT_TRUE(delete_provider_config(pool(), "claude"));
    EXPECT_EQ(load_provider_config(pool(), "claude").value(), std::nullopt);
    // Eight rows are seeded and one is gone; the miss on nobody took none.
    EXPECT_EQ(list_provider_configs(pool())->size(), 7U);
}

// SQLite keeps 'yes' as text, since it cannot be turned into a number, and the row then fails to
// decode. One such row makes the whole list an error instead of a shorter list.
TEST_F(ProviderConfigsTest, UndecodableRowFailsTheWholeList) {
    ASSERT_TRUE(pool().execute("INSERT INTO provider_configs (provider_name, enabled) VALUES ('odd', 'yes')"));
    auto rows = list_provider_configs(pool());
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().kind, db::DbErrorKind::decode);
}

TEST_F(ProviderConfigsTest, SpeechRows) {
    EXPECT_EQ(load_speech_provider_config(pool(), "xiaomi").value(),
              (SpeechProviderConfigRow{"xiaomi", 0, "mimo-v2-tts", "https://api.xiaomimimo.com/v1/chat/completions",
                                       "mimo_default", "wav"}));
    ASSERT_TRUE(pool().execute("UPDATE speech_provider_configs SET api_key = 'legacy'"));
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(upsert_speech_provider_config(*tx, "mytts", true, "tts-1", std::nullopt, "alloy", "mp3"));
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(load_active_speech_provider_config(pool()).value(),
              (SpeechProviderConfigRow{"mytts", 1, "tts-1", std::nullopt, "alloy", "mp3"}));
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(
            upsert_speech_provider_config(*tx, "xiaomi", true, "mimo-v2-tts", "https://x.example/v1", "calm", "wav"));
        ASSERT_TRUE(tx->commit());
    }
    auto rows = list_speech_provider_configs(pool());
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<SpeechProviderConfigRow>{
                         {"mytts", 0, "tts-1", std::nullopt, "alloy", "mp3"},
                         {"xiaomi", 1, "mimo-v2-tts", "https://x.example/v1", "calm", "wav"},
                     }));
    // The key was set before mytts existed, so mytts has none, while xiaomi keeps its key through
    // the save. The 1 at the end means a new stamp.
    EXPECT_EQ(dump(pool(),
                   "SELECT provider_name AS c0, api_key AS c1, updated_at <> '2020-01-01 00:00:00' AS c2 "
                   "FROM speech_provider_configs ORDER BY provider_name"),
              (std::vector<std::string>{"mytts||1", "xiaomi|legacy|1"}));
}

}  // namespace
}  // namespace zarvi
