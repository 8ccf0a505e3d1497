/*
 * Checks paging, statistics, deletion and insertion of the translation history against a temporary
 * database. Paging and statistics are compared with plain statements that may not use an index, so
 * the indexes can change the speed but not the answer. Query plans are checked as well, because a
 * lost index would otherwise go unnoticed. Inserts run on a transaction the caller owns, which
 * decides whether the row stays, and a token can interrupt them midway.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime/cancellation.hpp"
#include "storage/database/repairs.hpp"
#include "storage/repositories/history.hpp"
#include "support/table_dump.hpp"
#include "support/temp_dir.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using namespace std::chrono_literals;
using testing::dump;

class HistoryTest : public ::testing::Test {
protected:
    [[nodiscard]] const db::DatabasePool& pool() const { return database.pool(); }

    // Languages and model are fixed, and the time is stored exactly as written, valid or not. An
    // empty provider is stored as NULL. In a fresh table the ids follow the order of the calls,
    // starting at 1, and the tests rely on that.
    void add(const char* source, const char* translated, const char* created_at,
             std::optional<std::string> provider = "openai") {
        ASSERT_TRUE(
            pool().execute("INSERT INTO translation_history (source_text, translated_text, source_lang, "
                           "target_lang, provider, model, created_at) VALUES (?, ?, 'en', 'zh-CN', ?, "
                           "'gpt-4.1-mini', ?)",
                           {source, translated, provider, created_at}));
    }
    // `count` rows, one a minute, the newest with the largest id.
    void add_many(int count) {
        // Row i is dated i minutes after midnight, so row 205 lies at 03:25. Time and id rise
        // together, which makes the expected order easy to work out.
        ASSERT_TRUE(pool().execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, created_at) "
            "SELECT 's' || i, 't' || i, 'en', 'zh-CN', datetime('2025-01-01 00:00:00', '+' || i || ' minutes') "
            "FROM n",
            {count}));
    }

    testing::TestDatabase database;
};

TEST_F(HistoryTest, EmptyHistory) {
    EXPECT_EQ(query_history_page(pool(), 20, 0).value(), std::vector<HistoryEntry>{});
    EXPECT_EQ(query_history_stats(pool()).value(), (HistoryStats{0, 0}));
    EXPECT_EQ(to_json(query_history_stats(pool()).value()).dump(), R"({"count":0,"size":0})");
    EXPECT_EQ(delete_all_history(pool()).value(), 0U);
    // Deleting an unknown id is a successful call that answers false, not an error.
    EXPECT_FALSE(delete_history_by_id(pool(), 1).value());
}

TEST_F(HistoryTest, PagesAreClampedAndNewestFirst) {
    // Five more rows than the largest page of 200, so both the cap and a partly filled last page
    // can be seen.
    add_many(205);
    struct Case {
        std::int64_t limit;
        std::int64_t offset;
        std::size_t size;
        std::int64_t first_id;
    };
    // Limits below 1 become 1, limits above 200 become 200, and a negative offset becomes 0. With
    // ids falling from 205, offset 20 starts at 185, and offset 200 leaves only the five rows 5 to
    // 1. An offset past the end gives an empty page.
    const Case cases[] = {
        {0, 0, 1, 205},    {-5, 0, 1, 205}, {1000, 0, 200, 205}, {10, -3, 10, 205},
        {10, 20, 10, 185}, {10, 200, 5, 5}, {10, 1000, 0, 0},
    };
    for (const auto& c : cases) {
        auto page = query_history_page(pool(), c.limit, c.offset);
        ASSERT_TRUE(page) << page.error().message;
        ASSERT_EQ(page->size(), c.size) << c.limit << "/" << c.offset;
        // front() must not be called on an empty page.
        if (c.size > 0) {
            EXPECT_EQ(page->front().id, c.first_id) << c.limit << "/" << c.offset;
        }
        // Each id is one less than the one before, so no row is skipped or repeated within a page.
        for (std::size_t i = 1; i < page->size(); ++i) EXPECT_EQ((*page)[i].id, (*page)[i - 1].id - 1);
    }
}

TEST_F(HistoryTest, OrderUsesTheNormalisedTimeThenTheLargerId) {
    add("a", "1", "2025-01-31 09:05:07");
    add("b", "2", "2025-01-31 09:05:07");  // same second, larger id
    add("c", "3", "2025-01-31T10:00:00");  // ISO form, later
    add("d", "4", "2025-01-30 23:59:59");
    auto page = query_history_page(pool(), 10, 0);
    ASSERT_TRUE(page);
    std::vector<std::string> order;
    for (const auto& entry : *page) order.push_back(entry.source_text + "@" + entry.created_at);
    EXPECT_EQ(order, (std::vector<std::string>{"c@2025-01-31T10:00:00Z", "b@2025-01-31T09:05:07Z",
                                               "a@2025-01-31T09:05:07Z", "d@2025-01-30T23:59:59Z"}));
}

// The page as the plain statement answers it when SQLite may not use any index, so it
// sorts every row itself.
std::vector<std::string> unindexed_page(const db::DatabasePool& pool, std::int64_t limit, std::int64_t offset) {
    // Limit and offset go in unclamped, so this matches the repository only for limits from 1 to
    // 200 and offsets from 0 up.
    return dump(pool,
                "SELECT id || '|' || strftime('%Y-%m-%dT%H:%M:%SZ', created_at) AS c0 FROM translation_history "
                "NOT INDEXED ORDER BY datetime(created_at) DESC, id DESC LIMIT " +
                    std::to_string(limit) + " OFFSET " + std::to_string(offset));
}

// What the planner does with a statement, one line per step.
std::vector<std::string> plan_of(const db::DatabasePool& pool, const std::string& sql) {
    std::vector<std::string> steps;
    auto rows = pool.fetch_all("EXPLAIN QUERY PLAN " + sql);
    // An error becomes a step of its own, so a comparison fails and shows the message.
    if (!rows) return {"ERROR " + rows.error().message};
    for (const auto& row : *rows) steps.push_back(row.text("detail").value_or("?"));
    return steps;
}

std::vector<std::string> lines_of(const std::vector<HistoryEntry>& page) {
    std::vector<std::string> lines;
    // Must build the same "id|time" text as unindexed_page, since the two are compared line by
    // line.
    for (const auto& entry : page) lines.push_back(std::to_string(entry.id) + "|" + entry.created_at);
    return lines;
}

TEST_F(HistoryTest, IndexedPagesAnswerWhatTheSortingStatementAnswers) {
    // Equal times in several spellings, fractions, offsets, a Julian day number, a bare
    // date, rows out of id order.
    for (const char* created_at : {
             "2025-01-31 09:05:07", "2025-01-31T09:05:07", "2025-01-31 09:05:07", "2025-01-31T09:05:07Z",
             "2025-01-31 09:05:07.999", "2025-01-31 11:05:07+02:00", "2025-01-31 09:05", "2025-01-31",
             "2460706.87855", "2025-01-31 09:05:08", "2024-12-31 23:59:59", "2025-01-31 09:05:07",
             "2025-01-31 09:05:06.5", "2026-02-01 00:00:00", "2025-01-31 04:05:07-05:00", "2025-01-31 09:05:07",
         }) {
        // Many of these are the same second once normalised: 11:05:07+02:00 and 04:05:07-05:00 are
        // both 09:05:07 UTC. Among such rows the larger id has to come first, whatever the
        // spelling.
        add("s", "t", created_at);
    }
    // The repository's statement, read in index order without a sort of its own.
    EXPECT_EQ(plan_of(pool(),
                      "SELECT id, source_text, translated_text, source_lang, target_lang, provider, model, "
                      "strftime('%Y-%m-%dT%H:%M:%SZ', created_at) AS created_at FROM translation_history "
                      "ORDER BY datetime(created_at) DESC, id DESC LIMIT 1 OFFSET 0"),
              (std::vector<std::string>{"SCAN translation_history USING INDEX idx_translation_history_page_order"}));
    // There are 16 rows, so offset 16 is the first empty page. The small limits put page borders
    // inside the group of equal times, where an unstable order would show as missing or repeated
    // rows; 50 takes in everything.
    for (std::int64_t limit : {1, 3, 7, 50}) {
        for (std::int64_t offset = 0; offset <= 16; ++offset) {
            auto page = query_history_page(pool(), limit, offset);
            ASSERT_TRUE(page) << page.error().message;
            EXPECT_EQ(lines_of(*page), unindexed_page(pool(), limit, offset)) << limit << "/" << offset;
        }
    }
}

// The statistics as the plain statement answers them from every row of the table.
std::string scanned_stats(const db::DatabasePool& pool) {
    // SUM over no rows is NULL, which COALESCE turns into 0, so an empty table gives "0|0".
    const auto lines = dump(pool,
                            "SELECT COUNT(*) || '|' || COALESCE(SUM(LENGTH(source_text) + LENGTH(translated_text)), "
                            "0) AS c0 FROM translation_history NOT INDEXED");
    return lines.size() == 1 ? lines.front() : "?";
}

std::string stats_line(const db::DatabasePool& pool) {
    auto stats = query_history_stats(pool);
    // The error text can never equal a count, so a failed query shows up as a mismatch with its
    // reason.
    if (!stats) return "ERROR " + stats.error().message;
    return std::to_string(stats->count) + "|" + std::to_string(stats->size);
}

TEST_F(HistoryTest, StatsAnswerWhatTheTableScanAnswersWithAndWithoutIndexes) {
    struct State {
        const char* name;
        std::vector<const char*> dropped;
    };
    // Each state drops what the one before dropped and more, down to a table without any of the
    // three indexes.
    const State states[] = {
        {"start-up indexes", {}},
        {"no size index", {"idx_translation_history_text_size"}},
        {"no index at all",
         {"idx_translation_history_text_size", "idx_translation_history_page_order",
          "idx_translation_history_created_at"}},
    };
    const auto check_every_state = [&](const char* rows) {
        for (const State& state : states) {
            // The repairs come first in every round because they bring back indexes dropped by the
            // previous state. The index on created_at is then created if it is absent, so that
            // every DROP below finds its index.
            db::run_startup_repairs(pool());
            ASSERT_TRUE(pool().execute("CREATE INDEX IF NOT EXISTS idx_translation_history_created_at "
                                       "ON translation_history(created_at DESC)"));
            for (const char* index : state.dropped) ASSERT_TRUE(pool().execute(std::string("DROP INDEX ") + index));
            EXPECT_EQ(stats_line(pool()), scanned_stats(pool())) << rows << ", " << state.name;
        }
    };
    check_every_state("empty table");
    EXPECT_EQ(stats_line(pool()), "0|0");

    // Several languages and providers, equal and oddly written times, empty texts, signs
    // of several code units (an emoji, a combining accent), a text stored as a blob
    // (LENGTH counts its bytes).
    add("你好", "hello", "2025-01-31 09:05:07");
    add("", "é", "2025-01-31 09:05:07");
    add("Grüße aus 東京", "来自东京的问候", "2025-01-31T09:05:07Z", std::nullopt);
    add("こんにちは", "안녕하세요", "2460706.87855", "deepl");
    // A time that cannot be parsed doesn't disturb the statistics, which read only the two texts.
    // Reading this row as a page entry would fail.
    add("😀 e\u0301", "", "not a time", "zhipu");
    add("Привет", "مرحبا", "2025-01-31 11:05:07+02:00", "ollama");
    // Stored as a blob, these six bytes add 6 to the size; the same characters stored as text
    // would add 2.
    ASSERT_TRUE(pool().execute(
        "INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, created_at) "
        "VALUES (x'e4bda0e5a5bd', 'ok', 'zh-CN', 'en', '2025-01-31 09:05:07')"));
    add_many(30);
    check_every_state("filled table");
    // Six calls of add, one blob row and thirty generated rows make 37.
    EXPECT_EQ(stats_line(pool()).substr(0, 3), "37|");

    // With the start-up index the sum walks that index instead of the table's rows.
    db::run_startup_repairs(pool());
    // Explains the repository's own statement, so the check follows any change made to it.
    const auto plan = plan_of(pool(), std::string(history_stats_sql));
    const auto has_step = [&plan](const char* step) { return std::find(plan.begin(), plan.end(), step) != plan.end(); };
    EXPECT_TRUE(has_step("SEARCH translation_history USING INDEX idx_translation_history_text_size (<expr>>?)"))
        << ::testing::PrintToString(plan);
    // The search step alone is not enough: a plan could hold it and still walk the whole table in
    // another step.
    EXPECT_FALSE(has_step("SCAN translation_history")) << ::testing::PrintToString(plan);
}

// Files from before the current schema may hold a table whose texts can be NULL: such
// rows count, and add nothing to the size.
TEST(HistoryStatsTest, RowsWithoutTextsCountButAddNoSize) {
    // Uses its own file and not the fixture, whose database already has a schema; the table with
    // nullable texts must be created by hand first.
    testing::TempDir dir;
    auto pool = db::DatabasePool::connect(dir.path() / "old.db");
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE translation_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "source_text TEXT, translated_text TEXT, source_lang TEXT, target_lang TEXT, "
                              "provider TEXT, model TEXT, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)"));
    // Run while the table is still empty, so the rows below are added with the repaired indexes
    // already in place.
    db::run_startup_repairs(*pool);
    ASSERT_TRUE(pool->execute("INSERT INTO translation_history (source_text, translated_text) VALUES "
                              "(NULL, NULL), ('abc', NULL), ('abc', '你好'), (NULL, 'x')"));
    // A NULL on either side makes the whole sum for that row NULL, so ('abc', NULL) adds nothing,
    // not 3. Only 'abc' with '你好' counts: 3 + 2 = 5.
    EXPECT_EQ(stats_line(*pool), "4|5");
    EXPECT_EQ(stats_line(*pool), scanned_stats(*pool));
    ASSERT_TRUE(pool->execute("DELETE FROM translation_history WHERE source_text IS NOT NULL "
                              "AND translated_text IS NOT NULL"));
    // All remaining rows have a NULL text, so the size must be 0 and not NULL although rows exist.
    EXPECT_EQ(stats_line(*pool), "3|0");
}

TEST_F(HistoryTest, EntryJsonKeepsFieldOrderAndNulls) {
    add("你好", "hello", "2025-01-31 09:05:07", std::nullopt);
    auto page = query_history_page(pool(), 1, 0);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 1U);
    // Compared as text, not as parsed JSON, because the order of the fields is part of what is
    // checked. The missing provider stays in the object as null.
    EXPECT_EQ(to_json(page->front()).dump(),
              R"({"id":1,"source_text":"你好","translated_text":"hello","source_lang":"en","target_lang":"zh-CN",)"
              R"("provider":null,"model":"gpt-4.1-mini","created_at":"2025-01-31T09:05:07Z"})");
}

TEST_F(HistoryTest, StatsCountCharactersNotBytes) {
    add("你好", "hello", "2025-01-31 09:05:07");
    add("", "é", "2025-01-31 09:05:08");
    // 2 + 5 characters in the first row and 0 + 1 in the second make 8. Counted in UTF-8 bytes it
    // would be 6 + 5 + 2 = 13.
    EXPECT_EQ(query_history_stats(pool()).value(), (HistoryStats{2, 8}));
}

TEST_F(HistoryTest, RowThatCannotBeDecodedFailsThePage) {
    add("a", "1", "2025-01-31 09:05:07");
    // SQLite's date functions give NULL for this text, and the entry's created_at doesn't accept
    // NULL. One such row fails the whole page; it is not left out silently.
    add("b", "2", "not a time");
    auto page = query_history_page(pool(), 10, 0);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind, db::DbErrorKind::decode);
}

TEST_F(HistoryTest, DeletingAndClearingNeverReusesIds) {
    add("a", "1", "2025-01-31 09:05:07");
    add("b", "2", "2025-01-31 09:05:08");
    EXPECT_TRUE(delete_history_by_id(pool(), 1).value());
    // The second deletion of the same id finds nothing and answers false.
    EXPECT_FALSE(delete_history_by_id(pool(), 1).value());
    add("c", "3", "2025-01-31 09:05:09");
    EXPECT_EQ(delete_all_history(pool()).value(), 2U);
    add("d", "4", "2025-01-31 09:05:10");
    // The table was empty before this insert, so a plain SQLite rowid would start again at 1.
    // Getting 4 shows that used ids are remembered, so an old id can't come to mean a new entry.
    EXPECT_EQ(query_history_page(pool(), 10, 0).value().front().id, 4);
}

TEST_F(HistoryTest, InsertRunsOnTheCallersTransaction) {
    const NewHistoryEntry entry{"hello", "你好", "en", "zh-CN", "zhipu", "GLM-4-Flash"};
    runtime::CancellationToken token;
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        // The insert itself succeeds, but the transaction is dropped at the end of the scope,
        // which undoes it. insert_history_entry therefore doesn't commit by itself.
        ASSERT_TRUE(insert_history_entry(*tx, entry, token));
    }  // not committed
    EXPECT_EQ(query_history_stats(pool())->count, 0);
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(insert_history_entry(*tx, entry, token));
        ASSERT_TRUE(tx->commit());
    }
    auto page = query_history_page(pool(), 10, 0);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 1U);
    const HistoryEntry& stored = page->front();
    EXPECT_EQ(stored.source_text, "hello");
    EXPECT_EQ(stored.translated_text, "你好");
    EXPECT_EQ(stored.provider, "zhipu");
    EXPECT_EQ(stored.model, "GLM-4-Flash");
    // The form is 2025-01-31T09:05:07Z: ten characters of date, the T, eight of time and the Z.
    // Only the length is checked because the value depends on the clock.
    EXPECT_EQ(stored.created_at.size(), 20U);  // the table's default time, in UTC with Z
}

TEST_F(HistoryTest, CancelledInsertReportsCancelled) {
    const NewHistoryEntry entry{"hello", "你好", "en", "zh-CN", "zhipu", "GLM-4-Flash"};
    runtime::CancellationToken cancelled;
    // Cancelled before the call, so the insert must report it even though nothing would have
    // delayed the row.
    cancelled.cancel();
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        auto result = insert_history_entry(*tx, entry, cancelled);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_cancelled());
    }

    // A slow insert (a trigger counting for a long time) is interrupted by the token.
    ASSERT_TRUE(pool().execute(
        "CREATE TRIGGER slow BEFORE INSERT ON translation_history BEGIN "
        "SELECT COUNT(*) FROM (WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 1000000000) "
        "SELECT i FROM r); END"));
    runtime::CancellationToken token;
    // The thread holds its own copy of the token, and cancelling that copy reaches the one given
    // to the insert. The 50ms give the insert time to get into the trigger first.
    std::thread canceller([token] {
        std::this_thread::sleep_for(50ms);
        token.cancel();
    });
    {
        auto tx = pool().begin();
        ASSERT_TRUE(tx);
        auto result = insert_history_entry(*tx, entry, token);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_cancelled()) << result.error().message;
    }
    canceller.join();
    // The interrupted insert has left no row behind.
    EXPECT_EQ(query_history_stats(pool())->count, 0);
    // The connection works normally afterwards.
    ASSERT_TRUE(pool().execute("DROP TRIGGER slow"));
    auto tx = pool().begin();
    ASSERT_TRUE(tx);
    // A fresh token, since the earlier ones stay cancelled. The insert and the commit must both
    // work after the interruption.
    EXPECT_TRUE(insert_history_entry(*tx, entry, runtime::CancellationToken{}));
    EXPECT_TRUE(tx->commit());
}

}  // namespace
}  // namespace zarvi
