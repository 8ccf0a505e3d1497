#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "platform/shell/first_frame.hpp"

namespace zarvi::platform {
namespace {

using namespace std::chrono_literals;

// The stand-in comes first wherever the view may have no copy of its page: at the first show
// and after every hide from the moment WebKit may drop the copy; after a short hide WebKit
// draws its copy at once.
TEST(FirstFrameTest, TheStandInComesFirstWhereTheViewMayHaveNoCopyOfItsPage) {
    const struct {
        const char* name;
        std::optional<std::chrono::milliseconds> hidden_for;  // none: never shown before
        bool stand_in;
    } cases[] = {
        {"the first show", std::nullopt, true},
        {"shown again at once", 0ms, false},
        {"after a hide of 1.9 s", 1900ms, false},
        {"after a hide of 2 s", 2000ms, true},
        {"after a hide of 3 s", 3000ms, true},
        {"after a hide of 11 s", 11s, true},
        {"after a long hide", 10min, true},
    };
    const auto now = FirstFrame::Clock::now();
    for (const auto& c : cases) {
        std::optional<FirstFrame::Clock::time_point> hidden_at;
        if (c.hidden_for) hidden_at = now - *c.hidden_for;
        EXPECT_EQ(FirstFrame::stand_in_first(hidden_at, now), c.stand_in) << c.name;
    }
}

}  // namespace
}  // namespace zarvi::platform
