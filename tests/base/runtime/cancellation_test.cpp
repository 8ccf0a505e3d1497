/*
 * Checks the rules between a cancellation token and the callbacks registered on it. A callback
 * runs at most once: before the cancel returns, or inside the registering call when the token is
 * already cancelled. The registration object decides how long a callback stays in place, and
 * dropping it waits for a run in progress unless the drop comes from that very callback. The tests
 * go from one thread to a cancel that races many registering threads, and end with the timed wait.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/task_pool.hpp"

namespace zarvi::runtime {
namespace {

using namespace std::chrono_literals;

TEST(CancellationTokenTest, CallbacksRunOnceAndOnlyWhileRegistered) {
    CancellationToken token;
    int kept = 0;
    int dropped = 0;
    // The result has to be kept in a variable: once the registration is destroyed, as with the
    // next one, its callback is withdrawn.
    auto keep = token.on_cancel([&] { ++kept; });
    { auto gone = token.on_cancel([&] { ++dropped; }); }
    token.cancel();
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    auto after = token.on_cancel([&] { ++late; });  // already cancelled: runs at once
    EXPECT_EQ(late, 1);
}

TEST(CancellationTokenTest, DroppingARegistrationWaitsForItsRunningCallback) {
    CancellationToken token;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto registration = std::make_unique<CancelRegistration>(token.on_cancel([&] {
        entered = true;
        // Long enough that a reset which did not wait would return with finished still false.
        std::this_thread::sleep_for(50ms);
        finished = true;
    }));
    std::thread canceller([&] { token.cancel(); });
    while (!entered) std::this_thread::yield();
    registration.reset();  // must not return while the callback still runs
    EXPECT_TRUE(finished);
    canceller.join();
}

TEST(CancellationTokenTest, ACallbackMayDropItsOwnRegistration) {
    CancellationToken token;
    std::unique_ptr<CancelRegistration> registration;
    // The callback runs inside cancel() and destroys its own registration, so waiting there for
    // the callback to end would never finish.
    registration = std::make_unique<CancelRegistration>(token.on_cancel([&] { registration.reset(); }));
    token.cancel();
    EXPECT_EQ(registration, nullptr);
}

TEST(CancellationTokenTest, ManyThreadsRegisterWhileOneCancels) {
    // Each thread registers the first half of its callbacks while the token is cancelled,
    // and the second half once it is: those must run at once, on the registering thread.
    constexpr int thread_count = 8;
    constexpr int per_thread = 200;
    CancellationToken token;
    std::vector<std::atomic<int>> runs(thread_count * per_thread);
    std::atomic<bool> go{false};
    std::atomic<int> late_not_run_at_once{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i) {
                if (i == per_thread / 2) {
                    while (!token.is_cancelled()) std::this_thread::yield();
                }
                // Each pass has a counter of its own, e.g. t = 2, i = 5 uses slot 405, so a count
                // above 1 means one callback ran twice.
                std::atomic<int>& count = runs[t * per_thread + i];
                // Read before registering: true proves the cancel came first, while false proves
                // nothing, as the cancel may still land in between.
                const bool late = token.is_cancelled();
                auto registration = token.on_cancel([&count] { ++count; });
                if (late && count.load() != 1) ++late_not_run_at_once;
                if (i % 2 == 0) std::this_thread::yield();
            }
        });
    }
    go = true;
    token.cancel();
    for (auto& t : threads) t.join();
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_EQ(late_not_run_at_once.load(), 0) << "a registration after the cancel runs its callback at once";
    int ran_twice = 0;
    for (const auto& count : runs) ran_twice += count.load() > 1 ? 1 : 0;
    EXPECT_EQ(ran_twice, 0) << "no callback runs twice";
}

TEST(CancellationTokenTest, WaitUntilGivesUpAtTheDeadline) {
    CancellationToken token;
    EXPECT_FALSE(token.wait_for(10ms));
    token.cancel();
    EXPECT_TRUE(token.wait_for(1h));
}

}  // namespace
}  // namespace zarvi::runtime
