/*
 * Shares a bounded set of SQLite connections between threads and builds transactions and
 * one-statement calls on top of them. A DatabasePool call takes a connection through
 * PoolCore::acquire, and the PooledConnection destructor hands it back through give_back, which
 * wakes waiting callers. A background thread closes idle connections that have gone stale. One
 * mutex guards the idle set, the open count and the ticket queue, while opening, checking and
 * rolling back a connection happen outside it so that slow database work does not block other
 * callers.
 */
#include "storage/database/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/runtime/race.hpp"

namespace zarvi::db {

using Clock = std::chrono::steady_clock;

namespace detail {

class PoolCore : public std::enable_shared_from_this<PoolCore> {
public:
    // The reaper thread gets a bare `this`, not a shared pointer, so it does not keep the pool
    // alive; the destructor has to stop and join it.
    PoolCore(ConnectionSettings settings, PoolOptions options)
        : settings_(std::move(settings)), options_(options), reaper_([this] { reap(); }) {}

    ~PoolCore() {
        {
            // Set under the lock, so the reaper cannot test the flag, miss the change and then
            // sleep through the notification.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        reaper_cv_.notify_all();
        reaper_.join();
    }

    PoolCore(const PoolCore&) = delete;
    PoolCore& operator=(const PoolCore&) = delete;

    std::expected<PooledConnection, DbError> acquire(const runtime::CancellationToken* token);
    void give_back(std::unique_ptr<Connection> connection);

    PoolStatus status() {
        std::lock_guard lock(mutex_);
        return {open_, idle_.size(), queue_.size()};
    }

private:
    struct Idle {
        std::unique_ptr<Connection> connection;
        Clock::time_point since;
    };

    // The `>=` matches the deadline reap() sleeps until: woken at exactly that instant, the
    // connection already counts as expired and the reaper does not spin.
    [[nodiscard]] bool expired(const Idle& idle, Clock::time_point now) const {
        return now - idle.since >= options_.idle_timeout ||
               now - idle.connection->created_at() >= options_.max_lifetime;
    }

    // Takes every idle connection that may not be handed out any more (timed out,
    // too old, or left inside a transaction) out of the idle set. Caller holds the lock.
    void collect_stale(std::vector<std::unique_ptr<Connection>>& out) {
        const auto now = Clock::now();
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (expired(*it, now) || !it->connection->is_autocommit()) {
                out.push_back(std::move(it->connection));
                it = idle_.erase(it);
                --open_;
            } else {
                ++it;
            }
        }
    }

    void reap();

    // The check before an idle connection is handed out: it is outside a transaction and
    // can still read the database file (the header's schema cookie, from the page cache
    // when the file has not changed).
    static bool passes_check(Connection& connection) {
        return connection.is_autocommit() && connection.fetch_one("PRAGMA schema_version").has_value();
    }

    const ConnectionSettings settings_;
    const PoolOptions options_;

    std::mutex mutex_;
    std::condition_variable waiters_cv_;
    std::condition_variable reaper_cv_;
    std::deque<Idle> idle_;  // most recently returned at the back
    std::size_t open_ = 0;
    std::deque<std::uint64_t> queue_;  // waiting callers, in arrival order
    std::uint64_t next_ticket_ = 0;
    bool stopping_ = false;
    // Declared last: the thread starts in the constructor and uses the members above at once, so
    // they must already be built.
    std::thread reaper_;
};

std::expected<PooledConnection, DbError> PoolCore::acquire(const runtime::CancellationToken* token) {
    const auto deadline = Clock::now() + options_.acquire_timeout;
    runtime::CancelRegistration wake;
    if (token != nullptr) {
        // The callback takes the mutex so that its notification cannot fall between a waiter's
        // check of the token and its sleep. `wake` is declared before the lock and so is dropped
        // after the lock is released, as a callback still running would need that mutex.
        wake = token->on_cancel([this] {
            std::lock_guard lock(mutex_);
            waiters_cv_.notify_all();
        });
    }

    // Closed only after the lock is released (declared before it).
    std::vector<std::unique_ptr<Connection>> stale;
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    const auto leave_queue = [&] {
        std::erase(queue_, ticket);
        waiters_cv_.notify_all();
    };

    for (;;) {
        const bool my_turn = queue_.front() == ticket;
        if (my_turn) collect_stale(stale);
        const bool ready = my_turn && (!idle_.empty() || open_ < options_.max_connections);
        const bool cancelled = token != nullptr && token->is_cancelled();
        if (cancelled && (!ready || runtime::token_wins_tie())) {
            leave_queue();
            return std::unexpected(DbError{DbErrorKind::cancelled, 0, "cancelled while waiting for a connection"});
        }
        if (ready) {
            // Leaving the queue makes the next ticket the front, and its owner must be woken now:
            // if two connections are idle, it can take the second without waiting for a return.
            queue_.pop_front();
            waiters_cv_.notify_all();
            if (!idle_.empty()) {
                // Newest first, so under light load the ones at the front stay unused and reach
                // idle_timeout.
                auto connection = std::move(idle_.back().connection);
                idle_.pop_back();
                lock.unlock();
                // A failed check leaves open_ alone, because the replacement opened below takes
                // over the same slot.
                if (passes_check(*connection)) return PooledConnection(shared_from_this(), std::move(connection));
                // A connection that fails the check is closed; a new one takes its place.
                connection.reset();
            } else {
                // Reserved before unlocking: with a limit of 5 and open_ at 4, this caller makes
                // it 5 and the next one waits, even though the new connection is not open yet.
                ++open_;
                lock.unlock();
            }
            auto opened = Connection::open(settings_);
            if (!opened) {
                lock.lock();
                // Gives the slot back; otherwise each failed open would shrink the pool by one for
                // good.
                --open_;
                waiters_cv_.notify_all();
                return std::unexpected(std::move(opened.error()));
            }
            return PooledConnection(shared_from_this(), std::move(*opened));
        }
        // Tested after readiness, so a connection that is free when the deadline has passed is
        // still handed out.
        if (Clock::now() >= deadline) {
            leave_queue();
            return std::unexpected(DbError{DbErrorKind::pool_timed_out, 0, pool_timed_out_text});
        }
        waiters_cv_.wait_until(lock, deadline);
    }
}

void PoolCore::give_back(std::unique_ptr<Connection> connection) {
    // The result is ignored because is_autocommit() is asked again below: a connection still
    // inside a transaction is closed rather than reused.
    if (!connection->is_autocommit()) (void)connection->execute("ROLLBACK");
    const auto now = Clock::now();
    const bool reusable = connection->is_autocommit() && now - connection->created_at() < options_.max_lifetime;
    std::unique_ptr<Connection> closing;
    {
        std::lock_guard lock(mutex_);
        if (reusable && !stopping_) {
            idle_.push_back({std::move(connection), now});
        } else {
            closing = std::move(connection);
            --open_;
        }
    }
    // Wakes every waiter, since only the front ticket may proceed and notify_one could pick
    // another. Both branches above give that caller something: an idle connection or a free slot.
    waiters_cv_.notify_all();
    reaper_cv_.notify_all();
}

void PoolCore::reap() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<std::unique_ptr<Connection>> stale;
        collect_stale(stale);
        if (!stale.empty()) {
            lock.unlock();
            stale.clear();
            lock.lock();
            waiters_cv_.notify_all();
            continue;
        }
        if (idle_.empty()) {
            reaper_cv_.wait(lock);
            continue;
        }
        // Finds the earliest expiry. With the default limits, a connection returned just now but
        // created 1700 s ago is due in 100 s by its lifetime, well before its 600 s of idling.
        auto next = Clock::time_point::max();
        for (const auto& idle : idle_) {
            next = std::min(
                {next, idle.since + options_.idle_timeout, idle.connection->created_at() + options_.max_lifetime});
        }
        reaper_cv_.wait_until(lock, next);
    }
    idle_.clear();
}

}  // namespace detail

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolCore> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
    }
    return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() {
    // A moved-from object has both pointers null and returns nothing. pool_ is dropped last
    // because it may be the final reference that keeps the core alive.
    if (pool_ && connection_) pool_->give_back(std::move(connection_));
    connection_.reset();
    pool_.reset();
}

std::expected<Transaction, DbError> Transaction::begin(PooledConnection connection) {
    if (auto started = connection->execute("BEGIN"); !started) return std::unexpected(std::move(started.error()));
    return Transaction(std::move(connection));
}

// Clearing the source's flag keeps its destructor from rolling back through a connection it no
// longer holds.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::move(other.connection_)), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
    if (open_) (void)rollback();
}

std::expected<void, DbError> Transaction::commit() {
    if (!open_) return {};
    auto done = connection_->execute("COMMIT");
    // A failed COMMIT leaves open_ set, so the caller can try again and the destructor still rolls
    // back.
    if (!done) return std::unexpected(std::move(done.error()));
    open_ = false;
    return {};
}

std::expected<void, DbError> Transaction::rollback() {
    if (!open_) return {};
    // Cleared first, so the destructor does not repeat a failed rollback; if the connection is
    // still inside the transaction, give_back makes another attempt.
    open_ = false;
    auto done = connection_->execute("ROLLBACK");
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

std::expected<DatabasePool, DbError> DatabasePool::connect(const std::filesystem::path& file,
                                                           const PoolOptions& options) {
    ConnectionSettings settings{file, options.busy_timeout, options.statement_cache_capacity};
    DatabasePool pool(std::make_shared<detail::PoolCore>(std::move(settings), options));
    auto first = pool.acquire();
    if (!first) return std::unexpected(std::move(first.error()));
    return pool;
}

std::expected<PooledConnection, DbError> DatabasePool::acquire() const { return core_->acquire(nullptr); }

std::expected<PooledConnection, DbError> DatabasePool::acquire(const runtime::CancellationToken& token) const {
    return core_->acquire(&token);
}

std::expected<Transaction, DbError> DatabasePool::begin() const {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return Transaction::begin(std::move(*connection));
}

std::expected<Transaction, DbError> DatabasePool::begin(const runtime::CancellationToken& token) const {
    auto connection = acquire(token);
    if (!connection) return std::unexpected(std::move(connection.error()));
    return Transaction::begin(std::move(*connection));
}

// The result is built before the connection goes back. Consecutive calls may run on different
// connections, so statements that belong together need begin().
std::expected<std::uint64_t, DbError> DatabasePool::execute(std::string_view sql, const Params& params) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->execute(sql, params);
}

std::expected<std::vector<Row>, DbError> DatabasePool::fetch_all(std::string_view sql, const Params& params) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->fetch_all(sql, params);
}

std::expected<std::optional<Row>, DbError> DatabasePool::fetch_optional(std::string_view sql,
                                                                        const Params& params) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->fetch_optional(sql, params);
}

std::expected<Row, DbError> DatabasePool::fetch_one(std::string_view sql, const Params& params) const {
    auto connection = acquire();
    if (!connection) return std::unexpected(std::move(connection.error()));
    return (*connection)->fetch_one(sql, params);
}

PoolStatus DatabasePool::status() const { return core_->status(); }

}  // namespace zarvi::db
