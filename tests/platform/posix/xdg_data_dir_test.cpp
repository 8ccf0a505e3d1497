/*
 * Checks which folder is chosen for the application's data. An absolute XDG_DATA_HOME wins;
 * otherwise .local/share under HOME is used, and with HOME unset or empty the home from the
 * account entry. The provider gets both lookups as functions, so the cases run without touching
 * the real environment.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/xdg_data_dir.hpp"

namespace zarvi {
namespace {

struct DataDirCase {
    const char* name;
    // A missing entry means unset, while an empty string means set but empty. The cases expect
    // both to fall through to the next source.
    std::map<std::string, std::string> env;
    std::optional<std::string> account_home;
    std::optional<std::string> expected;  // empty: no directory can be found
};

TEST(DataDirTest, FollowsTheXdgRules) {
    const std::string app = "/com.halvek.zarvi-translator";
    const DataDirCase cases[] = {
        {"xdg absolute", {{"XDG_DATA_HOME", "/data/xdg"}, {"HOME", "/home/u"}}, "/etc/u", "/data/xdg" + app},
        {"xdg relative ignored",
         {{"XDG_DATA_HOME", "data/xdg"}, {"HOME", "/home/u"}},
         {},
         "/home/u/.local/share" + app},
        {"xdg empty ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, {}, "/home/u/.local/share" + app},
        {"xdg unset", {{"HOME", "/home/u"}}, {}, "/home/u/.local/share" + app},
        {"home empty: account entry", {{"HOME", ""}}, "/var/lib/u", "/var/lib/u/.local/share" + app},
        {"home unset: account entry", {}, "/var/lib/u", "/var/lib/u/.local/share" + app},
        {"no home at all", {}, {}, {}},
        {"xdg wins without home", {{"XDG_DATA_HOME", "/x"}}, {}, "/x" + app},
    };
    for (const auto& c : cases) {
        // Captures the current case by reference, which is enough because the provider is used
        // within this iteration.
        const platform::EnvLookup env = [&c](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        const platform::HomeLookup home = [&c] { return c.account_home; };
        auto dir = platform::XdgDataDirProvider(env, home).app_data_dir();
        if (c.expected) {
            ASSERT_TRUE(dir) << c.name << ": " << dir.error();
            EXPECT_EQ(dir->string(), *c.expected) << c.name;
        } else {
            // With no home from either source the result is an error, not a relative or made-up
            // path.
            EXPECT_FALSE(dir) << c.name;
        }
    }
}

}  // namespace
}  // namespace zarvi
