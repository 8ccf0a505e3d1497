/*
 * Runs SQL text on a single SQLite handle and hands back copied rows or a DbError. The query
 * methods go through run, which asks prepare for a bound statement, steps it, and passes each row
 * to a callback that decides whether to go on. Prepared statements stay in a
 * most-recently-used-first list, with a hash index over the same text, and a lease gives them back
 * when a call ends. Scripts take a separate path that compiles statement by statement and leaves
 * the cache alone. SQLite's error text is read while the failing statement is still leased, then
 * stripped of file paths.
 */
#include "storage/database/connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "storage/database/mask_path.hpp"

namespace zarvi::db {

// A prepared statement borrowed from the cache (or owned when the cache is off);
// reset and unbound when the lease ends, so the statement never stays active.
class Connection::StatementLease {
public:
    StatementLease(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
    // Nulling the source makes its destructor do nothing, so the statement is released once, by
    // the last holder.
    StatementLease(StatementLease&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_) {}
    StatementLease& operator=(StatementLease&&) = delete;
    ~StatementLease() {
        if (stmt_ == nullptr) return;
        if (owned_) {
            sqlite3_finalize(stmt_);
        } else {
            // An early stop, as in fetch_optional, leaves a SELECT half-way; without the reset it
            // would keep its read transaction open. Clearing the bindings also frees the copied
            // parameter values while the statement waits in the cache.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
    bool owned_;
};

namespace {

SqlValue column_value(sqlite3_stmt* stmt, int i) {
    // SQLite types belong to the stored value, not to the column, so the same column may take
    // different branches from row to row.
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return SqlValue(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            // The text is fetched before its size because sqlite3_column_text may convert the
            // value, and sqlite3_column_bytes then counts the UTF-8 bytes. Using that size keeps
            // embedded NUL characters.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int size = sqlite3_column_bytes(stmt, i);
            return SqlValue(std::string(text == nullptr ? "" : text, static_cast<std::size_t>(size)));
        }
        case SQLITE_BLOB: {
            // SQLite returns a null pointer for a zero-length blob; it becomes an empty Blob,
            // which stays distinct from SQL NULL.
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            const int size = sqlite3_column_bytes(stmt, i);
            return SqlValue(data == nullptr ? Blob{} : Blob(data, data + size));
        }
        default:
            return SqlValue();
    }
}

}  // namespace

std::expected<std::unique_ptr<Connection>, DbError> Connection::open(const ConnectionSettings& settings) {
    sqlite3* handle = nullptr;
    // NOMUTEX drops SQLite's own lock on the connection, which is why one holder at a time is a
    // precondition. EXRESCODE makes calls return extended codes, so rc already carries the detail.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE |
                      SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(settings.file.c_str(), &handle, flags, nullptr);
    // The handle exists even when opening failed (unless memory ran out); the
    // Connection owns it from here on and closes it in every case.
    std::unique_ptr<Connection> connection(new Connection(handle, settings));
    if (rc != SQLITE_OK) return std::unexpected(connection->last_error(rc));
    sqlite3_busy_timeout(handle, static_cast<int>(settings.busy_timeout.count()));
    // Foreign key enforcement is a per-connection setting that the file does not store, so each
    // new connection has to turn it on.
    if (auto on = connection->execute("PRAGMA foreign_keys = ON"); !on) return std::unexpected(std::move(on.error()));
    return connection;
}

Connection::Connection(sqlite3* handle, ConnectionSettings settings)
    : handle_(handle), settings_(std::move(settings)), created_at_(std::chrono::steady_clock::now()) {}

Connection::~Connection() {
    // The index keys are views into the strings held by the list, so the index goes first.
    // Statements are finalized before the close, since sqlite3_close_v2 would otherwise keep the
    // handle alive until the last one is gone.
    cache_index_.clear();
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    sqlite3_close_v2(handle_);
}

std::string Connection::mask(std::string message) const {
    // The file path goes before its directory because it contains it. For /d/x.db the reverse
    // order would replace /d first, and the full path would no longer match.
    message = mask_path(message, settings_.file, app_database_placeholder);
    if (const auto dir = settings_.file.parent_path(); !dir.empty()) {
        message = mask_path(message, dir, app_data_dir_placeholder);
    }
    return message;
}

DbError Connection::last_error(int rc) const {
    // A null handle means opening ran out of memory; the text then comes from the code alone.
    std::string text = handle_ != nullptr ? sqlite3_errmsg(handle_) : sqlite3_errstr(rc);
    const int code = handle_ != nullptr ? sqlite3_extended_errcode(handle_) : rc;
    // The low byte of an extended code is the primary one: 2067 (a unique constraint) & 0xFF gives
    // 19, SQLITE_CONSTRAINT. Comparing the low byte therefore also catches extended forms of an
    // interrupt.
    const auto kind = (code & 0xFF) == SQLITE_INTERRUPT ? DbErrorKind::interrupted : DbErrorKind::sqlite;
    return DbError{kind, code, mask(std::move(text))};
}

// Finds or compiles the statement, then binds the parameters. The lookup is by exact text, so a
// different space or letter case makes a separate entry.
std::expected<Connection::StatementLease, DbError> Connection::prepare(std::string_view sql, const Params& params) {
    sqlite3_stmt* stmt = nullptr;
    bool owned = true;
    if (auto it = cache_index_.find(sql); it != cache_index_.end()) {
        // Splicing moves the node to the front without copying it, so the iterator and the string
        // view in the index stay valid.
        cache_.splice(cache_.begin(), cache_, it->second);
        stmt = it->second->second;
        owned = false;
    } else {
        const int flags = settings_.statement_cache_capacity > 0 ? SQLITE_PREPARE_PERSISTENT : 0;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::unexpected(last_error(rc));
        }
        // One statement per call: whatever follows the first would silently not run.
        const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
        // "SELECT 1; " leaves only a space and passes, while "SELECT 1; SELECT 2" is refused. A
        // comment after the semicolon is refused too, because only white space and semicolons may
        // remain.
        if (stmt == nullptr || rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
            sqlite3_finalize(stmt);
            return std::unexpected(DbError{DbErrorKind::sqlite, SQLITE_MISUSE,
                                           stmt == nullptr ? "empty statement" : "more than one statement given"});
        }
        if (settings_.statement_cache_capacity > 0) {
            if (cache_.size() >= settings_.statement_cache_capacity) {
                // The index entry is erased before the node, whose string its key points into. At
                // capacity 100, a full cache drops to 99 here and returns to 100 below.
                cache_index_.erase(cache_.back().first);
                sqlite3_finalize(cache_.back().second);
                cache_.pop_back();
            }
            cache_.emplace_front(std::string(sql), stmt);
            // The key must view the string stored in the node, as the caller's text may be gone
            // after this call.
            cache_index_.emplace(cache_.front().first, cache_.begin());
            owned = false;
        }
    }
    // From here each early return releases the statement through the lease, whether it is cached
    // or owned.
    StatementLease lease(stmt, owned);

    const int expected_params = sqlite3_bind_parameter_count(stmt);
    // SQLite would treat an unbound parameter as NULL, so a wrong count is refused instead of
    // running with missing values. The count is the highest parameter index: a statement using ?1
    // twice expects one value.
    if (static_cast<std::size_t>(expected_params) != params.size()) {
        return std::unexpected(DbError{DbErrorKind::sqlite, SQLITE_RANGE,
                                       "statement expects " + std::to_string(expected_params) + " parameters, " +
                                           std::to_string(params.size()) + " given"});
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, the vector from 0.
        const int index = static_cast<int>(i) + 1;
        const auto& value = params[i].storage();
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(stmt, index, *n);
        } else if (const auto* d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the statement does
            // not depend on the lifetime of params.
            rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* b = std::get_if<Blob>(&value)) {
            rc = sqlite3_bind_blob64(stmt, index, b->data(), b->size(), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    }
    return lease;
}

// Steps until the statement is done, fails, or on_row returns false; stopping early counts as
// success. The lease lives for the whole loop and is released on every way out.
template <class OnRow>
std::expected<void, DbError> Connection::run(std::string_view sql, const Params& params, OnRow&& on_row,
                                             bool* changes_rows) {
    auto lease = prepare(sql, params);
    if (!lease) return std::unexpected(std::move(lease.error()));
    sqlite3_stmt* stmt = lease->get();
    if (changes_rows != nullptr) *changes_rows = sqlite3_stmt_readonly(stmt) == 0;
    std::shared_ptr<const std::vector<std::string>> columns;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return std::unexpected(last_error(rc));
        // Columns are read only after the first step, because SQLite may recompile a cached
        // statement there when the schema has changed.
        const int count = sqlite3_column_count(stmt);
        if (!columns) {
            // The names are copied once and shared by the rows of this result, so a Row can
            // outlive the statement.
            auto names = std::make_shared<std::vector<std::string>>();
            for (int i = 0; i < count; ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                names->emplace_back(name == nullptr ? "" : name);
            }
            columns = std::move(names);
        }
        std::vector<SqlValue> values;
        values.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) values.push_back(column_value(stmt, i));
        if (!on_row(Row(columns, std::move(values)))) return {};
    }
}

std::expected<std::uint64_t, DbError> Connection::execute(std::string_view sql, const Params& params) {
    bool changes_rows = false;
    auto done = run(
        sql, params, [](Row&&) { return true; }, &changes_rows);
    if (!done) return std::unexpected(std::move(done.error()));
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE.
    return changes_rows ? static_cast<std::uint64_t>(sqlite3_changes64(handle_)) : 0;
}

std::expected<std::vector<Row>, DbError> Connection::fetch_all(std::string_view sql, const Params& params) {
    std::vector<Row> rows;
    auto done = run(sql, params, [&rows](Row&& row) {
        rows.push_back(std::move(row));
        return true;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return rows;
}

// Stops after the first row, so further matches are neither read nor reported as an error.
std::expected<std::optional<Row>, DbError> Connection::fetch_optional(std::string_view sql, const Params& params) {
    std::optional<Row> first;
    auto done = run(sql, params, [&first](Row&& row) {
        first.emplace(std::move(row));
        return false;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return first;
}

std::expected<Row, DbError> Connection::fetch_one(std::string_view sql, const Params& params) {
    auto row = fetch_optional(sql, params);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) {
        return std::unexpected(DbError{DbErrorKind::row_not_found, 0,
                                       "no rows returned by a query that expected to return at least one row"});
    }
    return std::move(**row);
}

// Each statement is compiled only after the one before it has run, so it can use a table just
// created. A failure stops the script but does not undo earlier statements; a caller that needs
// all or nothing must open a transaction first.
std::expected<void, DbError> Connection::execute_script(std::string_view sql) {
    const char* cursor = sql.data();
    const char* const end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(handle_, cursor, static_cast<int>(end - cursor), &stmt, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::unexpected(last_error(rc));
        }
        cursor = tail;
        if (stmt == nullptr) continue;  // white space or a comment
        // An owned lease finalizes the statement at the end of each turn, including the failing
        // one.
        StatementLease lease(stmt, true);
        int step = SQLITE_ROW;
        while (step == SQLITE_ROW) step = sqlite3_step(stmt);
        if (step != SQLITE_DONE) return std::unexpected(last_error(step));
    }
    return {};
}

void Connection::interrupt() { sqlite3_interrupt(handle_); }

bool Connection::is_autocommit() const { return sqlite3_get_autocommit(handle_) != 0; }

}  // namespace zarvi::db
