/*
 * Checks when the pages of the windows get loaded. start() loads the main page, or all pages in
 * automation mode, and shown() loads a window's page the first time that window appears. Loads are
 * observed through the callback given to the constructor, and loaded() answers the same question
 * afterwards.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell/page_loading.hpp"

namespace zarvi::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The order matters: with everything loaded at start, the loads must follow this list.
const std::vector<std::string> six = {"main", "settings", "history", "logs", "about", "permissions"};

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
        // The callback copies each label into a string, so the record does not depend on how long
        // the view stays valid.
        PageLoading pages(six, c.everything_at_start, [&](std::string_view label) { loads.emplace_back(label); });
        pages.start();
        for (const std::string& label : c.shown) pages.shown(label);
        EXPECT_THAT(loads, ElementsAreArray(c.loads)) << c.name;
    }
}

TEST(PageLoadingTest, TellsWhichPagesHaveLoaded) {
    // Passes no callback: the record of loaded pages has to work without one.
    PageLoading pages(six, false, nullptr);
    EXPECT_FALSE(pages.loaded("main"));  // nothing before start
    pages.start();
    pages.shown("logs");
    std::vector<std::string> loaded;
    for (const std::string& label : six) {
        if (pages.loaded(label)) loaded.push_back(label);
    }
    EXPECT_THAT(loaded, ElementsAre("main", "logs"));
    // A label outside the list is answered with false, not treated as an error.
    EXPECT_FALSE(pages.loaded("unknown"));
}

// Both orders of start() and shown() must end in a single load, since a window may appear before
// start.
TEST(PageLoadingTest, AShowBeforeStartLoadsThatPageAndStartDoesNotLoadItTwice) {
    std::vector<std::string> loads;
    PageLoading pages(six, false, [&](std::string_view label) { loads.emplace_back(label); });
    pages.shown("main");
    pages.start();
    EXPECT_THAT(loads, ElementsAre("main"));
}

}  // namespace
}  // namespace zarvi::platform
