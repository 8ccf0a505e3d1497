/*
 * Runs the preset seeding repeatedly on a migrated database and checks what a later run may touch.
 * Missing presets are inserted, blank columns of existing ones are filled, and values the user has
 * set stay as they are. The tests change rows between two runs, then compare table dumps and the
 * captured log lines, which they pick by position. The log buffer must therefore be cleared before
 * the run being checked.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logger/logger.hpp"
#include "engine/settings/preset_seeds.hpp"
#include "storage/database/migrations.hpp"
#include "storage/database/seeding.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"

namespace zarvi::db {
namespace {

using zarvi::testing::dump;
using zarvi::testing::logged_lines;

class SeedingTest : public ::testing::Test {
protected:
    // The order matters: the tables must exist before a test seeds them, and the log is cleared
    // last so that the lines of connecting and migrating don't shift the positions the tests read.
    void SetUp() override {
        auto opened = DatabasePool::connect(dir.path() / "db.sqlite");
        ASSERT_TRUE(opened);
        pool.emplace(std::move(*opened));
        ASSERT_TRUE(run_migrations(*pool));
        clear_log_buffer(logger());
    }
    // Providers go first, because the tests look up provider log lines by their position from the
    // start of the buffer.
    void seed() {
        ASSERT_TRUE(seed_provider_presets(*pool, preset_seeds().providers));
        ASSERT_TRUE(seed_speech_provider_presets(*pool, preset_seeds().speech_providers));
    }
    // The columns must carry the aliases c0, c1 and so on. The dump gives one string per row with
    // values joined by a bar, where NULL appears as the word and empty text as nothing.
    std::vector<std::string> row(const char* table, const char* columns, const char* id) {
        return dump(*pool, std::string("SELECT ") + columns + " FROM " + table + " WHERE provider_name = '" + id + "'");
    }

    zarvi::testing::TempDir dir;
    // Optional because it can only be filled in SetUp. Declared after `dir`, so the pool is
    // destroyed before the directory object.
    std::optional<DatabasePool> pool;
};

TEST_F(SeedingTest, ExistingRowsOnlyGetTheirBlankValuesFilled) {
    seed();
    ASSERT_TRUE(
        pool->execute("UPDATE provider_configs SET model = '', base_url = 'https://proxy.example/v1' "
                      "WHERE provider_name = 'openai'"));
    // Spaces and NULL both count as blank, so model and base_url are filled, while enabled = 0 is
    // a real value and must survive.
    ASSERT_TRUE(
        pool->execute("UPDATE provider_configs SET model = '   ', base_url = NULL, enabled = 0 "
                      "WHERE provider_name = 'zhipu'"));
    ASSERT_TRUE(
        pool->execute("UPDATE provider_configs SET model = 'custom-model', base_url = '  ', enabled = 1 "
                      "WHERE provider_name = 'deepseek'"));
    // SQLite's TRIM removes blanks only: a tab is not blank to the back-fill.
    ASSERT_TRUE(pool->execute("UPDATE provider_configs SET model = char(9) WHERE provider_name = 'claude'"));
    // Fixed values in all rows: a back-fill that touched the time or the key would show up in the
    // dumps below.
    ASSERT_TRUE(pool->execute("UPDATE provider_configs SET updated_at = '2020-01-01 00:00:00', api_key = 'old'"));
    // This name is not among the presets, so its blank model must stay blank.
    ASSERT_TRUE(pool->execute("INSERT INTO provider_configs (provider_name, model) VALUES ('mine', '')"));
    clear_log_buffer(logger());

    seed();
    const char* columns = "enabled AS c0, model AS c1, base_url AS c2, api_key AS c3, updated_at AS c4";
    EXPECT_EQ(row("provider_configs", columns, "openai"),
              std::vector<std::string>{"0|gpt-4.1-mini|https://proxy.example/v1|old|2020-01-01 00:00:00"});
    EXPECT_EQ(row("provider_configs", columns, "zhipu"),
              std::vector<std::string>{
                  "0|GLM-4-Flash|https://open.bigmodel.cn/api/paas/v4/chat/completions|old|2020-01-01 00:00:00"});
    EXPECT_EQ(
        row("provider_configs", columns, "deepseek"),
        std::vector<std::string>{"1|custom-model|https://api.deepseek.com/chat/completions|old|2020-01-01 00:00:00"});
    EXPECT_EQ(row("provider_configs", "model AS c0", "claude"), std::vector<std::string>{"\t"});
    EXPECT_EQ(row("provider_configs", "model AS c0, base_url AS c1", "mine"), std::vector<std::string>{"|NULL"});
    // The count is 0 although the back-fill has just changed this row, so the logged number does
    // not include filled columns.
    EXPECT_EQ(logged_lines()[1], "INFO [DB] 服务商 zhipu 初始化完成, rows_affected: 0");
}

TEST_F(SeedingTest, ZhipuStaysAwayWhenAnotherProfileIsEnabled) {
    // Inserted before the first seeding, so the zhipu preset meets a table in which another
    // provider is already enabled.
    ASSERT_TRUE(
        pool->execute("INSERT INTO provider_configs (provider_name, enabled, model) VALUES ('openai', 1, 'x')"));
    seed();
    const auto lines = logged_lines();
    EXPECT_EQ(lines[1], "INFO [DB] 服务商 zhipu 初始化完成, rows_affected: 0");
    // Zero for a different reason than zhipu: the openai row already exists.
    EXPECT_EQ(lines[2], "INFO [DB] 服务商 openai 初始化完成, rows_affected: 0");
    EXPECT_EQ(lines[3], "INFO [DB] 服务商 deepseek 初始化完成, rows_affected: 1");
    EXPECT_EQ(dump(*pool, "SELECT COUNT(*) AS c0 FROM provider_configs WHERE provider_name = 'zhipu'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(dump(*pool, "SELECT provider_name AS c0 FROM provider_configs WHERE enabled = 1"),
              std::vector<std::string>{"openai"});
}

TEST_F(SeedingTest, SpeechRowsGetBlankVoiceAndFormatFilled) {
    seed();
    // Without a WHERE this hits every speech row. Only the blank columns may change, so 'calm' and
    // enabled = 1 must come back unchanged.
    ASSERT_TRUE(
        pool->execute("UPDATE speech_provider_configs SET audio_format = '', voice = 'calm', model = ' ', "
                      "base_url = '', enabled = 1"));
    seed();
    EXPECT_EQ(row("speech_provider_configs",
                  "enabled AS c0, model AS c1, base_url AS c2, voice AS c3, audio_format AS c4", "xiaomi"),
              std::vector<std::string>{"1|mimo-v2-tts|https://api.xiaomimimo.com/v1/chat/completions|calm|wav"});
}

TEST_F(SeedingTest, MissingPresetRowIsInsertedAgain) {
    seed();
    ASSERT_TRUE(pool->execute("DELETE FROM provider_configs WHERE provider_name = 'ollama'"));
    clear_log_buffer(logger());
    seed();
    // The position counts from zero in the freshly cleared buffer; a preset added ahead of this
    // one would move it.
    EXPECT_EQ(logged_lines()[8], "INFO [DB] 服务商 ollama 初始化完成, rows_affected: 1");
    // Nothing between the two bars means the key is stored as empty text, not as NULL.
    EXPECT_EQ(row("provider_configs", "enabled AS c0, api_key AS c1, model AS c2, base_url AS c3", "ollama"),
              std::vector<std::string>{"0||llama3.2|http://localhost:11434/api/chat"});
}

}  // namespace
}  // namespace zarvi::db
