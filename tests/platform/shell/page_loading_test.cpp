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

// The application's table: the main page at start, every other on its window's show.
std::vector<PageLoading::Page> table() {
    return {{"main", PageLoad::at_start},          {"settings", PageLoad::on_first_show},
            {"history", PageLoad::on_first_show},  {"logs", PageLoad::on_first_show},
            {"about", PageLoad::on_first_show},    {"permissions", PageLoad::on_first_show}};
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

// A page loaded on show is released when its window has stayed hidden, and loads again
// on the next show; the main page and every page under automation stay.
TEST(PageLoadingTest, ReleasesAHiddenPageLoadedOnShowAndLoadsItAgainOnTheNextShow) {
    struct Step {
        const char* action;  // "show" or "release"
        const char* label;
        bool released;       // what release answered
    };
    struct ReleaseCase {
        const char* name;
        bool everything_at_start;
        std::vector<Step> steps;
        std::vector<std::string> loads;
    };
    const ReleaseCase cases[] = {
        {"released, then loaded on the next show",
         false,
         {{"show", "history", false}, {"release", "history", true}, {"show", "history", false}},
         {"main", "history", "history"}},
        {"a page never shown, or released already, has nothing to release",
         false,
         {{"release", "about", false}, {"show", "about", false}, {"release", "about", true}, {"release", "about", false}},
         {"main", "about"}},
        {"the main page stays", false, {{"show", "main", false}, {"release", "main", false}}, {"main"}},
        {"automation: every page stays",
         true,
         {{"show", "settings", false}, {"release", "settings", false}, {"show", "settings", false}},
         six},
    };
    for (const ReleaseCase& c : cases) {
        std::vector<std::string> loads;
        PageLoading pages(table(), c.everything_at_start, [&](std::string_view label) { loads.emplace_back(label); });
        pages.start();
        for (const Step& step : c.steps) {
            if (std::string_view(step.action) == "show") {
                pages.shown(step.label);
                EXPECT_TRUE(pages.loaded(step.label)) << c.name;
            } else {
                EXPECT_EQ(pages.release(step.label), step.released) << c.name << ", release " << step.label;
                if (step.released) {
                    EXPECT_FALSE(pages.loaded(step.label)) << c.name;
                }
            }
        }
        EXPECT_THAT(loads, ElementsAreArray(c.loads)) << c.name;
    }
}

// The pages that may be released are the ones the shell gives a web process of their own:
// never the main page or a kept one, and none under automation, whose pages all share one.
TEST(PageLoadingTest, TellsWhichPagesMayBeReleased) {
    for (const bool everything_at_start : {false, true}) {
        PageLoading pages(table(), everything_at_start, nullptr);
        std::vector<std::string> releasable;
        for (const std::string& label : six) {
            if (pages.releasable(label)) releasable.push_back(label);
        }
        if (everything_at_start) {
            EXPECT_THAT(releasable, ElementsAre()) << "automation";
        } else {
            EXPECT_THAT(releasable, ElementsAre("settings", "history", "logs", "about", "permissions"));
        }
        EXPECT_FALSE(pages.releasable("unknown"));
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
