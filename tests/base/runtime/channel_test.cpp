/*
 * Checks every way a bounded channel's send or receive can end here: with an item passed on, or
 * with an error for a closed peer, a cancelled token or a passed deadline. The tests of blocked
 * calls start the call as a separate task, wait until the token counts it, and only then cancel,
 * so that the wake-up is tested and not a check made on entry. When an item and a cancellation are
 * ready together, a replaceable chooser decides.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/runtime/channel.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/runtime/waits.hpp"

namespace zarvi::runtime {
namespace {

using namespace std::chrono_literals;
using testing::finishes_within;
using testing::waits_begin;
using testing::woken_within;

class ChannelTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a chooser set by one test does not decide ties in the
    // next.
    void TearDown() override { set_race_chooser(nullptr); }
};

TEST_F(ChannelTest, ReceiverDrainsBufferedItemsBeforeClosed) {
    auto [tx, rx] = make_channel<int>(4);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_EQ(rx.recv().value(), 2);
    EXPECT_EQ(rx.recv().error(), RecvError::closed);
}

TEST_F(ChannelTest, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<int>(1);
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.send(1).error(), SendError::closed);
}

TEST_F(ChannelTest, CancelWakesABlockedReceiveAtOnce) {
    auto [tx, rx] = make_channel<int>(1);
    CancellationToken token;
    auto waiter = spawn_with_handle([&rx, token] { return rx.recv(token); });
    ASSERT_TRUE(waits_begin(token, 1));
    token.cancel();
    // Comes before join(), which would block for as long as a receive that missed its wake-up.
    ASSERT_TRUE(finishes_within(waiter, woken_within));
    EXPECT_EQ(waiter.join().error(), RecvError::cancelled);
}

TEST_F(ChannelTest, CancelWakesABlockedSendAtOnce) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_TRUE(tx.send(1));  // full
    CancellationToken token;
    auto waiter = spawn_with_handle([&tx, token] { return tx.send(2, token); });
    ASSERT_TRUE(waits_begin(token, 1));
    token.cancel();
    ASSERT_TRUE(finishes_within(waiter, woken_within));
    EXPECT_EQ(waiter.join().error(), SendError::cancelled);
}

TEST_F(ChannelTest, TieBetweenItemAndCancellationGoesTheChoosersWay) {
    for (const bool token_wins : {true, false}) {
        set_race_chooser([token_wins] { return token_wins; });
        auto [tx, rx] = make_channel<int>(1);
        ASSERT_TRUE(tx.send(7));
        CancellationToken token;
        token.cancel();
        auto got = rx.recv(token);
        if (token_wins) {
            EXPECT_EQ(got.error(), RecvError::cancelled);
        } else {
            EXPECT_EQ(got.value(), 7);
        }
    }
}

TEST_F(ChannelTest, DefaultChooserPicksBothSides) {
    int token_wins = 0;
    constexpr int rounds = 400;
    for (int i = 0; i < rounds; ++i) {
        auto [tx, rx] = make_channel<int>(1);
        ASSERT_TRUE(tx.send(1));
        CancellationToken token;
        token.cancel();
        // An item is buffered, the sender is alive and there is no deadline, so an error here can
        // only be the cancellation.
        if (!rx.recv(token)) ++token_wins;
    }
    // The bounds are 100 and 300 of 400 rounds. An even chooser averages 200 with a standard
    // deviation of 10, so chance alone practically never fails this.
    EXPECT_GT(token_wins, rounds / 4);
    EXPECT_LT(token_wins, rounds * 3 / 4);
}

TEST_F(ChannelTest, ReceiveTimesOutAtItsDeadline) {
    auto [tx, rx] = make_channel<int>(1);
    auto got = rx.recv(nullptr, Clock::now() + 30ms);
    EXPECT_EQ(got.error(), RecvError::timed_out);
}

}  // namespace
}  // namespace zarvi::runtime
