/*
 * Runs the database start-up in temporary folders and checks the files and rows it leaves, the log
 * lines it writes and the error text it returns. Two helpers build the expected log for a first
 * and for a later start. Tests that start twice let the first pool go out of scope and clear the
 * log buffer before the second start, so that the lines compared belong to one start. The last
 * tests call the folder creation directly and check modes and the masking of paths in its errors.
 */
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logger/logger.hpp"
#include "engine/settings/preset_seeds.hpp"
#include "storage/database/database.hpp"
#include "storage/database/mask_path.hpp"
#include "storage/database/migrations.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using testing::dump;
using testing::FixedDataDir;
using testing::logged_lines;

// Lines logged while the preset rows are seeded. The count is "1" when each row is newly inserted
// and "0" when the rows are already there. The ids stand in seeding order, so a change of that
// order has to be made here too.
const std::vector<std::string> seeding_lines(const char* count) {
    std::vector<std::string> lines{"INFO [DB] 正在初始化服务商配置..."};
    for (const char* id : {"zhipu", "openai", "deepseek", "xiaomi", "minimax", "moonshot", "claude", "ollama"}) {
        lines.push_back(std::string("INFO [DB] 服务商 ") + id + " 初始化完成, rows_affected: " + count);
    }
    lines.push_back("INFO [DB] 正在初始化语音服务商配置...");
    lines.push_back(std::string("INFO [DB] 语音服务商 xiaomi 初始化完成, rows_affected: ") + count);
    return lines;
}

// Whole log of a successful start. A fresh start differs in three places: it logs two lines for
// creating the folder instead of one for finding it, reports the database file as absent, and
// inserts the preset rows. Everything after the folder lines therefore sits one index later in a
// fresh log than in a later one.
std::vector<std::string> start_lines(bool fresh) {
    std::vector<std::string> lines{"INFO [DB] 开始初始化数据库..."};
    if (fresh) {
        lines.push_back("INFO [DB] 目录不存在，正在创建...");
        lines.push_back("INFO [DB] 目录创建成功");
    } else {
        lines.push_back("INFO [DB] 目录已存在");
    }
    lines.push_back("INFO [DB] 已解析应用数据库位置");
    lines.push_back(std::string("INFO [DB] 数据库是否存在: ") + (fresh ? "false" : "true"));
    lines.push_back("INFO [DB] 正在连接数据库...");
    lines.push_back("INFO [DB] 数据库连接成功");
    for (auto& line : seeding_lines(fresh ? "1" : "0")) lines.push_back(line);
    lines.push_back("INFO [DB] 数据库初始化完成!");
    return lines;
}

// The stored schema text SQLite keeps for each statement of the baseline.
std::string stored_form(std::string_view statement) {
    std::string text(statement);
    // SQLite drops the IF NOT EXISTS clause from the text it stores, so "CREATE TABLE IF NOT
    // EXISTS settings" is kept as "CREATE TABLE settings". The 14 characters erased are the clause
    // with its leading space. A statement without the clause passes through unchanged.
    if (auto at = text.find(" IF NOT EXISTS"); at != std::string::npos) text.erase(at, 14);
    return text;
}

class InitDatabaseTest : public ::testing::Test {
protected:
    // The log buffer belongs to a logger that outlives a single test, so lines of an earlier test
    // would otherwise be compared as well.
    void SetUp() override { clear_log_buffer(logger()); }
    [[nodiscard]] std::filesystem::path data_dir() const {
        // Two levels below the temporary folder, neither of which exists at first, so the start-up
        // has to create the parent too.
        return tmp.path() / "share" / "com.halvek.zarvi-translator";
    }
    zarvi::testing::TempDir tmp;
};

TEST_F(InitDatabaseTest, StartsLogWhatTheLaunchFound) {
    // As the program starts: the folders are made silently before the shell runs, whose web
    // views keep their data in a folder inside; the database start-up logs them as it found
    // them at the launch.
    prepare_app_folders(FixedDataDir(data_dir()));
    EXPECT_TRUE(logged_lines().empty());
    for (const auto& dir : {data_dir().parent_path(), data_dir()}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
        // The mask removes the file type bits that stat stores in the same field. Both levels must
        // be open to the owner only.
        EXPECT_EQ(info.st_mode & 0777, 0700U) << dir;
    }
    ASSERT_TRUE(std::filesystem::create_directory(data_dir() / "webview"));
    {
        // The folder exists by now and even has content, yet the log must be that of a fresh
        // start, because it reports what prepare_app_folders met. The pool leaves scope at the end
        // of this block, before the next start opens the same file.
        auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
        ASSERT_TRUE(pool) << pool.error();
        EXPECT_EQ(logged_lines(), start_lines(true));
    }

    clear_log_buffer(logger());
    // Stands for a second launch. This call finds the folder in place, and the start-up after it
    // must log that finding instead of the one from the first launch.
    prepare_app_folders(FixedDataDir(data_dir()));
    EXPECT_TRUE(logged_lines().empty());
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_TRUE(pool) << pool.error();
    EXPECT_EQ(logged_lines(), start_lines(false));
}

TEST_F(InitDatabaseTest, FirstStartBuildsTheFactoryDatabase) {
    // prepare_app_folders is not called here, so the start-up creates the folders itself. The log
    // has to be the same as when they were prepared beforehand.
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_TRUE(pool) << pool.error();
    EXPECT_EQ(logged_lines(), start_lines(true));

    struct stat info {};
    ASSERT_EQ(::stat(data_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_TRUE(std::filesystem::is_regular_file(data_dir() / "zarvi_translator.db"));

    // Exactly these objects, each stored with the baseline's own text.
    EXPECT_EQ(dump(*pool, "SELECT type AS c0, name AS c1 FROM sqlite_master ORDER BY type, name"),
              (std::vector<std::string>{
                  "index|idx_provider_configs_single_enabled",
                  "index|idx_speech_provider_configs_single_enabled",
                  "index|idx_translation_history_created_at",
                  "index|idx_translation_history_page_order",
                  "index|idx_translation_history_text_size",
                  "index|sqlite_autoindex_provider_configs_1",
                  "index|sqlite_autoindex_schema_migrations_1",
                  "index|sqlite_autoindex_settings_1",
                  "index|sqlite_autoindex_speech_provider_configs_1",
                  "table|provider_configs",
                  "table|schema_migrations",
                  "table|settings",
                  "table|speech_provider_configs",
                  "table|sqlite_sequence",
                  "table|translation_history",
              }));
    std::vector<std::string> expected_sql;
    std::string_view script = db::baseline_migration.sql;
    // Splits the script at the ends of its statements. With a semicolon at offset 100 the next
    // statement starts at 103. The final statement has no empty line after it, so the last step
    // lands one past the size and ends the loop. This relies on every statement ending in ";\n": a
    // missing one would make find return npos and the offsets meaningless.
    for (std::size_t start = 0; start < script.size();) {
        const std::size_t end = script.find(";\n", start);
        const std::string_view statement = script.substr(start, end - start);
        // Only CREATE statements leave text in sqlite_master. The script also holds UPDATE
        // statements, which change rows and are skipped.
        if (statement.starts_with("CREATE")) expected_sql.push_back(stored_form(statement));
        start = end + 3;  // ";\n" and the empty line
    }
    // Then the indexes that every start adds for the history window.
    expected_sql.push_back("CREATE INDEX idx_translation_history_page_order\nON translation_history(datetime(created_at))");
    expected_sql.push_back(
        "CREATE INDEX idx_translation_history_text_size\n"
        "ON translation_history((LENGTH(source_text) + LENGTH(translated_text)))");
    // In a new database, rowid order is creation order, so the list follows the script and ends
    // with the added indexes. Automatic indexes have no sql text. The two excluded tables do not
    // come from the baseline: the ledger is made by the migration runner and sqlite_sequence by
    // SQLite itself.
    EXPECT_EQ(dump(*pool,
                   "SELECT sql AS c0 FROM sqlite_master WHERE sql IS NOT NULL AND name NOT IN ('schema_migrations', "
                   "'sqlite_sequence') "
                   "ORDER BY rowid"),
              expected_sql);

    // The run time and the installation time differ from run to run, so the query turns them into
    // yes-or-no columns that check only range and format. The checksum is compared in full: its 48
    // bytes make 96 hex digits.
    EXPECT_EQ(dump(*pool,
                   "SELECT version AS c0, description AS c1, success AS c2, hex(checksum) AS c3, "
                   "length(checksum) AS c4, execution_time >= 0 AS c5, "
                   "installed_on GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' "
                   "AS c6 FROM schema_migrations"),
              (std::vector<std::string>{"1|baseline|1|"
                                        "2EA18F4EB2CF20650AC2896D5D3261399198E0FA051A6C12CFEB2162E7E557843922F6DFCF263F"
                                        "449023B70AC946ED3D|48|1|1"}));

    // Exactly one provider starts enabled, which the unique index on enabled rows also demands.
    // Rowid order shows that the rows went in in the order the log names them.
    EXPECT_EQ(dump(*pool,
                   "SELECT provider_name AS c0, enabled AS c1, api_key AS c2, model AS c3, base_url AS c4 "
                   "FROM provider_configs ORDER BY rowid"),
              (std::vector<std::string>{
                  "zhipu|1||GLM-4-Flash|https://open.bigmodel.cn/api/paas/v4/chat/completions",
                  "openai|0||gpt-4.1-mini|https://api.openai.com/v1/chat/completions",
                  "deepseek|0||deepseek-chat|https://api.deepseek.com/chat/completions",
                  "xiaomi|0||mimo-v2-pro|https://api.xiaomimimo.com/v1/chat/completions",
                  "minimax|0||MiniMax-M2.7|https://api.minimax.io/v1/chat/completions",
                  "moonshot|0||kimi-k2.5|https://api.moonshot.cn/v1/chat/completions",
                  "claude|0||claude-3-5-haiku-latest|https://api.anthropic.com/v1/messages",
                  "ollama|0||llama3.2|http://localhost:11434/api/chat",
              }));
    EXPECT_EQ(dump(*pool,
                   "SELECT provider_name AS c0, enabled AS c1, api_key AS c2, model AS c3, base_url AS c4, "
                   "voice AS c5, audio_format AS c6 FROM speech_provider_configs"),
              (std::vector<std::string>{
                  "xiaomi|0||mimo-v2-tts|https://api.xiaomimimo.com/v1/chat/completions|mimo_default|wav"}));
    EXPECT_EQ(dump(*pool, "SELECT COUNT(*) AS c0 FROM settings"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(dump(*pool, "SELECT COUNT(*) AS c0 FROM translation_history"), (std::vector<std::string>{"0"}));
}

TEST_F(InitDatabaseTest, SecondStartChangesNothing) {
    std::vector<std::string> before;
    // Takes a snapshot as one flat list of lines. It includes rowid, because deleting a row and
    // inserting it again can give it a new number even when its other columns look the same, and
    // the time stamps, because an update with equal values would still renew them.
    const auto everything = [](const db::DatabasePool& pool) {
        std::vector<std::string> all;
        for (const char* sql : {
                 "SELECT type AS c0, name AS c1, sql AS c2 FROM sqlite_master ORDER BY rowid",
                 "SELECT version AS c0, description AS c1, installed_on AS c2, success AS c3, hex(checksum) AS c4, "
                 "execution_time AS c5 FROM schema_migrations",
                 "SELECT rowid AS c0, provider_name AS c1, enabled AS c2, api_key AS c3, model AS c4, base_url AS c5, "
                 "updated_at AS c6 FROM provider_configs ORDER BY rowid",
                 "SELECT rowid AS c0, provider_name AS c1, enabled AS c2, api_key AS c3, model AS c4, base_url AS c5, "
                 "voice AS c6, audio_format AS c7, updated_at AS c8 FROM speech_provider_configs ORDER BY rowid",
                 "SELECT key AS c0, value AS c1, updated_at AS c2 FROM settings ORDER BY key",
                 "SELECT id AS c0, source_text AS c1, created_at AS c2 FROM translation_history ORDER BY id",
             }) {
            for (auto& line : dump(pool, sql)) all.push_back(line);
        }
        return all;
    };
    {
        auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
        ASSERT_TRUE(pool) << pool.error();
        // Old time stamps, so that any rewrite would show.
        ASSERT_TRUE(pool->execute("UPDATE provider_configs SET updated_at = '2020-01-01 00:00:00'"));
        ASSERT_TRUE(pool->execute("UPDATE speech_provider_configs SET updated_at = '2020-01-01 00:00:00'"));
        ASSERT_TRUE(pool->execute("UPDATE schema_migrations SET installed_on = '2020-01-01 00:00:00'"));
        ASSERT_TRUE(
            pool->execute("INSERT INTO settings (key, value, updated_at) VALUES ('theme', 'light', "
                          "'2020-01-01 00:00:00')"));
        ASSERT_TRUE(
            pool->execute("INSERT INTO translation_history (source_text, translated_text, source_lang, "
                          "target_lang, created_at) VALUES ('a', 'b', 'en', 'zh-CN', '2020-01-01 00:00:00')"));
        // Taken after the stamps were set back, so it holds exactly the state the second start
        // will find.
        before = everything(*pool);
    }
    clear_log_buffer(logger());
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_TRUE(pool) << pool.error();
    EXPECT_EQ(logged_lines(), start_lines(false));
    EXPECT_EQ(everything(*pool), before);
}

TEST_F(InitDatabaseTest, IndexThatCannotBeBuiltIsLoggedAndSkipped) {
    {
        auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
        ASSERT_TRUE(pool) << pool.error();
        // A time that datetime() reads as the current one cannot be indexed.
        ASSERT_TRUE(pool->execute("DROP INDEX idx_translation_history_page_order"));
        // This insert is possible only with the index gone. SQLite evaluates an index expression
        // for each new row and would refuse 'now' right here.
        ASSERT_TRUE(
            pool->execute("INSERT INTO translation_history (source_text, translated_text, source_lang, "
                          "target_lang, created_at) VALUES ('a', 'b', 'en', 'zh-CN', 'now')"));
    }
    clear_log_buffer(logger());
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_TRUE(pool) << pool.error();
    auto expected = start_lines(false);
    // A later start logs six lines before seeding: start, folder, location, existence, connecting
    // and connected. Index 6 therefore puts the error after the connection and before the first
    // seeding line. The rest of the log is unchanged, as the failed index does not stop the start.
    expected.insert(expected.begin() + 6,
                    "ERROR [DB] 创建索引 idx_translation_history_page_order 失败: non-deterministic use of "
                    "datetime() in an index");
    EXPECT_EQ(logged_lines(), expected);
    // The other two indexes remain from the first start.
    EXPECT_EQ(dump(*pool, "SELECT name AS c0 FROM sqlite_master WHERE name LIKE 'idx_translation_history_%' "
                          "ORDER BY name"),
              (std::vector<std::string>{"idx_translation_history_created_at", "idx_translation_history_text_size"}));
}

TEST_F(InitDatabaseTest, DataDirectoryNotAvailable) {
    // A provider that returns an error instead of a path. The start-up hands the text on unchanged
    // and stops before touching the disk, so only two lines are logged.
    auto pool = init_database(FixedDataDir(std::unexpected(std::string("no known folder"))), preset_seeds());
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), "no known folder");
    EXPECT_EQ(logged_lines(), (std::vector<std::string>{"INFO [DB] 开始初始化数据库...",
                                                        "ERROR [DB] 获取应用数据目录失败: no known folder"}));
}

TEST_F(InitDatabaseTest, DirectoryThatCannotBeCreated) {
    // A file stands where the parent folder should be. Unlike missing permissions, this makes
    // creation fail for every user, root included.
    std::ofstream(tmp.path() / "share") << "a plain file";
    prepare_app_folders(FixedDataDir(data_dir()));  // fails silently: the start-up reports it
    EXPECT_TRUE(logged_lines().empty());
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_FALSE(pool);
    // The returned text must not show where the folder really is. The placeholder takes the place
    // of the path, and the log line below repeats the same masked text.
    EXPECT_EQ(pool.error().find(tmp.path().string()), std::string::npos) << pool.error();
    EXPECT_NE(pool.error().find("[应用数据目录]"), std::string::npos) << pool.error();
    EXPECT_EQ(logged_lines(),
              (std::vector<std::string>{"INFO [DB] 开始初始化数据库...", "INFO [DB] 目录不存在，正在创建...",
                                        "ERROR [DB] 创建目录失败: " + pool.error()}));
}

TEST_F(InitDatabaseTest, DirectoryPathNamingAPlainFile) {
    std::filesystem::create_directories(data_dir().parent_path());
    // The last part of the path exists, but as a file. The existence check is satisfied, so no
    // folder is created, and the failure shows up only when the database is opened.
    std::ofstream(data_dir()) << "a plain file";
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().find(tmp.path().string()), std::string::npos) << pool.error();
    const auto lines = logged_lines();
    // Stops the test here if the count is wrong, since the checks below index into the list. The
    // six lines are start, folder found, location, existence, connecting and the error.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[1], "INFO [DB] 目录已存在");
    EXPECT_EQ(lines[3], "INFO [DB] 数据库是否存在: false");
    EXPECT_EQ(lines[5], "ERROR [DB] 连接数据库失败: " + pool.error());
    // The file is left as it was.
    std::ifstream in(data_dir());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a plain file");
}

TEST_F(InitDatabaseTest, MigrationFailureIsLoggedAndReturned) {
    {
        auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
        ASSERT_TRUE(pool);
        // Marks the applied migration as unfinished, the state in which the runner refuses to go
        // on.
        ASSERT_TRUE(pool->execute("UPDATE schema_migrations SET success = 0"));
    }
    clear_log_buffer(logger());
    auto pool = init_database(FixedDataDir(data_dir()), preset_seeds());
    ASSERT_FALSE(pool);
    const std::string text = "migration 1 is partially applied; fix and remove row from `schema_migrations` table";
    EXPECT_EQ(pool.error(), text);
    // Checking the last line also shows that no seeding was logged after the failure.
    EXPECT_EQ(logged_lines().back(), "ERROR [DB] 执行版本化迁移失败: " + text);
}

TEST_F(InitDatabaseTest, SeedingFailuresStopTheStartWithTheLibraryText) {
    // One trigger breaks one seeding statement. speech_started tells whether the heading of the
    // speech providers was logged before the failure, that is, whether seeding got past the first
    // table.
    struct Case {
        const char* trigger;
        const char* error_line;
        bool speech_started;
    };
    // Seeding has an insert step and a step that fills in defaults, each with its own error line.
    // The WHEN clauses tie a failure to one provider in the middle of the list: with the first
    // trigger, zhipu still goes through and openai fails. The UPDATE triggers fire although the
    // tables start empty, so the filling-in step also reaches rows that were only just inserted.
    const Case cases[] = {
        {"CREATE TRIGGER t BEFORE INSERT ON provider_configs WHEN NEW.provider_name = 'openai' "
         "BEGIN SELECT RAISE(ABORT, 'boom'); END",
         "ERROR [DB] 插入服务商 openai 配置失败: boom", false},
        {"CREATE TRIGGER t BEFORE UPDATE ON provider_configs WHEN NEW.provider_name = 'deepseek' "
         "BEGIN SELECT RAISE(ABORT, 'boom'); END",
         "ERROR [DB] 补齐服务商 deepseek 默认配置失败: boom", false},
        {"CREATE TRIGGER t BEFORE INSERT ON speech_provider_configs BEGIN SELECT RAISE(ABORT, 'boom'); END",
         "ERROR [DB] 插入语音服务商 xiaomi 配置失败: boom", true},
        {"CREATE TRIGGER t BEFORE UPDATE ON speech_provider_configs BEGIN SELECT RAISE(ABORT, 'boom'); END",
         "ERROR [DB] 补齐语音服务商 xiaomi 默认配置失败: boom", true},
    };
    for (const auto& c : cases) {
        // The trigger stays in the database, so each case needs a folder of its own.
        zarvi::testing::TempDir dir;
        {
            // A database migrated earlier but without preset rows.
            std::filesystem::create_directories(dir.path());
            // Connects and migrates without init_database, which would seed the rows before the
            // trigger exists.
            auto pool = db::DatabasePool::connect(dir.path() / "zarvi_translator.db");
            ASSERT_TRUE(pool);
            ASSERT_TRUE(db::run_migrations(*pool));
            ASSERT_TRUE(pool->execute(c.trigger));
        }
        clear_log_buffer(logger());
        auto pool = init_database(FixedDataDir(dir.path()), preset_seeds());
        ASSERT_FALSE(pool) << c.error_line;
        // The caller gets only the text raised in SQLite. Which provider and which step failed is
        // told in the log alone.
        EXPECT_EQ(pool.error(), "boom");
        const auto lines = logged_lines();
        EXPECT_EQ(lines.back(), c.error_line);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "INFO [DB] 正在初始化语音服务商配置...") != lines.end(),
                  c.speech_started)
            << c.error_line;
        // A failed start must not claim completion anywhere in the log, not only in its last line.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "INFO [DB] 数据库初始化完成!"), lines.end());
    }
}

TEST(TestDatabaseTest, SharedFixtureIsMigratedAndSeeded) {
    testing::TestDatabase database;
    // One row for each of the eight provider ids listed in seeding_lines.
    EXPECT_EQ(dump(database.pool(), "SELECT COUNT(*) AS c0 FROM provider_configs"), (std::vector<std::string>{"8"}));
    EXPECT_TRUE(std::filesystem::exists(database.file()));
}

}  // namespace
}  // namespace zarvi

namespace zarvi {
namespace {

TEST(DataDirTest, CreatedDirectoriesAreReadableByTheUserOnly) {
    testing::TempDir tmp;
    const auto target = tmp.path() / "a" / "b" / "c";
    ASSERT_TRUE(create_private_dir_all(target));
    // Each level that had to be made is checked, not only the last one, since a parent open to
    // others would expose names inside it.
    for (const auto& dir : {tmp.path() / "a", tmp.path() / "a" / "b", target}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U) << dir;
    }
    // Existing directories are fine and keep their mode.
    ::chmod(target.c_str(), 0750);
    // The mode was set to 0750 on purpose: if this call applied its own mode to folders already
    // there, it would come back as 0700.
    ASSERT_TRUE(create_private_dir_all(target));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0750U);
}

TEST(DataDirTest, CreationFailureNamesTheWholeTarget) {
    testing::TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    // Creation fails at the plain file, above the folder that was asked for. mask_path replaces
    // only exact occurrences of the target, so an error naming just the shorter "file/sub" would
    // keep the real location in view. The error therefore has to quote the whole target.
    const auto target = tmp.path() / "file" / "sub" / "dir";
    auto created = create_private_dir_all(target);
    ASSERT_FALSE(created);
    // Masking the target must hide every path in the text, also the failing parent.
    const std::string masked = mask_path(created.error(), target, app_data_dir_placeholder);
    EXPECT_EQ(masked.find(tmp.path().string()), std::string::npos) << masked;
    EXPECT_NE(masked.find("[应用数据目录]"), std::string::npos) << masked;
}

}  // namespace
}  // namespace zarvi
