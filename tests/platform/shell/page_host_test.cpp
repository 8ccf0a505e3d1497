#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell/page_host.hpp"

namespace zarvi::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Urgency = PageHost::Urgency;

constexpr std::size_t main_page = 0;
constexpr std::size_t settings_page = 1;
constexpr std::size_t about_page = 2;

// Views that write down, in one line of events, every load, every list handed to a page and
// every answer given, as the page would see them.
struct RecordingViews final : PageViews {
    std::vector<std::string> seen;
    bool gone = false;
    void load(std::size_t page) override { seen.push_back(std::to_string(page) + " load"); }
    bool dispatch(std::size_t page, std::string entries) override {
        if (gone) return false;
        seen.push_back(std::to_string(page) + " " + entries);
        return true;
    }
};

struct Host {
    RecordingViews views;
    PageHost pages{{{"main", PageLoad::at_start}, {"settings", PageLoad::after_start}, {"about", PageLoad::after_start}},
                   views,
                   24};  // bytes of events that may wait for one page
    Host() {
        for (const char* label : {"main", "settings", "about"}) pages.created(label);
        views.seen.clear();
    }
    void broadcast(const std::string& entry) {
        (void)pages.queue(entry);
        pages.flush();
    }
    void answer(std::size_t page, const std::string& name) {
        pages.answer(page, [this, page, name] { views.seen.push_back(std::to_string(page) + " answer " + name); });
    }
};

// A broadcast reaches every loaded page and none that has not loaded: that one reads the
// state afresh when it loads, and gets what comes after.
TEST(PageHostTest, ABroadcastReachesTheLoadedPagesOnly) {
    Host host;
    host.broadcast("a;");
    host.pages.taken(main_page);
    host.pages.shown("settings");
    host.broadcast("b;");
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;", "1 load", "0 b;", "1 b;"));
}

// Broadcasts queued from the engine's threads go in one flush, in the order of their queuing;
// only the first queuing since the last flush asks for one.
TEST(PageHostTest, QueuedBroadcastsGoInOneFlushInTheirOrder) {
    Host host;
    std::vector<bool> asked;
    std::thread engine([&] {
        for (const char* entry : {"a;", "b;", "c;"}) asked.push_back(host.pages.queue(entry));
    });
    engine.join();
    EXPECT_THAT(asked, ElementsAre(true, false, false));
    host.pages.flush();
    EXPECT_TRUE(host.pages.queue("d;"));
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;b;c;"));
}

// A page that runs a list gets what came meanwhile in one list once it has taken that one.
TEST(PageHostTest, APageBehindCatchesUpWithOneListOfWhatWaited) {
    Host host;
    host.broadcast("a;");
    host.broadcast("b;");
    host.pages.send(main_page, "own;");
    host.broadcast("c;");
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;"));
    host.pages.taken(main_page);
    host.pages.taken(main_page);  // the catch-up list
    host.broadcast("d;");
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;", "0 b;own;c;", "0 d;"));
}

// The window's focus goes beside a running list, after what waited before it.
TEST(PageHostTest, AnEventForAtOnceDoesNotWaitForTheRunningList) {
    Host host;
    host.broadcast("slow;");
    host.broadcast("chunk;");
    host.pages.send(main_page, "focus;", Urgency::at_once);
    EXPECT_THAT(host.views.seen, ElementsAre("0 slow;", "0 chunk;focus;"));
}

// A command's answer reaches the page after every event sent before it (a download's
// progress before the download's answer), however far behind the page is, and without
// waiting for anything when nothing waits.
TEST(PageHostTest, AnAnswerReachesThePageAfterTheEventsSentBeforeIt) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // what happens before the answer
        std::vector<std::string> after;   // what happens after it
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"nothing waits: at once", {}, {}, {"0 answer x"}},
        {"after a list the page runs now, at once", {"broadcast started;"}, {}, {"0 started;", "0 answer x"}},
        {"events waiting behind a running list: after the list that carries them",
         {"broadcast started;", "broadcast progress;", "broadcast finished;"},
         {"taken"},
         {"0 started;", "0 progress;finished;", "0 answer x"}},
        {"a broadcast queued but not flushed yet goes first",
         {"queue started;"},
         {},
         {"0 started;", "0 answer x"}},
        {"what comes after the answer does not hold it",
         {"broadcast started;", "broadcast progress;"},
         {"broadcast later;", "taken"},
         {"0 started;", "0 progress;later;", "0 answer x"}},
        {"a page whose backlog overflows: the answer goes to the old document, which then loads again",
         {"broadcast started;", "broadcast progress;"},
         {"broadcast 0123456789abcdef0123456789;"},
         {"0 started;", "0 answer x", "0 load"}},
        {"a page whose process ended: the answer goes, then the page loads again",
         {"broadcast started;", "broadcast progress;"},
         {"reload"},
         {"0 started;", "0 answer x", "0 load"}},
        {"a view gone for good: the answer goes",
         {"broadcast started;", "broadcast progress;", "gone"},
         {"taken"},
         {"0 started;", "0 answer x"}},
    };
    for (const Case& c : cases) {
        Host host;
        auto act = [&](const std::string& step) {
            const auto space = step.find(' ');
            const std::string verb = step.substr(0, space);
            const std::string entry = space == std::string::npos ? "" : step.substr(space + 1);
            if (verb == "broadcast") host.broadcast(entry);
            if (verb == "queue") (void)host.pages.queue(entry);
            if (verb == "taken") host.pages.taken(main_page);
            if (verb == "reload") host.pages.reload(main_page);
            if (verb == "gone") host.views.gone = true;
        };
        for (const std::string& step : c.before) act(step);
        host.answer(main_page, "x");
        for (const std::string& step : c.after) act(step);
        EXPECT_THAT(host.views.seen, ElementsAreArray(c.seen)) << c.name;
    }
}

// An answer waits for its own page's events only.
TEST(PageHostTest, AnAnswerWaitsForNoOtherPage) {
    Host host;
    host.pages.shown("about");
    host.views.seen.clear();
    host.broadcast("a;");
    host.broadcast("b;");
    host.answer(about_page, "x");
    host.pages.taken(about_page);
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;", "2 a;", "2 b;", "2 answer x"));
}

// Once loaded, a page stays; when the web process that every page shares ends, every loaded
// page loads again with nothing of what waited for the old one, and a page not loaded yet
// still waits for its turn.
TEST(PageHostTest, APageLoadsOnceAndAgainOnlyWhenItsProcessEnded) {
    Host host;
    host.pages.shown("settings");
    host.pages.shown("settings");
    host.broadcast("a;");
    host.broadcast("waits;");
    for (std::size_t page : {main_page, settings_page, about_page}) host.pages.reload(page);
    for (std::size_t page : {main_page, settings_page}) host.pages.committed(page);
    host.broadcast("b;");
    EXPECT_THAT(host.views.seen,
                ElementsAre("1 load", "0 a;", "1 a;", "0 load", "1 load", "0 b;", "1 b;"));
    EXPECT_FALSE(host.pages.loaded("about"));
}

// What comes for a page between its reload and its new document's commit waits (the old
// document's list never finishes) and is handed to the new document at its commit.
TEST(PageHostTest, EventsForAReloadingPageGoToItsNewDocumentAtTheCommit) {
    Host host;
    host.broadcast("a;");  // the old document runs it, and never finishes it
    host.pages.reload(main_page);
    host.broadcast("b;");
    host.broadcast("c;");
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;", "0 load"));
    host.pages.committed(main_page);
    EXPECT_THAT(host.views.seen, ElementsAre("0 a;", "0 load", "0 b;c;"));
}

// A page's own event (its window's move, scale or focus) comes after every broadcast queued
// before it, also one not flushed yet.
TEST(PageHostTest, APagesOwnEventComesAfterTheBroadcastsQueuedBeforeIt) {
    for (const Urgency urgency : {Urgency::in_turn, Urgency::at_once}) {
        Host host;
        (void)host.pages.queue("queued;");
        host.pages.send(main_page, "own;", urgency);
        host.pages.taken(main_page);
        EXPECT_THAT(host.views.seen, ElementsAre("0 queued;", "0 own;")) << (urgency == Urgency::at_once ? "at once" : "in turn");
    }
}

// The pages due after the start load in the host's table, one at a time, once the main page
// has loaded and the start-up has ended.
TEST(PageHostTest, ThePagesAfterTheStartLoadOneAtATimeAfterTheMainPage) {
    Host host;
    host.pages.start_ended();
    EXPECT_THAT(host.views.seen, ElementsAre());
    host.pages.finished("main");
    host.pages.finished("main");
    EXPECT_THAT(host.views.seen, ElementsAre("1 load"));
    host.pages.finished("settings");
    EXPECT_THAT(host.views.seen, ElementsAre("1 load", "2 load"));
    EXPECT_TRUE(host.pages.loaded("about"));
}

}  // namespace
}  // namespace zarvi::platform
