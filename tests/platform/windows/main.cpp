// The test program's entry: either GoogleTest, or one of the child roles that tests start
// as a second process of this same executable ("--child <role> ...").
#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "platform/windows/win32_monitors.hpp"

int main(int argc, char** argv) {
    zarvi::platform::windows::enable_per_monitor_dpi_awareness();
    if (argc >= 3 && std::string_view(argv[1]) == "--child") return zarvi::windows_tests::run_child(argc - 2, argv + 2);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
