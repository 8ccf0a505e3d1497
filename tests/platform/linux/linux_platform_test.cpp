/*
 * Checks that run_on_large_stack runs work on another thread with at least the requested stack, or
 * reports failure without running it, and that the platform's data folder matches the XDG
 * provider's.
 */
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/posix/xdg_data_dir.hpp"

namespace zarvi::platform {
namespace {

std::size_t current_stack_size() {
    pthread_attr_t attr;
    // Reads the running thread's actual attributes; a failure gives 0, which cannot pass the size
    // check below.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

TEST(LinuxPlatform, RunsTheWorkToItsEndOnAThreadWithTheStackAskedFor) {
    // More than a thread gets by default (8 MiB under the usual limit).
    constexpr std::size_t asked = 24 * 1024 * 1024;
    std::size_t stack = 0;
    std::thread::id ran_on;
    ASSERT_TRUE(run_on_large_stack(asked, [&] {
        stack = current_stack_size();
        ran_on = std::this_thread::get_id();
    }));
    // At least, not exactly: the system may round the size up.
    EXPECT_GE(stack, asked);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(LinuxPlatform, RefusesAStackTheSystemWillNotMake) {
    bool ran = false;
    EXPECT_FALSE(run_on_large_stack(1, [&] { ran = true; }));  // below PTHREAD_STACK_MIN
    EXPECT_FALSE(ran);
}

TEST(LinuxPlatform, TheDataFolderFollowsTheXdgRules) {
    // Both providers read the same environment, so their answers are compared without spelling out
    // a path.
    const auto expected = XdgDataDirProvider().app_data_dir();
    const auto dir = data_dir_provider().app_data_dir();
    ASSERT_TRUE(expected && dir);
    EXPECT_EQ(*dir, *expected);
}

}  // namespace
}  // namespace zarvi::platform
