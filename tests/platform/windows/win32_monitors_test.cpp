/*
 * Compares the monitors and cursor position that the platform code reports with a desktop of known
 * size. Layout and cursor are read in this process; the scale is read in a child process, which
 * prints its monitors as JSON, because the DPI setting must be in place before a process starts.
 */
#include "platform/windows/win32_monitors.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_roles.hpp"
#include "desktop.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using namespace zarvi::windows_tests;

TEST(DesktopMonitors, TheScreenWithItsWorkArea) {
    const auto monitors = list_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_EQ(monitors->size(), 1u);
    const Monitor& m = monitors->front();
    EXPECT_EQ(m.position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(m.size, (PhysicalSize{screen_width, screen_height}));
    EXPECT_EQ(m.work_position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(m.work_size, (PhysicalSize{screen_width, work_area_height}));

    const auto primary = primary_monitor();
    ASSERT_TRUE(primary);
    // The result holds an optional: the assertion above shows only that the query succeeded, and
    // this comparison also requires a primary monitor to be present.
    EXPECT_EQ(*primary, std::optional<Monitor>(m));
}

TEST(DesktopMonitors, TheCursorIsOnTheScreen) {
    ASSERT_TRUE(::SetCursorPos(300, 200));
    // The pointer moves on the X server, which answers a little later.
    ShellResult<CursorPosition> cursor;
    EXPECT_TRUE(eventually([&] {
        cursor = cursor_position();
        return cursor && cursor->x == 300 && cursor->y == 200;
    })) << (cursor ? std::to_string(cursor->x) + "," + std::to_string(cursor->y) : cursor.error());
}

// The scale follows the desktop's DPI setting, which a process reads when it starts.
TEST(DesktopMonitors, ScaleAt96And144Dpi) {
    // A scale of 1 stands for 96 DPI, so 144 DPI gives 144 / 96 = 1.5.
    struct Case {
        DWORD dpi;
        double scale;
    };
    for (const Case c : {Case{96, 1.0}, Case{144, 1.5}}) {
        // Must come before the child is started, and stays in force until the end of the round.
        const ScopedLogPixels setting(c.dpi);
        const auto child = run_self({"monitors"});
        ASSERT_EQ(child.exit_code, 0) << c.dpi;
        const auto monitors = nlohmann::json::parse(child.output);
        ASSERT_EQ(monitors.size(), 1u) << c.dpi;
        EXPECT_EQ(monitors[0]["scale"].get<double>(), c.scale) << c.dpi;
        // Physical pixels whatever the scale: the process is DPI aware.
        EXPECT_EQ(monitors[0]["width"].get<std::uint32_t>(), screen_width) << c.dpi;
        EXPECT_EQ(monitors[0]["height"].get<std::uint32_t>(), screen_height) << c.dpi;
        EXPECT_EQ(monitors[0]["work_height"].get<std::uint32_t>(), work_area_height) << c.dpi;
    }
}

}  // namespace
}  // namespace zarvi::platform::windows
