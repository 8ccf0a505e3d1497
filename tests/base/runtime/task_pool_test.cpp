/*
 * Checks the task pool together with what blocks on it: spawned jobs and their handles, an op
 * raced against a token, cancellable sleeps and deadlines. Tests of a cancel in mid-wait follow
 * one order: start the waiting calls as tasks, poll until the token counts them, cancel, then
 * check that each handle finishes in time before joining it. Ops that must stay blocked wait on a
 * gate which opens at the end of the test at the latest.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime/channel.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/runtime/waits.hpp"

namespace zarvi::runtime {
namespace {

using namespace std::chrono_literals;

using testing::finishes_within;
using testing::forever;
using testing::waits_begin;
using testing::woken_within;

// A gate that blocked tasks wait on; opened at the end of each test so nothing is left hanging.
class Gate {
public:
    Gate() : opened_(promise_.get_future().share()) {}
    ~Gate() { open(); }
    // May be called repeatedly, as when a test opens the gate and the destructor does so again.
    // The exchange lets only the first call reach set_value(), which throws when the promise is
    // already fulfilled.
    void open() {
        if (!open_.exchange(true)) promise_.set_value();
    }
    void wait() const { opened_.wait(); }
    // Handed out by value so that a task owns its share of the state and can go on waiting on it
    // even if it outlives the gate.
    [[nodiscard]] std::shared_future<void> future() const { return opened_; }

private:
    // Must stay declared before opened_, whose initializer takes the future from this promise:
    // members are built in order of declaration.
    std::promise<void> promise_;
    std::shared_future<void> opened_;
    std::atomic<bool> open_{false};
};

class TaskPoolTest : public ::testing::Test {
protected:
    void TearDown() override { set_race_chooser(nullptr); }
};

TEST_F(TaskPoolTest, BlockedTasksDoNotHoldANewOneBack) {
    Gate gate;
    // All 32 tasks hold their threads until the gate opens, so a pool capped at 32 threads or
    // fewer would never get to the fresh task.
    constexpr int blocked = 32;
    for (int i = 0; i < blocked; ++i) {
        spawn([opened = gate.future()] { opened.wait(); });
    }
    auto fresh = spawn_with_handle([] { return 42; });
    ASSERT_TRUE(finishes_within(fresh, woken_within));
    EXPECT_EQ(fresh.join(), 42);
    gate.open();
}

TEST_F(TaskPoolTest, JobsThatOwnAChannelEndCanBeSpawnedAndRaced) {
    auto [tx, rx] = make_channel<int>(1);
    auto [done_tx, done_rx] = make_channel<int>(1);
    // The job answers 42 for the 21 sent below and -1 if its receive fails, so the value that
    // comes back tells the two apart.
    spawn([rx = std::move(rx), done_tx = std::move(done_tx)]() mutable {
        auto got = rx.recv();
        (void)done_tx.send(got ? *got * 2 : -1);
    });
    ASSERT_TRUE(tx.send(21));
    EXPECT_EQ(done_rx.recv().value(), 42);

    CancellationToken token;
    // The unique_ptr makes the lambda move-only, so race() has to accept an op that cannot be
    // copied, which std::function could not hold.
    auto owned = std::make_unique<int>(5);
    EXPECT_EQ(race(token, [owned = std::move(owned)] { return *owned; }), std::optional<int>(5));
}

TEST_F(TaskPoolTest, JoinHandsOverResultsAndExceptions) {
    auto ok = spawn_with_handle([] { return std::string("done"); });
    EXPECT_EQ(ok.join(), "done");
    // The exception leaves the job on its own thread; it has to be kept with the handle and thrown
    // again from join().
    auto failing = spawn_with_handle([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.join(), std::runtime_error);
}

TEST_F(TaskPoolTest, RaceGivesTheResultWhenTheOpFinishesFirst) {
    CancellationToken token;
    EXPECT_EQ(race(token, [] { return 7; }), std::optional<int>(7));
    EXPECT_FALSE(token.is_cancelled());
}

TEST_F(TaskPoolTest, RaceReturnsOnCancelWhileTheOpRunsOn) {
    Gate gate;
    std::atomic<bool> op_finished{false};
    CancellationToken token;
    // race() blocks its caller, so it gets a task of its own and leaves this thread free to
    // cancel.
    auto racing = spawn_with_handle([&, opened = gate.future()] {
        return race(token, [&op_finished, opened] {
            opened.wait();
            op_finished = true;
            return 1;
        });
    });
    ASSERT_TRUE(waits_begin(token, 1));
    token.cancel();
    ASSERT_TRUE(finishes_within(racing, woken_within));
    EXPECT_EQ(racing.join(), std::nullopt);
    // The gate is still closed, so the op cannot have passed its wait: race() returned without it.
    EXPECT_FALSE(op_finished);

    gate.open();  // the op is not stopped: it runs to its end, its result is dropped
    // The op writes op_finished through a reference after race() has returned, so the test stays
    // here, keeping the variable alive, until the write is seen or the limit passes.
    const auto deadline = Clock::now() + woken_within;
    while (!op_finished && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(op_finished);
}

TEST_F(TaskPoolTest, RaceRethrowsTheOpsException) {
    CancellationToken token;
    EXPECT_THROW(race(token, []() -> int { throw std::logic_error("op failed"); }), std::logic_error);
}

TEST_F(TaskPoolTest, RaceWithACancelledTokenAndAFinishedOpAsksTheChooser) {
    // The op cancels the token itself, so the racer may find both ready at one poll;
    // repeat until it did, and check that the chooser then decided.
    for (const bool token_wins : {true, false}) {
        std::atomic<int> asked{0};
        set_race_chooser([&asked, token_wins] {
            ++asked;
            return token_wins;
        });
        // Stops after the first attempt that reached the chooser, so a nonzero count below belongs
        // to the result just obtained.
        for (int attempt = 0; attempt < 500 && asked == 0; ++attempt) {
            CancellationToken token;
            // The lambda captures a copy of the token. Copies share their state, so this cancels
            // the very token being raced.
            auto result = race(token, [token] {
                token.cancel();
                return 3;
            });
            // The op cancels before it returns, so a finished op implies a cancelled token: no
            // value can come back without the chooser being asked.
            if (asked > 0) {
                EXPECT_EQ(result.has_value(), !token_wins);
            } else {
                EXPECT_FALSE(result.has_value());  // only the token was ready
            }
        }
        // The chooser refers to this round's counter and has to go before the counter does.
        set_race_chooser(nullptr);
    }
}

TEST_F(TaskPoolTest, SleepRunsItsTimeOrStopsOnCancel) {
    const auto start = Clock::now();
    EXPECT_TRUE(sleep_for(20ms));
    // Only the lower bound is checked, since a busy machine may wake the sleeper late.
    EXPECT_GE(Clock::now() - start, 20ms);

    CancellationToken untouched;
    const auto start2 = Clock::now();
    EXPECT_TRUE(sleep_for(20ms, untouched));
    EXPECT_GE(Clock::now() - start2, 20ms);

    CancellationToken already;
    already.cancel();
    EXPECT_FALSE(sleep_for(forever, already));

    CancellationToken later;
    auto sleeper = spawn_with_handle([later] { return sleep_for(forever, later); });
    // Without this the cancel could come before the sleep begins, and the test would only repeat
    // the already cancelled case above.
    ASSERT_TRUE(waits_begin(later, 1));
    later.cancel();
    ASSERT_TRUE(finishes_within(sleeper, woken_within));
    EXPECT_FALSE(sleeper.join());
}

TEST_F(TaskPoolTest, OneCancelWakesEveryWaitAtOnce) {
    Gate gate;
    CancellationToken token;
    auto [tx, rx] = make_channel<int>(1);
    auto [full_tx, full_rx] = make_channel<int>(1);
    // Fills the single slot so that the send below has to block.
    ASSERT_TRUE(full_tx.send(0));

    auto receiving = spawn_with_handle([&rx, token] { return rx.recv(token).error(); });
    auto receiving_with_deadline = spawn_with_handle([&rx, token] {
        // The pointer is to the lambda's own copy of the token, which lives as long as the job
        // runs.
        return rx.recv(&token, Clock::now() + forever).error();
    });
    auto sending = spawn_with_handle([&full_tx, token] { return full_tx.send(1, token).error(); });
    auto sleeping = spawn_with_handle([token] { return sleep_for(forever, token); });
    auto racing = spawn_with_handle([token, opened = gate.future()] {
        return race(token, [opened] {
            opened.wait();
            return 0;
        });
    });
    auto waiting = spawn_with_handle([token] { return token.wait_for(forever); });

    // The six are two receives, one send, one sleep, one race and one plain wait on the token.
    ASSERT_TRUE(waits_begin(token, 6));  // every one of them is waiting
    token.cancel();

    ASSERT_TRUE(finishes_within(receiving, woken_within));
    ASSERT_TRUE(finishes_within(receiving_with_deadline, woken_within));
    ASSERT_TRUE(finishes_within(sending, woken_within));
    ASSERT_TRUE(finishes_within(sleeping, woken_within));
    ASSERT_TRUE(finishes_within(racing, woken_within));
    ASSERT_TRUE(finishes_within(waiting, woken_within));
    EXPECT_EQ(receiving.join(), RecvError::cancelled);
    EXPECT_EQ(receiving_with_deadline.join(), RecvError::cancelled);
    EXPECT_EQ(sending.join(), SendError::cancelled);
    // The two booleans have opposite senses: a sleep gives false when it was cut short, while
    // wait_for gives true when the token was cancelled.
    EXPECT_FALSE(sleeping.join());
    EXPECT_EQ(racing.join(), std::nullopt);
    EXPECT_TRUE(waiting.join());
}

TEST_F(TaskPoolTest, ACopiedTokenCancelsTheSameWaits) {
    CancellationToken original;
    const CancellationToken copy = original;  // NOLINT: the copy is the point
    CancellationToken unrelated;
    EXPECT_TRUE(copy == original);
    // Neither token is cancelled yet and still they differ, so equality is about shared state and
    // not about the current status.
    EXPECT_FALSE(unrelated == original);

    auto [tx, rx] = make_channel<int>(1);
    auto on_original = spawn_with_handle([&rx, original] { return rx.recv(original).error(); });
    auto sleeping_on_original = spawn_with_handle([original] { return sleep_for(forever, original); });
    ASSERT_TRUE(waits_begin(original, 2));

    // A cancel runs the wake-ups of its waits before it returns: had it reached the
    // original's, they would be gone now.
    unrelated.cancel();
    // Both waits are still registered, so the unrelated cancel woke neither.
    EXPECT_EQ(original.waits(), 2U);
    EXPECT_FALSE(on_original.is_finished());
    EXPECT_FALSE(original.is_cancelled());

    copy.cancel();
    ASSERT_TRUE(finishes_within(on_original, woken_within));
    ASSERT_TRUE(finishes_within(sleeping_on_original, woken_within));
    EXPECT_EQ(on_original.join(), RecvError::cancelled);
    EXPECT_FALSE(sleeping_on_original.join());
    EXPECT_TRUE(original.is_cancelled());
}

TEST_F(TaskPoolTest, BlockOnRunsOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    // The op returns the id of the thread it runs on, so the result itself shows that no other
    // thread was used.
    EXPECT_EQ(block_on([&] { return std::this_thread::get_id(); }), caller);
}

TEST_F(TaskPoolTest, DeadlineCountsDown) {
    const auto d = Deadline::after(1h);
    EXPECT_FALSE(d.expired());
    // One minute of slack covers the time that passes between creating the deadline and reading
    // it.
    EXPECT_GT(d.remaining(), 59min);
    const auto past = Deadline(Clock::now() - 1s);
    EXPECT_TRUE(past.expired());
    // A deadline one second in the past gives zero, not minus one second, so the result can be
    // used as a wait time as it is.
    EXPECT_EQ(past.remaining(), Clock::duration::zero());
}

}  // namespace
}  // namespace zarvi::runtime
