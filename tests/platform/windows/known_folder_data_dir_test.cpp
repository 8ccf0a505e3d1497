/*
 * Checks where the provider puts the application's data folder: directly below the user's real
 * roaming folder, and nowhere when the lookup gives no usable path. The second test hands the
 * provider a lookup of its own, so each failure can be produced without changing the system.
 */
#include "platform/windows/known_folder_data_dir.hpp"

#include <gtest/gtest.h>

namespace zarvi::platform::windows {
namespace {

TEST(KnownFolderDataDir, IsTheRoamingAppDataFolderWithTheApplicationIdentifier) {
    const auto roaming = roaming_app_data_folder();
    ASSERT_TRUE(roaming) << roaming.error();
    EXPECT_TRUE(std::filesystem::is_directory(*roaming));
    EXPECT_EQ(roaming->filename(), "Roaming");

    const auto dir = KnownFolderDataDirProvider().app_data_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, *roaming / "com.halvek.zarvi-translator");
}

TEST(KnownFolderDataDir, FailsWhenTheKnownFolderCannotBeHad) {
    struct Case {
        const char* name;
        std::expected<std::filesystem::path, std::string> lookup;
        std::string error;
    };
    // A lookup that succeeds with an empty or relative path still counts as a failure, with a
    // message of its own, while an error of the lookup comes through unchanged.
    const Case cases[] = {
        {"lookup fails", std::unexpected(std::string("unknown path: no folder")), "unknown path: no folder"},
        {"empty path", std::filesystem::path(), "unknown path: no application data folder"},
        {"relative path", std::filesystem::path("AppData"), "unknown path: no application data folder"},
    };
    for (const Case& c : cases) {
        // The lambda refers to the case, which outlives the provider within each round.
        const KnownFolderDataDirProvider provider([&c] { return c.lookup; });
        const auto dir = provider.app_data_dir();
        ASSERT_FALSE(dir) << c.name;
        EXPECT_EQ(dir.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace zarvi::platform::windows
