/*
 * Stores, pages, sums up and deletes translation history rows, and turns entries and statistics
 * into JSON. Inserts run inside a transaction the caller owns and can be interrupted through a
 * cancellation token; the other queries take a free connection from the pool. Page rows pass
 * through decode_entry, which checks the type of each column, so callers get complete entries or a
 * database error.
 */
#include "storage/repositories/history.hpp"

#include <algorithm>

#include "base/runtime/race.hpp"
#include "base/util/optional_json.hpp"

namespace zarvi {
namespace {

// id and created_at are not given, so the table itself has to supply them.
constexpr std::string_view insert_sql =
    "INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, provider, model) "
    "VALUES (?, ?, ?, ?, ?, ?)";

// Served in order by the start-up index on datetime(created_at) (ties: the row id, the
// index's last key), so a page reads only its own rows.
constexpr std::string_view page_sql =
    "SELECT id, source_text, translated_text, source_lang, target_lang, provider, model, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', created_at) AS created_at FROM translation_history "
    "ORDER BY datetime(created_at) DESC, id DESC LIMIT ? OFFSET ?";

db::DbError cancelled_error() { return {db::DbErrorKind::cancelled, 0, "cancelled"}; }

// Stops at the first column that is missing or has the wrong type; the half-filled entry is
// dropped.
std::expected<HistoryEntry, db::DbError> decode_entry(const db::Row& row) {
    HistoryEntry entry;
    auto id = row.int64("id");
    if (!id) return std::unexpected(id.error());
    entry.id = *id;
    for (auto [column, field] :
         {std::pair{"source_text", &entry.source_text}, std::pair{"translated_text", &entry.translated_text},
          std::pair{"source_lang", &entry.source_lang}, std::pair{"target_lang", &entry.target_lang},
          std::pair{"created_at", &entry.created_at}}) {
        // These five must be text. strftime returns NULL for a created_at it cannot parse, and
        // that fails here as a mismatch.
        auto value = row.text(column);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    // NULL is allowed for provider and model and becomes an empty optional.
    auto provider = row.optional_text("provider");
    if (!provider) return std::unexpected(provider.error());
    entry.provider = std::move(*provider);
    auto model = row.optional_text("model");
    if (!model) return std::unexpected(model.error());
    entry.model = std::move(*model);
    return entry;
}

}  // namespace

// ordered_json keeps keys in the order they are added, so the order of these lines is the order in
// the output.
nlohmann::ordered_json to_json(const HistoryEntry& entry) {
    nlohmann::ordered_json out;
    out["id"] = entry.id;
    out["source_text"] = entry.source_text;
    out["translated_text"] = entry.translated_text;
    out["source_lang"] = entry.source_lang;
    out["target_lang"] = entry.target_lang;
    out["provider"] = optional_json(entry.provider);
    out["model"] = optional_json(entry.model);
    out["created_at"] = entry.created_at;
    return out;
}

nlohmann::ordered_json to_json(const HistoryStats& stats) {
    nlohmann::ordered_json out;
    out["count"] = stats.count;
    out["size"] = stats.size;
    return out;
}

// The row is final only once the caller commits. After a `cancelled` result the insert may still
// have run inside the transaction, so the caller must let it roll back if the row is to be gone.
std::expected<void, db::DbError> insert_history_entry(db::Transaction& transaction, const NewHistoryEntry& entry,
                                                      const runtime::CancellationToken& token) {
    // The statement cannot be ready before it has run, so a token cancelled already wins.
    if (token.is_cancelled()) return std::unexpected(cancelled_error());
    db::Connection& connection = *transaction;
    std::expected<std::uint64_t, db::DbError> result;
    {
        // Cancelling interrupts the running statement.
        auto interrupt = token.on_cancel([&connection] { connection.interrupt(); });
        // The interrupt is registered just for this block, so a later cancel does not hit the next
        // statement on the same connection.
        result = connection.execute(insert_sql, {entry.source_text, entry.translated_text, entry.source_lang,
                                                 entry.target_lang, entry.provider, entry.model});
    }
    if (token.is_cancelled()) {
        // An interrupted statement did not finish, so there is no tie to settle and cancellation
        // wins outright.
        const bool interrupted = !result && result.error().kind == db::DbErrorKind::interrupted;
        // Otherwise both sides were ready: the race's tie rule decides.
        if (interrupted || runtime::token_wins_tie()) return std::unexpected(cancelled_error());
    }
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

std::expected<std::vector<HistoryEntry>, db::DbError> query_history_page(const db::DatabasePool& pool,
                                                                         std::int64_t limit, std::int64_t offset) {
    // SQLite reads a negative LIMIT as no limit, so the clamp keeps a page bounded: a limit of -1
    // becomes 1, and anything above history_page_max is cut to it.
    limit = std::clamp<std::int64_t>(limit, 1, history_page_max);
    offset = std::max<std::int64_t>(offset, 0);
    auto rows = pool.fetch_all(page_sql, {limit, offset});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<HistoryEntry> entries;
    entries.reserve(rows->size());
    // One row that cannot be decoded fails the whole page; no partial list is returned.
    for (const db::Row& row : *rows) {
        auto entry = decode_entry(row);
        if (!entry) return std::unexpected(std::move(entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::expected<HistoryStats, db::DbError> query_history_stats(const db::DatabasePool& pool) {
    auto row = pool.fetch_one(history_stats_sql);
    if (!row) return std::unexpected(std::move(row.error()));
    auto count = row->int64("count");
    if (!count) return std::unexpected(std::move(count.error()));
    auto size = row->int64("size");
    if (!size) return std::unexpected(std::move(size.error()));
    return HistoryStats{*count, *size};
}

std::expected<bool, db::DbError> delete_history_by_id(const db::DatabasePool& pool, std::int64_t id) {
    auto deleted = pool.execute("DELETE FROM translation_history WHERE id = ?", {id});
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    // False means that no row had this id, which is not an error.
    return *deleted != 0;
}

std::expected<std::uint64_t, db::DbError> delete_all_history(const db::DatabasePool& pool) {
    return pool.execute("DELETE FROM translation_history");
}

}  // namespace zarvi
