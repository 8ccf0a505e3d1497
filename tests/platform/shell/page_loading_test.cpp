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

// The application's table: the main page at start, every other after the start-up.
std::vector<PageLoading::Page> table() {
    return {{"main", PageLoad::at_start},        {"settings", PageLoad::after_start},
            {"history", PageLoad::after_start},  {"logs", PageLoad::after_start},
            {"about", PageLoad::after_start},    {"permissions", PageLoad::after_start}};
}

struct Pages {
    std::vector<std::string> loads;
    PageLoading pages{table(), [this](std::string_view label) { loads.emplace_back(label); }};

    // Runs the steps: "created L", "finished L", "start ended", "shown L", and "finish": the
    // page that loads last finishes.
    void run(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            if (step == "start ended") pages.start_ended();
            else if (step == "finish") pages.finished(loads.back());
            else if (step.starts_with("created ")) pages.created(step.substr(8));
            else if (step.starts_with("finished ")) pages.finished(step.substr(9));
            else if (step.starts_with("shown ")) pages.shown(step.substr(6));
        }
    }
    void build_windows() {
        for (const std::string& label : six) pages.created(label);
    }
};

// The main page loads as soon as its own window exists, before the windows after it are built;
// nothing else loads before the main page has loaded and the start-up has ended, whichever
// comes last.
TEST(PageLoadingTest, TheMainPageLoadsFirstAndAloneUntilItHasLoadedAndTheStartUpHasEnded) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> loads;
    } cases[] = {
        {"the windows built", {}, {"main"}},
        {"the main page loaded, the start-up still running", {"finished main"}, {"main"}},
        {"the start-up ended, the main page still loading", {"start ended"}, {"main"}},
        {"both, the start-up last", {"finished main", "start ended"}, {"main", "settings"}},
        {"both, the main page last", {"start ended", "finished main"}, {"main", "settings"}},
        {"another page's end does not stand for the main page's", {"start ended", "finished settings"}, {"main"}},
    };
    for (const auto& c : cases) {
        Pages p;
        for (const std::string& label : six) {
            p.pages.created(label);
            EXPECT_THAT(p.loads, ElementsAre("main")) << c.name << ": after the window " << label;
        }
        p.run(c.steps);
        EXPECT_THAT(p.loads, ElementsAreArray(c.loads)) << c.name;
    }
}

// Then every other page loads while its window stays hidden, one at a time in the order of
// the table, each once the one before has loaded; each once, whatever is said twice.
TEST(PageLoadingTest, EveryOtherPageLoadsHiddenOneAfterAnother) {
    Pages p;
    p.build_windows();
    p.run({"finished main", "start ended", "start ended"});
    EXPECT_THAT(p.loads, ElementsAre("main", "settings"));
    p.run({"finished main", "finished history"});
    EXPECT_THAT(p.loads, ElementsAre("main", "settings")) << "settings still loads";
    p.run({"finish", "finish"});
    EXPECT_THAT(p.loads, ElementsAre("main", "settings", "history", "logs"));
    p.run({"finish", "finish", "finish", "finish", "start ended", "finished main"});
    EXPECT_THAT(p.loads, ElementsAreArray(six));
    for (const std::string& label : six) EXPECT_TRUE(p.pages.loaded(label)) << label;
}

// A window shown before its page's turn (the gear button pressed at once) loads its page then,
// and the others follow in their turn without loading it again.
TEST(PageLoadingTest, AWindowShownBeforeItsTurnLoadsItsPageAtOnce) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> loads;
    } cases[] = {
        {"before the main page loaded", {"shown about"}, {"main", "about"}},
        {"while another page loads",
         {"finished main", "start ended", "shown logs"},
         {"main", "settings", "logs"}},
        {"the queue goes on once every page loading has loaded",
         {"finished main", "start ended", "shown logs", "finished settings", "finished logs", "finish"},
         {"main", "settings", "logs", "history", "about"}},
        {"a shown main window loads nothing more", {"shown main", "shown main"}, {"main"}},
        {"a label without a window loads nothing", {"shown nothing", "shown ", "finished nothing"}, {"main"}},
    };
    for (const auto& c : cases) {
        Pages p;
        p.build_windows();
        p.run(c.steps);
        EXPECT_THAT(p.loads, ElementsAreArray(c.loads)) << c.name;
    }
}

TEST(PageLoadingTest, TellsWhichPagesHaveLoadedOrAreLoading) {
    PageLoading pages(table(), nullptr);
    EXPECT_FALSE(pages.loaded("main"));  // nothing before its window exists
    pages.created("main");
    pages.shown("logs");
    std::vector<std::string> loaded;
    for (const std::string& label : six) {
        if (pages.loaded(label)) loaded.push_back(label);
    }
    EXPECT_THAT(loaded, ElementsAre("main", "logs"));
    EXPECT_FALSE(pages.loaded("unknown"));
}

}  // namespace
}  // namespace zarvi::platform
