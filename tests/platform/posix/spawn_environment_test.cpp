/*
 * Checks how the environment of a new process is put together from a base list and added entries.
 * Base entries whose name is also added are left out, the rest keep their order, the added ones
 * follow, and a null closes the list. The result holds pointers into the caller's strings, so
 * those must outlive it.
 */
#include "platform/posix/spawn_environment.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarvi::platform::posix {
namespace {

std::vector<std::string> texts(const std::vector<const char*>& environment) {
    EXPECT_FALSE(environment.empty());
    EXPECT_EQ(environment.back(), nullptr) << "closed by a null";
    std::vector<std::string> out;
    // Stops before the closing null. Writing i + 1 instead of size() - 1 avoids wrapping around on
    // an empty list.
    for (std::size_t i = 0; i + 1 < environment.size(); ++i) out.emplace_back(environment[i]);
    return out;
}

// What a restart hands the new process replaces every entry of its name, and only those.
TEST(SpawnEnvironment, AddedEntriesReplaceEveryEntryOfTheirName) {
    // Names are compared whole: the _FILE entry and the shorter ZARVI_LEGACY stay. Both stale
    // values go, and so does the entry that has no equals sign.
    const char* base[] = {"HOME=/home/u",
                          "ZARVI_LEGACY_SECRET_KEY=stale",
                          "ZARVI_LEGACY_SECRET_KEY_FILE=/kept",
                          "ZARVI_LEGACY=kept",
                          "ZARVI_LEGACY_SECRET_KEY=second stale",
                          "ZARVI_LEGACY_SECRET_KEY",
                          "PATH=/bin",
                          nullptr};
    const char* added[] = {"ZARVI_LEGACY_SECRET_KEY=handed"};
    EXPECT_EQ(texts(environment_with(base, added)),
              (std::vector<std::string>{"HOME=/home/u", "ZARVI_LEGACY_SECRET_KEY_FILE=/kept", "ZARVI_LEGACY=kept",
                                        "PATH=/bin", "ZARVI_LEGACY_SECRET_KEY=handed"}));
}

TEST(SpawnEnvironment, NothingAddedKeepsTheEnvironmentAsItIs) {
    const char* base[] = {"HOME=/home/u", "A=", "=odd", nullptr};
    EXPECT_EQ(texts(environment_with(base, {})), (std::vector<std::string>{"HOME=/home/u", "A=", "=odd"}));
    // A null base counts as an empty environment.
    EXPECT_TRUE(texts(environment_with(nullptr, {})).empty());
}

TEST(SpawnEnvironment, PointsIntoWhatItWasGivenWithoutCopies) {
    const char* base[] = {"HOME=/home/u", nullptr};
    const char* added[] = {"SECRET=x"};
    const auto environment = environment_with(base, added);
    ASSERT_EQ(environment.size(), 3u);
    // Comparing const char* values compares addresses, so an equal copy of the text would fail.
    EXPECT_EQ(environment[0], base[0]);
    EXPECT_EQ(environment[1], added[0]) << "the secret's only copy stays the caller's, which wipes it";
}

}  // namespace
}  // namespace zarvi::platform::posix
