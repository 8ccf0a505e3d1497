/*
 * Tests the migration runner together with the baseline script it applies. A first run executes
 * the baseline and records its version and checksum in a ledger table, and later runs only compare
 * that ledger with the migrations known to the program. The cases tamper with the ledger, start
 * from tables that have none, or make the baseline fail, and then check both the error text and
 * what is left in the database.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/database/migrations.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"

namespace zarvi::db {
namespace {

using zarvi::testing::dump;

// The four table statements of the baseline, as an installation from before the
// ledger left them.
std::string legacy_tables() {
    const std::string_view script = baseline_migration.sql;
    // Keeps everything before the first UPDATE of the script, so it depends on the table
    // statements standing in front of it. If that text were not found, substr would return the
    // whole script, and the tests would no longer start from a legacy state.
    return std::string(script.substr(0, script.find("UPDATE provider_configs")));
}

class MigrationsTest : public ::testing::Test {
protected:
    DatabasePool open() {
        auto pool = DatabasePool::connect(dir.path() / "db.sqlite");
        // A fatal gtest assertion can only be used in a function returning void, so this one
        // records the failure without leaving.
        EXPECT_TRUE(pool) << pool.error().message;
        return std::move(*pool);
    }
    zarvi::testing::TempDir dir;
};

TEST_F(MigrationsTest, BaselineTextAndChecksumAreThoseOfEarlierInstallations) {
    EXPECT_EQ(baseline_migration.version, 1);
    EXPECT_EQ(baseline_migration.description, "baseline");
    // Existing databases hold the checksum of exactly this text, so changing a single byte, even a
    // line ending, makes them fail as modified. The size and carriage return checks name the
    // likely cause more clearly than a differing digest.
    EXPECT_EQ(baseline_migration.sql.size(), 2011U);
    EXPECT_EQ(baseline_migration.sql.find('\r'), std::string_view::npos);
    EXPECT_TRUE(baseline_migration.sql.ends_with("ON translation_history(created_at DESC);\n"));
    const auto digest = migration_checksum(baseline_migration.sql);
    std::string hex;
    for (auto b : digest) {
        // Two digits for each byte, the upper half first: 0x2e gives "2" and then "e".
        static const char* digits = "0123456789abcdef";
        (hex += digits[b >> 4]) += digits[b & 15];
    }
    EXPECT_EQ(hex, "2ea18f4eb2cf20650ac2896d5d3261399198e0fa051a6c12cfeb2162e7e557843922f6dfcf263f449023b70ac946ed3d");
}

TEST_F(MigrationsTest, SecondRunOnlyVerifiesTheLedger) {
    auto pool = open();
    ASSERT_TRUE(run_migrations(pool));
    const auto ledger =
        dump(pool, "SELECT version AS c0, installed_on AS c1, execution_time AS c2 FROM schema_migrations");
    // Were any baseline statement to run again, the dropped index would come back.
    ASSERT_TRUE(pool.execute("DROP INDEX idx_translation_history_created_at"));
    ASSERT_TRUE(run_migrations(pool));
    EXPECT_EQ(dump(pool, "SELECT name AS c0 FROM sqlite_master WHERE name = 'idx_translation_history_created_at'"),
              std::vector<std::string>{});
    // The same installation time and duration show that the row was not written anew.
    EXPECT_EQ(dump(pool, "SELECT version AS c0, installed_on AS c1, execution_time AS c2 FROM schema_migrations"),
              ledger);
}

TEST_F(MigrationsTest, LedgerProblemsFailWithTheirTexts) {
    struct Case {
        const char* tamper;
        const char* text;
    };
    // The third case keeps 47 bytes and replaces the last one, 3d, with 00, so the length stays
    // right and only the content differs. Its cast is needed because joining with || yields text.
    // The fourth case only shortens the checksum, so a comparison that stopped at the shorter
    // length would miss it.
    const Case cases[] = {
        {"UPDATE schema_migrations SET success = FALSE",
         "migration 1 is partially applied; fix and remove row from `schema_migrations` table"},
        {"INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
         "VALUES (2, 'later', TRUE, x'00', 5)",
         "migration 2 was previously applied but is missing in the resolved migrations"},
        {"UPDATE schema_migrations SET checksum = CAST(substr(checksum, 1, 47) || x'00' AS BLOB)",
         "migration 1 was previously applied but has been modified"},
        {"UPDATE schema_migrations SET checksum = substr(checksum, 1, 47)",
         "migration 1 was previously applied but has been modified"},
        // An unknown version is reported before a modified one.
        {"UPDATE schema_migrations SET checksum = x'00'; "
         "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
         "VALUES (0, 'older', TRUE, x'00', 5)",
         "migration 0 was previously applied but is missing in the resolved migrations"},
    };
    for (const auto& c : cases) {
        // The damage stays in the file, so each case gets a new database.
        zarvi::testing::TempDir case_dir;
        auto pool = DatabasePool::connect(case_dir.path() / "db.sqlite");
        ASSERT_TRUE(pool);
        ASSERT_TRUE(run_migrations(*pool));
        {
            // Some cases hold two statements, hence a script on one connection. The block gives
            // the connection back before the pool is used again.
            auto connection = pool->acquire();
            ASSERT_TRUE(connection);
            ASSERT_TRUE((*connection)->execute_script(c.tamper));
        }
        // Read after the tampering, so the comparison at the end shows whether the runner itself
        // touched the rows.
        const auto ledger = dump(*pool, "SELECT version AS c0, hex(checksum) AS c1 FROM schema_migrations");
        auto result = run_migrations(*pool);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.text);
        // The runner never changes rows it has not just written.
        EXPECT_EQ(dump(*pool, "SELECT version AS c0, hex(checksum) AS c1 FROM schema_migrations"), ledger);
    }
}

TEST_F(MigrationsTest, LegacyDatabaseKeepsItsDataAndOneEnabledProfilePerTable) {
    struct Row {
        const char* name;
        const char* updated_at;
    };
    // Rows in enabled are inserted in the order listed, all switched on. survivor is the one that
    // must still be on after the migration.
    struct Case {
        const char* table;
        std::vector<Row> enabled;
        const char* survivor;
    };
    // The latest time wins: March beats January, and b beats a by one second. With equal times
    // deepseek stays rather than openai, and w rather than x; in both pairs that is the row
    // inserted last and also the first by name.
    const Case cases[] = {
        {"provider_configs", {{"openai", "2024-01-01 10:00:00"}, {"deepseek", "2024-03-01 10:00:00"}}, "deepseek"},
        {"provider_configs", {{"openai", "2024-01-01 10:00:00"}, {"deepseek", "2024-01-01 10:00:00"}}, "deepseek"},
        // datetime() normalises the ISO form with a T before comparing.
        {"provider_configs",
         {{"b", "2024-05-01T08:00:00"}, {"a", "2024-05-01 07:59:59"}, {"c", "2024-04-30 23:00:00"}},
         "b"},
        {"speech_provider_configs", {{"x", "2024-01-01 10:00:00"}, {"w", "2024-01-01 10:00:00"}}, "w"},
    };
    for (const auto& c : cases) {
        zarvi::testing::TempDir case_dir;
        auto pool = DatabasePool::connect(case_dir.path() / "db.sqlite");
        ASSERT_TRUE(pool);
        {
            auto connection = pool->acquire();
            // Only tables exist at this point, without a ledger or the unique indexes. That is why
            // several enabled rows can be inserted, and why the runner will execute the whole
            // baseline over tables that already hold data.
            ASSERT_TRUE((*connection)->execute_script(legacy_tables()));
            for (const auto& row : c.enabled) {
                ASSERT_TRUE((*connection)
                                ->execute(std::string("INSERT INTO ") + c.table +
                                              " (provider_name, enabled, updated_at) VALUES (?, 1, ?)",
                                          {row.name, row.updated_at}));
            }
            // A control row that was never enabled, so switching off the surplus rows must not
            // renew its time stamp.
            ASSERT_TRUE((*connection)
                            ->execute(std::string("INSERT INTO ") + c.table +
                                      " (provider_name, enabled, updated_at) VALUES ('off', 0, "
                                      "'2020-01-01 00:00:00')"));
            ASSERT_TRUE((*connection)
                            ->execute("INSERT INTO translation_history (source_text, translated_text, "
                                      "source_lang, target_lang) VALUES ('hi', '你好', 'en', 'zh-CN')"));
        }
        ASSERT_TRUE(run_migrations(*pool)) << c.survivor;

        EXPECT_EQ(dump(*pool, std::string("SELECT provider_name AS c0 FROM ") + c.table + " WHERE enabled = 1"),
                  std::vector<std::string>{c.survivor});
        // The switched-off rows got a fresh time stamp; the untouched ones kept theirs.
        for (const auto& row : c.enabled) {
            auto stamp = pool->fetch_one(std::string("SELECT updated_at FROM ") + c.table + " WHERE provider_name = ?",
                                         {row.name});
            ASSERT_TRUE(stamp);
            // Compares two yes-or-no values: the stamp is unchanged exactly when the row is the
            // survivor. In the first case deepseek keeps its time and openai must not.
            EXPECT_EQ(stamp->text("updated_at").value() == row.updated_at, std::string(row.name) == c.survivor)
                << row.name;
        }
        EXPECT_EQ(dump(*pool, std::string("SELECT updated_at AS c0 FROM ") + c.table + " WHERE provider_name = 'off'"),
                  std::vector<std::string>{"2020-01-01 00:00:00"});
        EXPECT_EQ(dump(*pool, "SELECT source_text AS c0, translated_text AS c1 FROM translation_history"),
                  std::vector<std::string>{"hi|你好"});
    }
}

TEST_F(MigrationsTest, SecondEnabledRowIsRefusedByTheIndex) {
    auto pool = open();
    ASSERT_TRUE(run_migrations(pool));
    for (const char* table : {"provider_configs", "speech_provider_configs"}) {
        const std::string insert = std::string("INSERT INTO ") + table + " (provider_name, enabled) VALUES (?, ?)";
        // Row a takes the one enabled place, b with 0 does not compete for it, and c with 1 is
        // refused although its name is new.
        ASSERT_TRUE(pool.execute(insert, {"a", 1}));
        ASSERT_TRUE(pool.execute(insert, {"b", 0}));
        auto refused = pool.execute(insert, {"c", 1});
        ASSERT_FALSE(refused) << table;
        EXPECT_EQ(refused.error().message, std::string("UNIQUE constraint failed: ") + table + ".enabled");
    }
}

TEST_F(MigrationsTest, FailingBaselineLeavesNothingOfTheAttempt) {
    auto pool = open();
    // A table squatting on an index name makes the last baseline statement fail.
    ASSERT_TRUE(pool.execute("CREATE TABLE idx_translation_history_created_at (x)"));
    // Since the last statement is the one that fails, all the others have already run by then and
    // have to be undone.
    auto failed = run_migrations(pool);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "while executing migrations: there is already a table named idx_translation_history_created_at");
    // None of the baseline's tables remain. The ledger table outlives the failure but stays empty,
    // so the next run does not take the migration for applied or partly applied.
    EXPECT_EQ(dump(pool, "SELECT name AS c0 FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"idx_translation_history_created_at", "schema_migrations"}));
    EXPECT_EQ(dump(pool, "SELECT COUNT(*) AS c0 FROM schema_migrations"), std::vector<std::string>{"0"});

    // The next start tries again.
    ASSERT_TRUE(pool.execute("DROP TABLE idx_translation_history_created_at"));
    EXPECT_TRUE(run_migrations(pool));
    // One row only: the failed attempt left no trace beside the successful one.
    EXPECT_EQ(dump(pool, "SELECT version AS c0 FROM schema_migrations"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace zarvi::db
