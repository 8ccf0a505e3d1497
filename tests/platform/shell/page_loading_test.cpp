#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell/page_loading.hpp"

namespace zarvi::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::vector<std::string> six = {"main", "settings", "history", "logs", "about", "permissions"};

// The application's table: the main page at start, the tray's windows when idle.
std::vector<PageLoading::Page> table() {
    return {{"main", PageLoad::at_start},       {"settings", PageLoad::when_idle},
            {"history", PageLoad::when_idle},   {"logs", PageLoad::on_first_show},
            {"about", PageLoad::when_idle},     {"permissions", PageLoad::on_first_show}};
}

struct Case {
    const char* name;
    bool everything_at_start;
    std::vector<std::string> shown;      // windows shown after start, in order
    std::vector<std::string> loads;      // every load, in order
};

TEST(PageLoadingTest, LoadsEachPageOnceWhenItsWindowIsFirstShown) {
    const Case cases[] = {
        {"idle after start: the main page alone", false, {}, {"main"}},
        {"the main window shown again loads nothing more", false, {"main", "main"}, {"main"}},
        {"each window on its first show, in the order shown", false,
         {"settings", "about", "settings", "history", "about"}, {"main", "settings", "about", "history"}},
        {"every window opened once", false, six, six},
        {"a label without a window loads nothing", false, {"nothing", ""}, {"main"}},
        {"automation: all pages at start, none later", true, {"settings", "logs"}, six},
    };
    for (const Case& c : cases) {
        std::vector<std::string> loads;
        PageLoading pages(table(), c.everything_at_start, [&](std::string_view label) { loads.emplace_back(label); });
        pages.start();
        for (const std::string& label : c.shown) pages.shown(label);
        EXPECT_THAT(loads, ElementsAreArray(c.loads)) << c.name;
    }
}

// A shell that builds its windows one by one: each page due at start loads as soon as
// its own window exists, before the windows after it are built.
TEST(PageLoadingTest, LoadsAPageDueAtStartWhenItsWindowIsCreated) {
    struct Step {
        const char* name;
        bool everything_at_start;
        std::vector<std::string> loads_after_each;  // every load so far, after each window in `six`
    };
    const Step steps[] = {
        {"the main page before any other window exists", false, {"main", "main", "main", "main", "main", "main"}},
        {"automation: each page right after its window",
         true,
         {"main", "main settings", "main settings history", "main settings history logs",
          "main settings history logs about", "main settings history logs about permissions"}},
    };
    for (const Step& step : steps) {
        std::string loads;
        PageLoading pages(table(), step.everything_at_start, [&](std::string_view label) {
            loads += (loads.empty() ? "" : " ") + std::string(label);
        });
        for (std::size_t i = 0; i < six.size(); ++i) {
            pages.created(six[i]);
            EXPECT_EQ(loads, step.loads_after_each[i]) << step.name << ", after " << six[i];
        }
        pages.start();  // every window exists now: nothing loads twice
        EXPECT_EQ(loads, step.loads_after_each.back()) << step.name;
    }
}

TEST(PageLoadingTest, ACreatedWindowWhosePageIsNotDueLoadsOnItsFirstShow) {
    std::vector<std::string> loads;
    PageLoading pages(table(), false, [&](std::string_view label) { loads.emplace_back(label); });
    pages.created("settings");
    pages.created("main");
    pages.created("main");
    pages.shown("settings");
    pages.created("settings");
    EXPECT_THAT(loads, ElementsAre("main", "settings"));
}

// While the program idles, the pages due then load one per idle turn in the table's
// order, skipping any that a show has loaded already; the others wait for their show.
TEST(PageLoadingTest, IdleTurnsLoadThePagesDueWhenIdleOneAtATime) {
    struct IdleCase {
        const char* name;
        bool everything_at_start;
        std::vector<std::string> shown_first;  // windows shown before the idle turns
        std::vector<std::string> loads;        // every load, in order, after the turns
        int turns_that_loaded;
    };
    const IdleCase cases[] = {
        {"idle after start", false, {}, {"main", "settings", "history", "about"}, 3},
        {"a page already shown is skipped", false, {"history"}, {"main", "history", "settings", "about"}, 2},
        {"a window not due when idle only loads on its show", false, {"logs"},
         {"main", "logs", "settings", "history", "about"}, 3},
        {"automation: everything loaded at start, idle turns load nothing", true, {}, six, 0},
    };
    for (const IdleCase& c : cases) {
        std::vector<std::string> loads;
        PageLoading pages(table(), c.everything_at_start, [&](std::string_view label) { loads.emplace_back(label); });
        pages.start();
        for (const std::string& label : c.shown_first) pages.shown(label);
        int loaded_turns = 0;
        for (int turn = 0; turn < 6; ++turn) {
            const std::size_t before = loads.size();
            const bool loaded = pages.idle();
            EXPECT_EQ(loaded, loads.size() == before + 1) << c.name << ", turn " << turn;
            if (loaded) ++loaded_turns;
        }
        EXPECT_THAT(loads, ElementsAreArray(c.loads)) << c.name;
        EXPECT_EQ(loaded_turns, c.turns_that_loaded) << c.name;
        if (!c.everything_at_start) {
            EXPECT_FALSE(pages.loaded("permissions")) << c.name << ": not due when idle";
        }
    }
}

TEST(PageLoadingTest, TellsWhichPagesHaveLoaded) {
    PageLoading pages(table(), false, nullptr);
    EXPECT_FALSE(pages.loaded("main"));  // nothing before start
    pages.start();
    pages.shown("logs");
    std::vector<std::string> loaded;
    for (const std::string& label : six) {
        if (pages.loaded(label)) loaded.push_back(label);
    }
    EXPECT_THAT(loaded, ElementsAre("main", "logs"));
    EXPECT_FALSE(pages.loaded("unknown"));
}

TEST(PageLoadingTest, AShowBeforeStartLoadsThatPageAndStartDoesNotLoadItTwice) {
    std::vector<std::string> loads;
    PageLoading pages(table(), false, [&](std::string_view label) { loads.emplace_back(label); });
    pages.shown("main");
    pages.start();
    EXPECT_THAT(loads, ElementsAre("main"));
}

}  // namespace
}  // namespace zarvi::platform
