#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/xdg_data_dir.hpp"
#include "storage/database/database.hpp"
#include "storage/database/mask_path.hpp"
#include "support/temp_dir.hpp"

namespace zarvi {
namespace {

struct DataDirCase {
    const char* name;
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
            EXPECT_FALSE(dir) << c.name;
        }
    }
}

TEST(DataDirTest, CreatedDirectoriesAreReadableByTheUserOnly) {
    testing::TempDir tmp;
    const auto target = tmp.path() / "a" / "b" / "c";
    ASSERT_TRUE(create_private_dir_all(target));
    for (const auto& dir : {tmp.path() / "a", tmp.path() / "a" / "b", target}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U) << dir;
    }
    // Existing directories are fine and keep their mode.
    ::chmod(target.c_str(), 0750);
    ASSERT_TRUE(create_private_dir_all(target));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0750U);
}

TEST(DataDirTest, CreationFailureNamesTheWholeTarget) {
    testing::TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    const auto target = tmp.path() / "file" / "sub" / "dir";
    auto created = create_private_dir_all(target);
    ASSERT_FALSE(created);
    // Masking the target must hide every path in the text, also the failing parent.
    const std::string masked = mask_path(created.error(), target, app_data_dir_placeholder);
    EXPECT_EQ(masked.find(tmp.path().string()), std::string::npos) << masked;
    EXPECT_NE(masked.find("[应用数据目录]"), std::string::npos) << masked;
}

TEST(MaskPathTest, ReplacesExactOccurrencesOnly) {
    struct Case {
        const char* message;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"open /a/b failed", "", "open /a/b failed"}, {"/a/b and /a/b again", "/a/b", "[P] and [P] again"},
        {"/A/B failed", "/a/b", "/A/B failed"},       {"/a/bb", "/a/b", "[P]b"},
        {"/a/b/a/b/a/b", "/a/b/a/b", "[P]/a/b"},  // left to right, no overlap
        {"nothing here", "/a/b", "nothing here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_path(c.message, c.path, "[P]"), c.expected) << c.message << " / " << c.path;
    }
}

TEST(MaskPathTest, PathsThatAreNotUtf8AreMatchedAsTheirLossyText) {
    const std::filesystem::path odd(
        "/tmp/\xFF"
        "dir");
    EXPECT_EQ(path_to_text_lossy(odd),
              "/tmp/\xEF\xBF\xBD"
              "dir");
    EXPECT_EQ(mask_path("at /tmp/\xEF\xBF\xBD"
                        "dir!",
                        odd, "[P]"),
              "at [P]!");
    // A truncated sequence becomes one replacement character.
    EXPECT_EQ(path_to_text_lossy("\xE4\xBD"), "\xEF\xBF\xBD");
    EXPECT_EQ(path_to_text_lossy("目录"), "目录");
}

}  // namespace
}  // namespace zarvi
