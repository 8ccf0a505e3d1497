/*
 * Checks that work can run on a thread with a requested stack size, and that the platform's data
 * folder is the one the known-folder provider gives.
 */
#include <windows.h>

#include <cstddef>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/windows/known_folder_data_dir.hpp"

namespace zarvi::platform {
namespace {

TEST(WindowsPlatform, RunsTheWorkToItsEndOnAThreadWithTheStackAskedFor) {
    // More than the executable's default reservation (1 MiB).
    constexpr std::size_t asked = 8 * 1024 * 1024;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    std::thread::id ran_on;
    ASSERT_TRUE(run_on_large_stack(asked, [&] {
        // Reports the stack of the calling thread, so it has to be asked from inside the work.
        GetCurrentThreadStackLimits(&low, &high);
        ran_on = std::this_thread::get_id();
    }));
    // The reservation may be rounded up, so it is only bounded from below.
    EXPECT_GE(high - low, asked);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(WindowsPlatform, TheDataFolderIsTheKnownFolders) {
    const auto expected = windows::KnownFolderDataDirProvider().app_data_dir();
    const auto dir = data_dir_provider().app_data_dir();
    ASSERT_TRUE(expected && dir);
    EXPECT_EQ(*dir, *expected);
}

}  // namespace
}  // namespace zarvi::platform
