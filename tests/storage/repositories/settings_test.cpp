/*
 * Tests how settings are read from and written to their table, and how AppPreferences turn into
 * JSON and back. The table starts empty, so a test puts in the rows it needs with store, under an
 * old time stamp that a real save must replace. Loading falls back to a default for a key without
 * a row; saving writes six rows that must all change or all stay. The trimming and JSON tests need
 * no database.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/repositories/settings.hpp"
#include "support/table_dump.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using testing::dump;

class SettingsTest : public ::testing::Test {
protected:
    [[nodiscard]] const db::DatabasePool& pool() const { return database.pool(); }
    // Writes a row past the repository, replacing one with the same key. It returns void because
    // ASSERT_TRUE needs that, and a failure leaves only this function: the test itself runs on.
    void store(const char* key, const char* value) {
        ASSERT_TRUE(
            pool().execute("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?, ?, "
                           "'2020-01-01 00:00:00')",
                           {key, value}));
    }
    std::vector<std::string> all_rows() {
        return dump(pool(), "SELECT key AS c0, value AS c1, updated_at AS c2 FROM settings ORDER BY key");
    }
    testing::TestDatabase database;
};

TEST_F(SettingsTest, EmptyTableGivesTheDefaults) {
    auto preferences = load_app_preferences(pool());
    ASSERT_TRUE(preferences);
    EXPECT_EQ(*preferences, (AppPreferences{"dark", "zh-CN", "en", "zh-CN", true, true}));
}

// Text is neither trimmed nor checked: an empty theme stays empty instead of turning into the
// default. secondary_target has no row, so it gets its default.
TEST_F(SettingsTest, StoredTextsAreTakenAsTheyAre) {
    store("theme", "");
    store("primary_target", " ja ");
    store("locale", "en");
    auto preferences = load_app_preferences(pool());
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->theme, "");
    EXPECT_EQ(preferences->primary_target, " ja ");
    EXPECT_EQ(preferences->secondary_target, "en");
    EXPECT_EQ(preferences->locale, "en");
}

// The default of this flag is true, so the load cannot tell "TRUE" read as true from "TRUE"
// refused. The second check repeats each text with the default false: "TRUE" then gives false,
// which shows that it was refused.
TEST_F(SettingsTest, FlagsAreExactlyTrueOrFalseElseTheDefault) {
    struct Case {
        const char* stored;
        bool expected;
    };
    const Case cases[] = {{"true", true},  {"false", false}, {"TRUE", true},  {"1", true},
                          {" true", true}, {"", true},       {"False", true}, {"false ", true}};
    for (const auto& c : cases) {
        store("hotkey_double_copy", c.stored);
        auto preferences = load_app_preferences(pool());
        ASSERT_TRUE(preferences);
        EXPECT_EQ(preferences->hotkey_double_copy, c.expected) << '"' << c.stored << '"';
        EXPECT_EQ(parse_bool_setting(std::string(c.stored), false), std::string_view(c.stored) == "true") << c.stored;
    }
    EXPECT_TRUE(parse_bool_setting(std::nullopt, true));
    EXPECT_FALSE(parse_bool_setting(std::nullopt, false));
}

TEST_F(SettingsTest, SavingWritesAllSixRowsWithFreshTimes) {
    for (const char* key :
         {"theme", "primary_target", "secondary_target", "locale", "hotkey_double_copy", "hotkey_alt_space"}) {
        store(key, "old");
    }
    // dev_mode is not one of the six, so it must keep its value and its old stamp: its row ends in
    // 0, the saved ones in 1.
    store("dev_mode", "true");
    const AppPreferences saved{"light", "en", "ja", "en-US", false, true};
    ASSERT_TRUE(write_app_preferences(pool(), saved));
    EXPECT_EQ(load_app_preferences(pool()).value(), saved);
    EXPECT_EQ(
        dump(pool(),
             "SELECT key AS c0, value AS c1, updated_at <> '2020-01-01 00:00:00' AS c2 "
             "FROM settings ORDER BY key"),
        (std::vector<std::string>{"dev_mode|true|0", "hotkey_alt_space|true|1", "hotkey_double_copy|false|1",
                                  "locale|en-US|1", "primary_target|en|1", "secondary_target|ja|1", "theme|light|1"}));
}

TEST_F(SettingsTest, FailedSaveChangesNoRow) {
    for (const char* key :
         {"theme", "primary_target", "secondary_target", "locale", "hotkey_double_copy", "hotkey_alt_space"}) {
        store(key, "old");
    }
    // The rows are in place before the trigger is made, as it would refuse store's own insert of
    // locale too. The first three writes go through, so only a rollback can bring back the rows
    // and stamps seen here.
    const auto before = all_rows();
    // The fourth write (locale) fails.
    ASSERT_TRUE(
        pool().execute("CREATE TRIGGER no_locale BEFORE INSERT ON settings WHEN NEW.key = 'locale' "
                       "BEGIN SELECT RAISE(ABORT, 'locale is locked'); END"));
    auto failed = write_app_preferences(pool(), AppPreferences{"light", "en", "ja", "en-US", false, false});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (CommandError{"DB_OPERATION_FAILED", "errors.database", "locale is locked", true}));
    EXPECT_EQ(all_rows(), before);
}

// get_setting passes the database error on as it is, while read_setting turns it into a
// CommandError with the same text.
TEST_F(SettingsTest, DatabaseErrorsKeepTheirTextAndMapToTheDatabaseCode) {
    ASSERT_TRUE(pool().execute("DROP TABLE settings"));
    auto raw = get_setting(pool(), "dev_mode");
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().message, "no such table: settings");
    auto mapped = read_setting(pool(), "dev_mode");
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error(),
              (CommandError{"DB_OPERATION_FAILED", "errors.database", "no such table: settings", true}));
    auto loaded = load_app_preferences(pool());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, "DB_OPERATION_FAILED");
    EXPECT_FALSE(write_app_preferences(pool(), AppPreferences{}));
}

TEST_F(SettingsTest, GetSettingReadsOneKey) {
    EXPECT_EQ(get_setting(pool(), "dev_mode").value(), std::nullopt);
    // The last check needs a stored row: pasted into the SQL, its key would make the condition
    // true for every row and return this value.
    store("dev_mode", "true");
    EXPECT_EQ(get_setting(pool(), "dev_mode").value(), "true");
    // Keys are values, never SQL.
    EXPECT_EQ(get_setting(pool(), "x' OR '1'='1").value(), std::nullopt);
}

// Ideographic space, no-break space and paragraph separator count as white space, but the blank
// inside "mid dle" stays. The fallback is used only when nothing is left after trimming.
TEST(TrimOrDefaultTest, TrimsUnicodeWhiteSpace) {
    struct Case {
        const char* text;
        std::optional<std::string_view> fallback;
        const char* expected;
    };
    const Case cases[] = {
        {"  word  ", std::nullopt, "word"},
        {" \t\r\n ", "fallback", "fallback"},
        {"", std::nullopt, ""},
        {"\u3000\u00A0mid dle\u2029", std::nullopt, "mid dle"},
        {"\u3000", "d", "d"},
        {"x", "d", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_or_default(c.text, c.fallback), c.expected) << c.text;
}

TEST(AppPreferencesJsonTest, WrittenInFieldOrder) {
    EXPECT_EQ(to_json(AppPreferences{}).dump(),
              R"({"theme":"dark","primary_target":"zh-CN","secondary_target":"en","locale":"zh-CN",)"
              R"("hotkey_double_copy":true,"hotkey_alt_space":true})");
}

// Unknown object members such as extra are skipped, while an array is read by position and needs
// exactly six values.
TEST(AppPreferencesJsonTest, ReadingAcceptsObjectsAndSixValueArrays) {
    const auto full =
        nlohmann::json::parse(R"({"theme":"light","primary_target":"en","secondary_target":"ja","locale":"en",)"
                              R"("hotkey_double_copy":false,"hotkey_alt_space":true,"extra":1})");
    EXPECT_EQ(app_preferences_from_json(full).value(), (AppPreferences{"light", "en", "ja", "en", false, true}));
    const auto array = nlohmann::json::parse(R"(["light","en","ja","en",false,true])");
    EXPECT_EQ(app_preferences_from_json(array).value(), (AppPreferences{"light", "en", "ja", "en", false, true}));

    struct Case {
        const char* json;
        const char* error;
    };
    // With several fields missing, the first in field order is named: an object that holds only
    // hotkey_alt_space is refused for theme. Types are not converted, so the text "true" is no
    // boolean.
    const Case refused[] = {
        {R"({"theme":"a","primary_target":"b","secondary_target":"c","hotkey_double_copy":true,"hotkey_alt_space":true})",
         "missing field `locale`"},
        {R"({"hotkey_alt_space":true})", "missing field `theme`"},
        {R"({"theme":"a","primary_target":"b","secondary_target":"c","locale":"d","hotkey_double_copy":true,)"
         R"("hotkey_alt_space":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"theme":null,"primary_target":"b","secondary_target":"c","locale":"d","hotkey_double_copy":true,)"
         R"("hotkey_alt_space":true})",
         "invalid type: null, expected a string"},
        {R"(["a","b","c","d",true])", "invalid length 5, expected struct AppPreferences with 6 elements"},
        {R"(["a","b","c","d",true,true,true])", "invalid length 7, expected struct AppPreferences with 6 elements"},
        {R"("dark")", "invalid type: string \"dark\", expected struct AppPreferences"},
        {R"(null)", "invalid type: null, expected struct AppPreferences"},
    };
    for (const auto& c : refused) {
        auto result = app_preferences_from_json(nlohmann::json::parse(c.json));
        ASSERT_FALSE(result) << c.json;
        EXPECT_EQ(result.error(), c.error) << c.json;
    }
}

}  // namespace
}  // namespace zarvi
