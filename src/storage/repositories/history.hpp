#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime/cancellation.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// One stored translation as the front end sees it.
struct HistoryEntry {
    std::int64_t id = 0;
    std::string source_text;
    std::string translated_text;
    std::string source_lang;
    std::string target_lang;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::string created_at;  // UTC, "2025-01-31T09:05:07Z"

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The values of one insert; id and creation time come from the table.
struct NewHistoryEntry {
    std::string source_text;
    std::string translated_text;
    std::string source_lang;
    std::string target_lang;
    std::string provider;
    std::string model;
};

struct HistoryStats {
    std::int64_t count = 0;
    std::int64_t size = 0;  // characters of source and translated texts over all rows

    friend bool operator==(const HistoryStats&, const HistoryStats&) = default;
};

nlohmann::ordered_json to_json(const HistoryEntry& entry);
nlohmann::ordered_json to_json(const HistoryStats& stats);

inline constexpr std::int64_t history_page_max = 200;

// The statistics' statement: the same count and sum as over the table itself, read from
// the start-up index on the text size instead of from every row's texts. COUNT(*) alone
// counts the cells of the smallest index's pages without decoding them. The range on the
// indexed expression lets the planner walk that index for the sum; it leaves out only
// rows whose size is NULL, which SUM skips anyway, since LENGTH is never negative. (A
// range, not an ORDER BY in a subquery: the planner may drop such an ORDER BY, and the
// walk of the index with it.) Without the index both parts still answer the same, from
// the table.
inline constexpr std::string_view history_stats_sql =
    "SELECT (SELECT COUNT(*) FROM translation_history) AS count, "
    "COALESCE((SELECT SUM(LENGTH(source_text) + LENGTH(translated_text)) FROM translation_history "
    "WHERE LENGTH(source_text) + LENGTH(translated_text) >= 0), 0) AS size";

// On the caller's transaction, raced against the token: a cancelled token wins with a
// `cancelled` error (the caller then rolls back).
std::expected<void, db::DbError> insert_history_entry(db::Transaction& transaction, const NewHistoryEntry& entry,
                                                      const runtime::CancellationToken& token);

// Newest first; limit clamped to 1..200, a negative offset counts as 0.
std::expected<std::vector<HistoryEntry>, db::DbError> query_history_page(const db::DatabasePool& pool,
                                                                         std::int64_t limit, std::int64_t offset);
std::expected<HistoryStats, db::DbError> query_history_stats(const db::DatabasePool& pool);
// True when a row was deleted.
std::expected<bool, db::DbError> delete_history_by_id(const db::DatabasePool& pool, std::int64_t id);
// The number of rows deleted.
std::expected<std::uint64_t, db::DbError> delete_all_history(const db::DatabasePool& pool);

}  // namespace zarvi
