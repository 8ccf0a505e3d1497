/*
 * Exercises CancellationToken with registrations that go out of scope, drop themselves or race
 * with the cancel. The handle returned by on_cancel decides by its lifetime whether the callback
 * may still run, and a token already cancelled runs a new callback at once.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/cancellation.hpp"
#include "runtime/task_pool.hpp"

namespace zarvi::runtime {
namespace {

using namespace std::chrono_literals;

TEST(CancellationTokenTest, CallbacksRunOnceAndOnlyWhileRegistered) {
    CancellationToken token;
    int kept = 0;
    int dropped = 0;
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
        // Keeps the callback open so that reset() below meets it half-way. If reset() did not
        // wait, finished would still be false.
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
    // The callback destroys its own registration on the thread that is running it. Waiting for the
    // callback to end, as the test above demands of other threads, would deadlock here.
    registration = std::make_unique<CancelRegistration>(token.on_cancel([&] { registration.reset(); }));
    token.cancel();
    EXPECT_EQ(registration, nullptr);
}

TEST(CancellationTokenTest, ManyThreadsRegisterWhileOneCancels) {
    CancellationToken token;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Each registration lives for one pass, so how many callbacks run depends on when
                // the cancel lands. Only the upper bound of 1600, once each, is certain.
                auto r = token.on_cancel([&] { ++ran; });
                if (i % 2 == 0) std::this_thread::yield();
            }
        });
    }
    token.cancel();
    for (auto& t : threads) t.join();
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_LE(ran.load(), 8 * 200);
}

TEST(CancellationTokenTest, WaitUntilGivesUpAtTheDeadline) {
    CancellationToken token;
    EXPECT_FALSE(token.wait_for(10ms));
    token.cancel();
    // The token is already cancelled, so this returns without using up the hour.
    EXPECT_TRUE(token.wait_for(1h));
}

}  // namespace
}  // namespace zarvi::runtime
