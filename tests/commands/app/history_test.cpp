/*
 * Checks the commands that page, count, delete and clear the translation history. Rows are planted
 * with SQL straight into the table, so the tests depend on no command that records a translation.
 * Each test then calls a command through the shell and compares the JSON it answers, including
 * member order and number type. Bad arguments are expected as plain text, database failures as an
 * error object.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_commands_fixture.hpp"

namespace zarvi::commands::testing {
namespace {

class HistoryCommandsTest : public AppCommandsTest {
protected:
    // `count` rows, one a minute apart, the newest with the largest id.
    void add_rows(int count) {
        // The recursive query counts i from 1 and stops once i reaches count, so 3 gives s1 to s3,
        // stamped 00:01 to 00:03. The first row is not subject to the WHERE, so count must be at
        // least 1.
        ASSERT_TRUE(app.database.pool().execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, provider, "
            "model, created_at) SELECT 's' || i, 't' || i, 'en', 'zh-CN', 'openai', 'gpt-4.1-mini', "
            "datetime('2025-01-01 00:00:00', '+' || i || ' minutes') FROM n",
            {count}));
    }
    std::vector<std::string> page_sources(const std::string& args) {
        auto page = call("get_history_page", args);
        EXPECT_TRUE(page.ok) << page.value.dump();
        std::vector<std::string> sources;
        for (const auto& entry : page.value) sources.push_back(entry["source_text"].get<std::string>());
        return sources;
    }
};

TEST_F(HistoryCommandsTest, PagesNewestFirstWithTheLimitAndOffsetBounds) {
    add_rows(250);
    // Time and id rise together in these rows, so the expected order holds for a sort on either.
    EXPECT_EQ(page_sources(R"({"limit":3,"offset":0})"), (std::vector<std::string>{"s250", "s249", "s248"}));
    EXPECT_EQ(page_sources(R"({"limit":3,"offset":3})"), (std::vector<std::string>{"s247", "s246", "s245"}));
    // A limit below 1 is raised to 1, so both 0 and -5 answer a single row.
    EXPECT_EQ(page_sources(R"({"limit":0,"offset":0})"), (std::vector<std::string>{"s250"}));
    EXPECT_EQ(page_sources(R"({"limit":-5,"offset":0})"), (std::vector<std::string>{"s250"}));
    // The 250 rows exceed the upper bound, so 200 is the cap on the limit and not the size of the
    // table.
    EXPECT_EQ(page_sources(R"({"limit":1000,"offset":0})").size(), 200u);
    EXPECT_EQ(page_sources(R"({"limit":2,"offset":-10})"), page_sources(R"({"limit":2,"offset":0})"));
    // The offset equals the row count, so it lies just past the last row; that is an empty page,
    // not an error.
    EXPECT_TRUE(page_sources(R"({"limit":10,"offset":250})").empty());
}

TEST_F(HistoryCommandsTest, EntriesCarryTheirFieldsInOrderAndNullProvider) {
    sql("INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, created_at) "
        "VALUES ('abc', '你好', 'en', 'zh-CN', '2026-12-14 03:25:12')");
    auto page = call("get_history_page", R"({"limit":50,"offset":0})");
    ASSERT_TRUE(page.ok);
    ASSERT_EQ(page.value.size(), 1u);
    auto entry = page.value[0];
    // Listed in the order the reply must keep. A JSON object that sorts its keys would start with
    // created_at and fail the comparison.
    const std::vector<std::string> keys{"id",          "source_text", "translated_text", "source_lang",
                                        "target_lang", "provider",    "model",           "created_at"};
    std::vector<std::string> seen;
    for (auto it = entry.begin(); it != entry.end(); ++it) seen.push_back(it.key());
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(entry["provider"], nullptr);
    EXPECT_EQ(entry["model"], nullptr);
    // The stored text has a space and no zone; the reply puts T between date and time and marks it
    // as UTC with Z.
    EXPECT_EQ(entry["created_at"], "2026-12-14T03:25:12Z");

    auto stats = call("get_history_stats");
    ASSERT_TRUE(stats.ok);
    // Source and translation are added up: 3 for abc and 2 for the Chinese text give 5, where
    // UTF-8 bytes would give 3 + 6 = 9.
    EXPECT_EQ(stats.value.dump(), R"({"count":1,"size":5})") << "characters, not bytes";
}

TEST_F(HistoryCommandsTest, DeleteAndClear) {
    add_rows(3);
    auto page = call("get_history_page", R"({"limit":1,"offset":0})");
    const auto id = page.value[0]["id"].get<std::int64_t>();
    const std::string args = R"({"id":)" + std::to_string(id) + "}";
    EXPECT_EQ(call("delete_history_entry", args).value, true);
    // Deleting a row that is gone is a successful answer of false, as it is for an id that cannot
    // exist.
    EXPECT_EQ(call("delete_history_entry", args).value, false);
    EXPECT_EQ(call("delete_history_entry", R"({"id":-4})").value, false);

    EXPECT_EQ(call("clear_history").value, 2);
    auto again = call("clear_history");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.value, 0);
    // Comparing with 0 does not tell signed from unsigned, so the number type is checked
    // separately.
    EXPECT_TRUE(again.value.is_number_unsigned());
    EXPECT_EQ(call("get_history_stats").value.dump(), R"({"count":0,"size":0})");
}

TEST_F(HistoryCommandsTest, IntegerArgumentsMustBeJsonIntegers) {
    struct Case {
        const char* command;
        const char* args;
        const char* key;
    };
    // Whole values written as 50.0 or 1e2 are still floats to the parser and are refused.
    // 9223372036854775808 is one more than a signed 64-bit integer holds, and a repeated key is
    // refused although both values would be valid.
    for (const Case& c : {
             Case{"get_history_page", R"({"limit":50.0,"offset":0})", "limit"},
             Case{"get_history_page", R"({"limit":"50","offset":0})", "limit"},
             Case{"get_history_page", R"({"limit":50})", "offset"},
             Case{"get_history_page", R"({"limit":50,"offset":null})", "offset"},
             Case{"get_history_page", R"({"limit":1e2,"offset":0})", "limit"},
             Case{"get_history_page", R"({"limit":9223372036854775808,"offset":0})", "limit"},
             Case{"get_history_page", R"({"limit":5,"limit":6,"offset":0})", "limit"},
             Case{"delete_history_entry", R"({"id":1.5})", "id"},
             Case{"delete_history_entry", R"({})", "id"},
             Case{"delete_history_entry", R"({"id":true})", "id"},
         }) {
        auto reply = call(c.command, c.args);
        expect_plain_refusal(reply, c.key);
        expect_plain_refusal(reply, c.command);
    }
}

TEST_F(HistoryCommandsTest, DatabaseFailuresOfEachCommand) {
    sql("DROP TABLE translation_history");
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"get_history_page", R"({"limit":5,"offset":0})"},
             {"get_history_stats", "{}"},
             {"delete_history_entry", R"({"id":1})"},
             {"clear_history", "{}"},
         }) {
        auto reply = call(command, args);
        expect_error(reply, "DB_OPERATION_FAILED", "errors.database", std::nullopt, true);
        EXPECT_NE(reply.value["message"].get<std::string>().find("translation_history"), std::string::npos)
            << command << ": " << reply.value.dump();
    }
}

}  // namespace
}  // namespace zarvi::commands::testing
