#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "platform/shell/user_action_time.hpp"

namespace zarvi::platform {
namespace {

TEST(UserActionTime, KeepsTheLatestActionOnTheWrappingClock) {
    struct Noted {
        const char* name;
        std::initializer_list<std::uint32_t> noted;
        std::optional<std::uint32_t> latest;
    };
    const Noted cases[] = {
        {"nothing noted", {}, std::nullopt},
        {"a later action replaces", {1000, 2000}, 2000},
        {"an earlier one, queued behind, does not", {2000, 1000}, 2000},
        {"the clock's wrap: just after it is later", {0xffff'ff00U, 0x0000'0100U}, 0x0000'0100U},
        {"the clock's wrap: just before it is earlier", {0x0000'0100U, 0xffff'ff00U}, 0x0000'0100U},
        // The X clock passes 2^31 ms after 24.9 days of the server's uptime: from there on
        // every time is "before" the 0 that stands for nothing noted yet.
        {"the clock's upper half: the first time", {0x8000'0100U}, 0x8000'0100U},
        {"the clock's upper half: a later action replaces", {0x9000'0000U, 0x9000'1000U}, 0x9000'1000U},
        {"0 is no time", {1000, 0}, 1000},
        {"0 alone is none", {0}, std::nullopt},
    };
    for (const Noted& c : cases) {
        UserActionTime time;
        for (std::uint32_t t : c.noted) time.note(t);
        EXPECT_EQ(time.latest(), c.latest) << c.name;
    }
}

}  // namespace
}  // namespace zarvi::platform
