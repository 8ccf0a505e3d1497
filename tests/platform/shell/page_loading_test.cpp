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
    std::vector<std::string> shown;      // windows shown after start, in order
    std::vector<std::string> loads;      // every load, in order
};

TEST(PageLoadingTest, LoadsEachPageOnceWhenItsWindowIsFirstShown) {
    const Case cases[] = {
        {"idle after start: the main page alone", {}, {"main"}},
        {"the main window shown again loads nothing more", {"main", "main"}, {"main"}},
        {"each window on its first show, in the order shown",
         {"settings", "about", "settings", "history", "about"}, {"main", "settings", "about", "history"}},
        {"every window opened once", six, six},
        {"a label without a window loads nothing", {"nothing", ""}, {"main"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> loads;
        PageLoading pages(table(), [&](std::string_view label) { loads.emplace_back(label); });
        pages.start();
        for (const std::string& label : c.shown) pages.shown(label);
        EXPECT_THAT(loads, ElementsAreArray(c.loads)) << c.name;
    }
}

// A shell that builds its windows one by one: the main page loads as soon as its own window
// exists, before the windows after it are built.
TEST(PageLoadingTest, LoadsAPageDueAtStartWhenItsWindowIsCreated) {
    std::vector<std::string> loads;
    PageLoading pages(table(), [&](std::string_view label) { loads.emplace_back(label); });
    for (const std::string& label : six) {
        pages.created(label);
        EXPECT_THAT(loads, ElementsAre("main")) << "after " << label;
    }
    pages.start();  // every window exists now: nothing loads twice
    EXPECT_THAT(loads, ElementsAre("main"));
}

TEST(PageLoadingTest, ACreatedWindowWhosePageIsNotDueLoadsOnItsFirstShow) {
    std::vector<std::string> loads;
    PageLoading pages(table(), [&](std::string_view label) { loads.emplace_back(label); });
    pages.created("settings");
    pages.created("main");
    pages.created("main");
    pages.shown("settings");
    pages.created("settings");
    EXPECT_THAT(loads, ElementsAre("main", "settings"));
}

// The tray menu's opening prepares the pages of its windows: each loads then, once, and
// neither the show that follows nor a later opening loads it again.
TEST(PageLoadingTest, APreparedPageLoadsOnceAndItsShowLoadsNothingMore) {
    std::vector<std::string> loads;
    PageLoading pages(table(), [&](std::string_view label) { loads.emplace_back(label); });
    pages.start();
    for (const char* label : {"settings", "about", "settings", "main"}) pages.prepare(label);
    pages.shown("about");
    pages.prepare("about");
    EXPECT_THAT(loads, ElementsAre("main", "settings", "about"));
    EXPECT_TRUE(pages.loaded("settings"));
}

TEST(PageLoadingTest, TellsWhichPagesHaveLoaded) {
    PageLoading pages(table(), nullptr);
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
    PageLoading pages(table(), [&](std::string_view label) { loads.emplace_back(label); });
    pages.shown("main");
    pages.start();
    EXPECT_THAT(loads, ElementsAre("main"));
}

}  // namespace
}  // namespace zarvi::platform
