#include <string>

#include <gtest/gtest.h>

#include "platform/shell/event_backlog.hpp"

namespace zarvi::platform {
namespace {

using Added = EventBacklog::Added;

// One script at a time: what comes while the page runs one goes with the next, in order.
TEST(EventBacklogTest, APageGetsOneScriptAtATimeAndWhatWaitedGoesTogether) {
    EventBacklog events(100);
    EXPECT_EQ(events.add("a;"), Added::run);
    EXPECT_EQ(events.take(), "a;");
    EXPECT_EQ(events.add("b;"), Added::waits);
    EXPECT_EQ(events.add("c;"), Added::waits);
    EXPECT_TRUE(events.finished());
    EXPECT_EQ(events.take(), "b;c;");
    EXPECT_FALSE(events.finished());
    EXPECT_EQ(events.take(), "");
    EXPECT_EQ(events.add("d;"), Added::run);  // a page that keeps up gets each event at once
}

// The window's focus does not wait for a slow batch: it goes at once, after what waited
// before it; what comes later waits until both batches have run.
TEST(EventBacklogTest, AnEventForAtOnceGoesBesideTheRunningBatchAfterWhatWaited) {
    using Urgency = EventBacklog::Urgency;
    EventBacklog events(100);
    ASSERT_EQ(events.add("slow;"), Added::run);
    (void)events.take();
    EXPECT_EQ(events.add("blur;"), Added::waits);
    EXPECT_EQ(events.add("focus;", Urgency::at_once), Added::run);
    EXPECT_EQ(events.take(), "blur;focus;");
    EXPECT_EQ(events.add("chunk;"), Added::waits);
    EXPECT_FALSE(events.finished());  // the focus batch still runs
    EXPECT_EQ(events.add("more;"), Added::waits);
    EXPECT_TRUE(events.finished());
    EXPECT_EQ(events.take(), "chunk;more;");
    EXPECT_FALSE(events.finished());
    EXPECT_EQ(events.add("next;"), Added::run);
}

// A page stuck in one script: the backlog stops at its limit, is dropped with the event
// that would pass it, and fills again for the reloaded page once the stuck script ends.
TEST(EventBacklogTest, ABacklogPastItsLimitIsDroppedForTheReload) {
    EventBacklog events(10);
    ASSERT_EQ(events.add("run;"), Added::run);
    (void)events.take();
    EXPECT_EQ(events.add("12345"), Added::waits);
    EXPECT_EQ(events.add("67890"), Added::waits);  // exactly the limit
    EXPECT_EQ(events.add("x"), Added::overflow);
    EXPECT_EQ(events.waiting_bytes(), 0U);
    EXPECT_EQ(events.add("new;"), Added::waits);  // the stuck script still runs
    EXPECT_TRUE(events.finished());
    EXPECT_EQ(events.take(), "new;");
}

TEST(EventBacklogTest, DroppingLeavesNothingToRun) {
    EventBacklog events(100);
    (void)events.add("a;");
    events.drop();
    EXPECT_EQ(events.take(), "");
    EXPECT_FALSE(events.finished());
    EXPECT_EQ(events.add("b;"), Added::run);
}

// A batch ends with the page's next frame; a document replaced meanwhile never ends it. The
// new document gets what waited, and what comes next, without waiting for the old batch.
TEST(EventBacklogTest, ANewDocumentDoesNotWaitForTheOldOnesBatch) {
    EventBacklog events(100);
    ASSERT_EQ(events.add("old;"), Added::run);
    (void)events.take();
    EXPECT_EQ(events.add("a;"), Added::waits);
    EXPECT_TRUE(events.restart());
    EXPECT_EQ(events.take(), "a;");
    EXPECT_FALSE(events.finished());
    EXPECT_FALSE(events.restart());  // nothing waits
    EXPECT_EQ(events.add("b;"), Added::run);
    (void)events.take();
    EXPECT_FALSE(events.finished());
    EXPECT_FALSE(events.finished());  // a late answer of the old document's batch is harmless
    EXPECT_EQ(events.add("c;"), Added::run);
}

}  // namespace
}  // namespace zarvi::platform
