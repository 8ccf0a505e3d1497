#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/database/db_error.hpp"
#include "storage/database/sql_value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zarvi::db {

struct ConnectionSettings {
    std::filesystem::path file;
    std::chrono::milliseconds busy_timeout{5000};
    std::size_t statement_cache_capacity = 100;
};

// One open SQLite connection. Used by one holder at a time (the pool hands it out);
// only `interrupt` may be called from another thread.
class Connection {
public:
    // Opens (creating the file when missing) read-write and turns foreign keys on.
    static std::expected<std::unique_ptr<Connection>, DbError> open(const ConnectionSettings& settings);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement to its end; the number of rows it changed.
    std::expected<std::uint64_t, DbError> execute(std::string_view sql, const Params& params = {});
    std::expected<std::vector<Row>, DbError> fetch_all(std::string_view sql, const Params& params = {});
    std::expected<std::optional<Row>, DbError> fetch_optional(std::string_view sql, const Params& params = {});
    // A query that returns no row fails with `row_not_found`.
    std::expected<Row, DbError> fetch_one(std::string_view sql, const Params& params = {});
    // Every statement of the text in order, without parameters and without caching.
    std::expected<void, DbError> execute_script(std::string_view sql);

    // Makes the running statement fail with SQLITE_INTERRUPT. Safe from any thread.
    void interrupt();
    // False while a transaction is open.
    [[nodiscard]] bool is_autocommit() const;

    [[nodiscard]] std::chrono::steady_clock::time_point created_at() const { return created_at_; }

private:
    class StatementLease;
    Connection(sqlite3* handle, ConnectionSettings settings);

    std::expected<StatementLease, DbError> prepare(std::string_view sql, const Params& params);
    DbError last_error(int rc) const;
    std::string mask(std::string message) const;
    // Steps a prepared statement; each row goes to `on_row` (which may stop the loop).
    template <class OnRow>
    std::expected<void, DbError> run(std::string_view sql, const Params& params, OnRow&& on_row,
                                     bool* changes_rows = nullptr);

    sqlite3* handle_;
    ConnectionSettings settings_;
    std::chrono::steady_clock::time_point created_at_;
    // Least recently used at the back.
    std::list<std::pair<std::string, sqlite3_stmt*>> cache_;
    std::unordered_map<std::string_view, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> cache_index_;
};

}  // namespace zarvi::db
