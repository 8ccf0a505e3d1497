/*
 * Runs DatabasePool against a real SQLite file in a temporary directory, covering opening,
 * statements, decoding, transactions, waiting, timeouts and connection replacement. Tests open a
 * pool through the fixture, then check results, error kinds and the counters of status(). The
 * counters also serve as synchronisation: tests with blocked callers poll them until a caller is
 * queued before they release or cancel anything. Many tests set max_connections to 1, so that a
 * second acquire must either wait or get the very same connection back.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/race.hpp"
#include "storage/database/pool.hpp"
#include "support/temp_dir.hpp"

namespace zarvi::db {
namespace {

using namespace std::chrono_literals;

// Polls until at least `count` callers are queued, so a test releases or cancels only once the
// other thread is really blocked. The loop has no deadline of its own, so the callers' acquire
// timeout must be long enough for them to be seen waiting.
void wait_for_waiters(const DatabasePool& pool, std::size_t count) {
    while (pool.status().waiting < count) std::this_thread::sleep_for(1ms);
}

class PoolTest : public ::testing::Test {
protected:
    // The chooser is set through a free function and is not part of a pool, so it would stay in
    // force for later tests unless it is cleared here.
    void TearDown() override { runtime::set_race_chooser(nullptr); }

    // Uses EXPECT and not ASSERT because gtest's fatal assertions return without a value, which a
    // function returning a pool can't do. The message is read only when the expectation fails.
    DatabasePool open(PoolOptions options = {}) {
        auto pool = DatabasePool::connect(file(), options);
        EXPECT_TRUE(pool.has_value()) << pool.error().message;
        return std::move(*pool);
    }
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "test.db"; }

    // Lives in the fixture, so it outlasts the pools, which are locals of the test bodies.
    zarvi::testing::TempDir dir;
};

TEST_F(PoolTest, ConnectCreatesTheFileAndKeepsOneIdleConnection) {
    // Without this precondition the later check could pass on a file that was there before
    // connect.
    ASSERT_FALSE(std::filesystem::exists(file()));
    auto pool = open();
    EXPECT_TRUE(std::filesystem::exists(file()));
    // Connect opens one connection at once and parks it as idle, before any statement asks for
    // one.
    EXPECT_EQ(pool.status().open, 1U);
    EXPECT_EQ(pool.status().idle, 1U);
}

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeys) {
    auto pool = open();
    ASSERT_TRUE(pool.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(pool.execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id))"));
    // Two connections at once: the second one is freshly opened.
    auto first = pool.acquire();
    auto second = pool.acquire();
    ASSERT_TRUE(first && second);
    // Pointers let the loop visit both handles without copying them.
    for (auto* connection : {&*first, &*second}) {
        auto on = (*connection)->fetch_one("PRAGMA foreign_keys");
        ASSERT_TRUE(on);
        EXPECT_EQ(on->int64("foreign_keys").value(), 1);
        // The parent table is empty, so 42 refers to nothing. The refusal shows that the setting
        // takes effect on this connection and is not merely reported as on.
        auto refused = (*connection)->execute("INSERT INTO child (parent_id) VALUES (?)", {std::int64_t{42}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "FOREIGN KEY constraint failed");
    }
}

TEST_F(PoolTest, BoundTextsStayValuesNeverSql) {
    auto pool = open();
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v TEXT)"));
    // Spliced into the statement, this text would close the literal and drop the table. The later
    // fetch succeeds only if the table is still there and the text came through whole.
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(pool.execute("INSERT INTO t (v) VALUES (?)", {hostile}));
    auto row = pool.fetch_one("SELECT v, typeof(v) AS kind FROM t");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("v").value(), hostile);
    EXPECT_EQ(row->text("kind").value(), "text");
}

TEST_F(PoolTest, ValuesRoundTripWithTheirTypes) {
    auto pool = open();
    ASSERT_TRUE(pool.execute("CREATE TABLE t (i INTEGER, s TEXT, b BLOB, n TEXT)"));
    const Blob blob{0x00, 0xFF, 0x10};
    // Each value sits at an edge: 1 << 40 doesn't fit in 32 bits, the text has a zero byte in the
    // middle and would shrink from 3 characters to 1 if handled as a C string, the blob starts
    // with a zero byte, and the empty optional is stored as NULL.
    ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (?, ?, ?, ?)",
                             {std::int64_t{1} << 40, std::string("a\0b", 3), blob, std::optional<std::string>{}}));
    auto row = pool.fetch_one("SELECT i, s, b, n FROM t");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->int64("i").value(), std::int64_t{1} << 40);
    EXPECT_EQ(row->text("s").value(), std::string("a\0b", 3));
    EXPECT_EQ(row->blob("b").value(), blob);
    EXPECT_EQ(row->optional_text("n").value(), std::nullopt);
}

TEST_F(PoolTest, DecodingRefusesMissingColumnsAndOtherTypes) {
    auto pool = open();
    // 4294967296 is 2^32: valid as int64, but cut down to 32 bits it would turn into 0. The int32
    // getter has to refuse it instead.
    auto row = pool.fetch_one("SELECT 1 AS n, 'x' AS s, NULL AS z, 4294967296 AS big");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("nope").error().kind, DbErrorKind::decode);
    EXPECT_EQ(row->text("n").error().kind, DbErrorKind::decode);
    // SQLite's own column conversion would turn 'x' into 0, so the getter must compare the stored
    // type before it reads the value.
    EXPECT_EQ(row->int64("s").error().kind, DbErrorKind::decode);
    EXPECT_EQ(row->text("z").error().kind, DbErrorKind::decode);  // NULL only where optional
    EXPECT_EQ(row->int32("big").error().kind, DbErrorKind::decode);
    EXPECT_EQ(row->int32("n").value(), 1);
}

TEST_F(PoolTest, FetchOneWithoutARowFails) {
    auto pool = open();
    // WHERE 0 gives an empty result without needing a table. The same empty result is an error for
    // fetch_one and a successful nullopt for fetch_optional.
    auto none = pool.fetch_one("SELECT 1 WHERE 0");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, DbErrorKind::row_not_found);
    EXPECT_EQ(pool.fetch_optional("SELECT 1 WHERE 0").value(), std::nullopt);
}

TEST_F(PoolTest, MalformedCallsAreErrors) {
    auto pool = open();
    // Two placeholders with one value, then no placeholder with one value: the counts must match
    // exactly in both directions.
    EXPECT_FALSE(pool.execute("SELECT ?, ?", {std::int64_t{1}}));
    EXPECT_FALSE(pool.execute("SELECT 1", {std::int64_t{1}}));
    // One statement per call; scripts go through execute_script.
    EXPECT_FALSE(pool.execute("SELECT 1; SELECT 2"));
    EXPECT_FALSE(pool.execute("  "));
    // A closing semicolon and trailing whitespace do not count as a second statement.
    EXPECT_TRUE(pool.execute("SELECT 1;\n"));
}

TEST_F(PoolTest, ExecuteCountsChangedRows) {
    auto pool = open();
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
    EXPECT_EQ(pool.execute("INSERT INTO t VALUES (1), (2), (3)").value(), 3U);
    // Of the values 1, 2 and 3 only 2 and 3 exceed 1, so two rows change.
    EXPECT_EQ(pool.execute("UPDATE t SET v = 0 WHERE v > 1").value(), 2U);
    // A statement that changes nothing does not report the previous statement's count.
    EXPECT_EQ(pool.execute("SELECT * FROM t").value(), 0U);
    EXPECT_EQ(pool.execute("DELETE FROM t").value(), 3U);
}

TEST_F(PoolTest, TransactionCommitsOnlyWhenAsked) {
    auto pool = open();
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
    {
        // Three transactions insert 1, 2 and 3 and end by scope exit, commit and rollback.
        // Distinct values show which one survived, not just how many.
        auto tx = pool.begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (1)"));
    }  // released without commit
    {
        auto tx = pool.begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (2)"));
        ASSERT_TRUE(tx->commit());
    }
    {
        auto tx = pool.begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (3)"));
        ASSERT_TRUE(tx->rollback());
    }
    auto rows = pool.fetch_all("SELECT v FROM t");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ((*rows)[0].int64("v").value(), 2);
}

TEST_F(PoolTest, ConnectionReturnedInsideATransactionIsRolledBack) {
    // With a single connection the second acquire must get the one that was returned with its
    // transaction still open.
    auto pool = open({.max_connections = 1});
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
    {
        auto connection = pool.acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute("BEGIN"));
        ASSERT_TRUE((*connection)->execute("INSERT INTO t VALUES (1)"));
    }
    auto connection = pool.acquire();
    ASSERT_TRUE(connection);
    // Autocommit is on only outside a transaction, so this shows the BEGIN was ended, and the zero
    // count below shows it was ended by undoing the insert.
    EXPECT_TRUE((*connection)->is_autocommit());
    EXPECT_EQ((*connection)->fetch_one("SELECT COUNT(*) AS n FROM t")->int64("n").value(), 0);
}

TEST_F(PoolTest, SixthTransactionWaitsForAFreeConnectionThenTimesOut) {
    // The timeout serves both halves: short enough for the refused sixth call to fail quickly, yet
    // the later waiter must also be served within it.
    auto pool = open({.acquire_timeout = 150ms});
    std::vector<Transaction> held;
    // Five is the default limit. All five can be open together because none of them writes, as
    // SQLite admits one writer at a time.
    for (int i = 0; i < 5; ++i) {
        auto tx = pool.begin();
        ASSERT_TRUE(tx) << tx.error().message;
        held.push_back(std::move(*tx));
    }
    EXPECT_EQ(pool.status().open, 5U);

    auto timed_out = pool.begin();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind, DbErrorKind::pool_timed_out);
    EXPECT_EQ(timed_out.error().message, "pool timed out while waiting for an open connection");

    // One ends while the sixth waits: the sixth gets its connection.
    auto waiter = std::async(std::launch::async, [&pool] { return pool.begin(); });
    // Releasing before the waiter is queued would let it find a free connection and never test the
    // wait.
    wait_for_waiters(pool, 1);
    // Destroying the last transaction ends it and gives its connection back.
    held.pop_back();
    auto sixth = waiter.get();
    EXPECT_TRUE(sixth) << sixth.error().message;
    // Still five: the waiter took over the freed connection and no sixth was opened.
    EXPECT_EQ(pool.status().open, 5U);
}

// The release wakes every waiter at once; the queue alone decides who goes first. A caller
// that comes at the moment of the release, while the waiters are still waking, is running
// already and would win the lock: it must wait behind them all the same. Several rounds,
// since without the queue the late caller overtakes in most of them but not in every one.
TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
    constexpr int waiter_count = 3;
    constexpr int late = waiter_count;
    auto pool = open({.max_connections = 1, .acquire_timeout = 5s});
    for (int round = 0; round < 20; ++round) {
        auto holder = pool.acquire();
        ASSERT_TRUE(holder);

        std::mutex mutex;
        std::vector<int> served;
        const auto serve = [&](int who) {
            std::lock_guard lock(mutex);
            served.push_back(who);
        };
        std::vector<std::thread> waiters;
        for (int i = 0; i < waiter_count; ++i) {
            // The index is captured by value because the loop variable changes while the thread
            // runs.
            waiters.emplace_back([&, i] {
                auto connection = pool.acquire();
                ASSERT_TRUE(connection);
                // Recorded while the only connection is still held, so the order in `served` is
                // the order in which the connection was handed out.
                serve(i);
            });
            wait_for_waiters(pool, static_cast<std::size_t>(i) + 1);  // queued before the next one comes
        }
        { auto released = std::move(*holder); }
        {
            auto connection = pool.acquire();
            ASSERT_TRUE(connection);
            serve(late);
        }
        // Once every waiter has joined, `served` can be read without the mutex.
        for (auto& waiter : waiters) waiter.join();
        ASSERT_EQ(served, (std::vector<int>{0, 1, 2, late})) << "round " << round;
    }
}

TEST_F(PoolTest, CancelledTokenEndsTheWait) {
    // The timeout is far longer than the test needs, so the wait ends through the token and not by
    // itself.
    auto pool = open({.max_connections = 1, .acquire_timeout = 10s});
    auto holder = pool.acquire();
    ASSERT_TRUE(holder);
    runtime::CancellationToken token;
    auto waiter = std::async(std::launch::async, [&] { return pool.acquire(token); });
    wait_for_waiters(pool, 1);
    token.cancel();
    auto result = waiter.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DbErrorKind::cancelled);

    // A free connection and a cancelled token at once: the tie rule decides.
    { auto released = std::move(*holder); }
    runtime::CancellationToken cancelled;
    cancelled.cancel();
    runtime::set_race_chooser([] { return false; });
    // With the chooser returning false the free connection wins the tie; with true the
    // cancellation wins. Fixing the choice makes both outcomes repeatable.
    EXPECT_TRUE(pool.acquire(cancelled));
    runtime::set_race_chooser([] { return true; });
    EXPECT_FALSE(pool.acquire(cancelled));
}

TEST_F(PoolTest, BusyTimeoutLimitsHowLongAWriterWaitsForTheLock) {
    auto pool = open({.busy_timeout = 100ms});
    ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
    auto writer = pool.begin();
    ASSERT_TRUE(writer);
    // The insert is what takes SQLite's write lock, and the open transaction keeps it during the
    // next call.
    ASSERT_TRUE((*writer)->execute("INSERT INTO t VALUES (1)"));

    const auto start = std::chrono::steady_clock::now();
    // Runs on a second connection, since `writer` still holds the first, and so meets the lock.
    auto blocked = pool.execute("INSERT INTO t VALUES (2)");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message, "database is locked");
    // The bound lies 10ms under the configured 100ms to leave some tolerance in the measured wait.
    EXPECT_GE(waited, 90ms);
}

TEST_F(PoolTest, IdleConnectionsAreClosedAfterTheIdleTimeout) {
    auto pool = open({.idle_timeout = 50ms});
    EXPECT_EQ(pool.status().open, 1U);
    // Polls for about one second at most (200 steps of 5ms) and stops as soon as the count is
    // zero. Only status() is called here, so the closing does not depend on another acquire.
    for (int i = 0; i < 200 && pool.status().open != 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.status().open, 0U);
    // The pool opens a new one on demand.
    EXPECT_TRUE(pool.execute("SELECT 1"));
}

TEST_F(PoolTest, ConnectionsOlderThanTheLifetimeAreNotHandedOutAgain) {
    // The idle timeout of ten minutes keeps idle closing out of the picture, so only the lifetime
    // can close the connection.
    auto pool = open({.idle_timeout = 10min, .max_lifetime = 50ms});
    {
        auto connection = pool.acquire();
        ASSERT_TRUE(connection);
        std::this_thread::sleep_for(80ms);
    }  // comes back too old and is closed
    // Checked without polling: the connection is already closed when its handle has gone.
    EXPECT_EQ(pool.status().open, 0U);
    EXPECT_TRUE(pool.execute("SELECT 1"));
}

TEST_F(PoolTest, AnIdleConnectionThatFailsItsCheckIsReplacedNotHandedOut) {
    auto pool = open({.max_connections = 1});
    ASSERT_TRUE(pool.execute("CREATE TABLE t (x INTEGER)"));
    std::chrono::steady_clock::time_point first_created;
    {
        auto first = pool.acquire();
        ASSERT_TRUE(first);
        // The creation time serves as the connection's identity: equal means reused, later means
        // newly opened.
        first_created = (*first)->created_at();
    }
    {
        // The idle connection passes while the file is sound: it is handed out again.
        auto again = pool.acquire();
        ASSERT_TRUE(again);
        EXPECT_EQ((*again)->created_at(), first_created);
    }
    {
        // The file under the idle connection stops being a database.
        std::FILE* f = std::fopen(file().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const std::string junk(100, 'x');
        ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), f), junk.size());
        std::fclose(f);
    }
    auto replaced = pool.acquire();
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_GT((*replaced)->created_at(), first_created);
    // The failed connection has left the count before its replacement joins it, so the limit of
    // one still holds.
    EXPECT_EQ(pool.status().open, 1U);
}

TEST_F(PoolTest, ErrorsMaskTheDatabasePaths) {
    // A directory where the file should be: opening fails, and the text names no path.
    std::filesystem::create_directory(file());
    auto pool = DatabasePool::connect(file());
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().message.find(dir.path().string()), std::string::npos) << pool.error().message;
}

TEST_F(PoolTest, HandlesKeepThePoolAliveAcrossThreads) {
    // An optional lets the connection outlive the inner pool handle and still be given back at a
    // chosen moment by reset().
    std::optional<PooledConnection> borrowed;
    {
        auto pool = open();
        ASSERT_TRUE(pool.execute("CREATE TABLE t (v INTEGER)"));
        borrowed.emplace(std::move(*pool.acquire()));
    }
    // The last handle is gone; the borrowed connection still works and returns cleanly.
    EXPECT_TRUE((*borrowed)->execute("INSERT INTO t VALUES (1)"));
    borrowed.reset();

    auto pool = open();
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        // Each thread captures its own copy of the handle, and all copies lead to the same pool.
        workers.emplace_back([pool, i] {
            for (int k = 0; k < 20; ++k) {
                // Eight workers share at most five connections and one write lock, so they queue
                // for both and rely on the default timeouts being long enough.
                auto tx = pool.begin();
                ASSERT_TRUE(tx) << tx.error().message;
                ASSERT_TRUE((*tx)->execute("INSERT INTO t VALUES (?)", {std::int64_t{i}}));
                ASSERT_TRUE(tx->commit());
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // 8 workers times 20 inserts is 160, plus the row written earlier through the borrowed
    // connection into the same file.
    EXPECT_EQ(pool.fetch_one("SELECT COUNT(*) AS n FROM t")->int64("n").value(), 161);
    EXPECT_LE(pool.status().open, 5U);
}

}  // namespace
}  // namespace zarvi::db
