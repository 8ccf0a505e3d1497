#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/runtime/cancellation.hpp"
#include "storage/database/connection.hpp"
#include "storage/database/db_error.hpp"
#include "storage/database/sql_value.hpp"

namespace zarvi::db {

struct PoolOptions {
    std::size_t max_connections = 5;
    // How long a caller waits for a free connection; also bounds the first connect.
    std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
    // How long a statement retries against another connection's lock.
    std::chrono::milliseconds busy_timeout{std::chrono::seconds(5)};
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
    std::chrono::milliseconds max_lifetime{std::chrono::seconds(1800)};
    std::size_t statement_cache_capacity = 100;
};

namespace detail {
class PoolCore;
}

// A connection borrowed from the pool; going out of scope gives it back (rolling back
// whatever transaction it still has open).
class PooledConnection {
public:
    PooledConnection(PooledConnection&& other) noexcept = default;
    PooledConnection& operator=(PooledConnection&& other) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

private:
    friend class detail::PoolCore;
    PooledConnection(std::shared_ptr<detail::PoolCore> pool, std::unique_ptr<Connection> connection);
    void release();

    std::shared_ptr<detail::PoolCore> pool_;
    std::unique_ptr<Connection> connection_;
};

// An open transaction holding one connection until it ends. It is committed only by
// `commit`; one that ends any other way is rolled back.
class Transaction {
public:
    // BEGIN on the connection, which the transaction then holds.
    static std::expected<Transaction, DbError> begin(PooledConnection connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    std::expected<void, DbError> commit();
    std::expected<void, DbError> rollback();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.operator->(); }

private:
    explicit Transaction(PooledConnection connection) : connection_(std::move(connection)) {}
    PooledConnection connection_;
    bool open_ = true;
};

struct PoolStatus {
    std::size_t open = 0;  // connections in use, idle or being opened
    std::size_t idle = 0;
    std::size_t waiting = 0;  // callers queued for a connection
};

// The shared handle on one connection pool. Copies refer to the same pool, which lives
// (with its connections) until the last handle and the last borrowed connection are gone.
// Safe to use from many threads at once; callers that find every connection busy wait
// in the order they came. An idle connection is checked before it is handed out again,
// and replaced by a new one when the check fails.
class DatabasePool {
public:
    // Creates the pool and opens one connection (creating the file when missing),
    // which then waits in the idle set.
    static std::expected<DatabasePool, DbError> connect(const std::filesystem::path& file,
                                                        const PoolOptions& options = {});

    [[nodiscard]] std::expected<PooledConnection, DbError> acquire() const;
    // As above; a cancelled token ends the wait with a `cancelled` error.
    [[nodiscard]] std::expected<PooledConnection, DbError> acquire(const runtime::CancellationToken& token) const;

    [[nodiscard]] std::expected<Transaction, DbError> begin() const;
    [[nodiscard]] std::expected<Transaction, DbError> begin(const runtime::CancellationToken& token) const;

    // One statement on any free connection.
    std::expected<std::uint64_t, DbError> execute(std::string_view sql, const Params& params = {}) const;
    std::expected<std::vector<Row>, DbError> fetch_all(std::string_view sql, const Params& params = {}) const;
    std::expected<std::optional<Row>, DbError> fetch_optional(std::string_view sql, const Params& params = {}) const;
    std::expected<Row, DbError> fetch_one(std::string_view sql, const Params& params = {}) const;

    [[nodiscard]] PoolStatus status() const;

private:
    explicit DatabasePool(std::shared_ptr<detail::PoolCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::PoolCore> core_;
};

}  // namespace zarvi::db
