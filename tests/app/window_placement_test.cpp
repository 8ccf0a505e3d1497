/*
 * Checks where windows are placed: centred across a monitor, with the top 5 % of its height down,
 * then shifted to fit the work area. centred_top_position() and monitor_at() are tested as plain
 * arithmetic; the two placement functions run on a fake shell and window whose geometry and
 * recorded operations show the result. One placement takes the window's own monitor, the other
 * looks up the monitor under the cursor and falls back to the current and then the primary one.
 * The shell's monitor list and the window's monitor are set separately, so a test must arrange
 * whichever its function reads.
 */
#include <algorithm>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/window_placement.hpp"
#include "support/fake_shell.hpp"

namespace zarvi::app {
namespace {

using platform::CursorPosition;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::fake::FakeShell;
using platform::fake::FakeWindow;
using platform::fake::FakeWindowGeometry;
using ::testing::Contains;
using ::testing::Not;

TEST(CentredTopPosition, Arithmetic) {
    struct Case {
        Monitor monitor;
        std::uint32_t width;
        PhysicalPosition expected;
    };
    // The offset is truncated before the monitor's origin is added. For width 2001 at x = 100,
    // (1920 - 2001) / 2 = -40.5 becomes -40 and gives 60; adding first would give 59.5 and so 59.
    // Its y is -1080 + 54 = -1026.
    const Case cases[] = {
        {FakeShell::monitor(0, 0, 1920, 1080), 720, {600, 54}},
        {FakeShell::monitor(0, 0, 1920, 1080), 721, {599, 54}},      // 599.5 truncated
        {FakeShell::monitor(0, 0, 1680, 1050), 720, {480, 52}},      // 52.5 truncated
        {FakeShell::monitor(-1920, 0, 1920, 1080), 720, {-1320, 54}},
        {FakeShell::monitor(0, 0, 1920, 1080), 2000, {-40, 54}},     // overhangs both sides
        {FakeShell::monitor(100, -1080, 1920, 1080), 2001, {60, -1026}},  // -40.5 truncated toward zero
        {FakeShell::monitor(0, 0, 0, 0), 0, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(centred_top_position(c.monitor, c.width), c.expected)
            << c.monitor.position.x << "," << c.monitor.position.y << " " << c.monitor.size.width << "x"
            << c.monitor.size.height << " window " << c.width;
    }
}

// A monitor holds its left and top edges but not its right and bottom ones, so two side by side
// never both claim a point. Fractions count as they are: 1919.999 is still on the left monitor.
TEST(MonitorAt, LeftAndTopEdgesBelongToTheMonitor) {
    const Monitor left = FakeShell::monitor(0, 0, 1920, 1080);
    const Monitor right = FakeShell::monitor(1920, 0, 1280, 1024);
    const Monitor both[] = {left, right};
    EXPECT_EQ(monitor_at(both, {0, 0}), left);
    EXPECT_EQ(monitor_at(both, {1919.999, 1079.5}), left);
    EXPECT_EQ(monitor_at(both, {1920, 0}), right);
    EXPECT_EQ(monitor_at(both, {1920 + 1280, 0}), std::nullopt);
    EXPECT_EQ(monitor_at(both, {100, 1080}), std::nullopt);
    EXPECT_EQ(monitor_at(both, {-0.5, 10}), std::nullopt);
    const Monitor only_left[] = {left};
    EXPECT_EQ(monitor_at(only_left, {1920, 10}), std::nullopt);
    // x = 1950 lies in both, in 1920 to 3200 and in 1900 to 2000, so only the order of the list
    // decides.
    const Monitor overlapping[] = {right, FakeShell::monitor(1900, 0, 100, 100)};
    EXPECT_EQ(monitor_at(overlapping, {1950, 10}), right);  // the first in the system's order
}

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = shell->add_window("main");
        // No test expects a placed window at 7,7, so finding it there means that it was not moved.
        // It has no monitor until a test gives it one.
        window->set_geometry(FakeWindowGeometry{}.at(7, 7).sized(720, 400));
    }
    // Changes only the monitor the window reports, not the shell's list, which set_monitors()
    // fills.
    void on_monitor(const Monitor& m) {
        auto g = window->geometry();
        g.monitor = m;
        window->set_geometry(g);
    }
    std::vector<std::string> moves() const {
        std::vector<std::string> out;
        for (const auto& op : shell->operations()) {
            if (op.starts_with("main.set_outer_position")) out.push_back(op);
        }
        return out;
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<FakeWindow> window;
};

TEST_F(PlacementTest, CurrentMonitorUsesTheFullRectangleNotTheWorkArea) {
    Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
    // 5 % of the full height gives 54, already below the panel. Measured from the work area it
    // would be 40 + 52 = 92.
    m.work_position = {0, 40};  // a panel along the top
    m.work_size = {1920, 1040};
    on_monitor(m);
    ASSERT_TRUE(place_window_on_current_monitor(*window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{600, 54}));
}

TEST_F(PlacementTest, BothPlacementsKeepTheWindowWhollyInsideTheWorkArea) {
    struct Case {
        const char* what;
        PhysicalPosition work_position;
        platform::PhysicalSize work_size;
        platform::PhysicalSize inner;
        PhysicalPosition expected;
    };
    // The bottom and right limits give way to the top and left ones when the window is too big.
    // Case 1 raises y from 54 to 80. In case 2 the bottom limit would be 80 + 1000 - 1100 = -20,
    // so the top, 80, wins. Case 3 lowers y to 1032 - 1000 = 32. Case 4 moves x from -40 to 0, and
    // case 5 from 600 to 1500, though the window then runs past the right edge.
    const Case cases[] = {
        {"a panel along the top taller than 5 %", {0, 80}, {1920, 1000}, {720, 400}, {600, 80}},
        {"taller than the work area below a panel", {0, 80}, {1920, 1000}, {720, 1100}, {600, 80}},
        {"reaching under a bottom panel", {0, 0}, {1920, 1032}, {720, 1000}, {600, 32}},
        {"wider than the monitor", {0, 0}, {1920, 1080}, {2000, 400}, {0, 54}},
        {"a panel along the left", {1500, 0}, {420, 1080}, {720, 400}, {1500, 54}},
    };
    for (const auto& c : cases) {
        Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
        m.work_position = c.work_position;
        m.work_size = c.work_size;
        shell->set_monitors({m});
        // Under the top or left panels this point is outside the work area, yet it must still find
        // the monitor, since the lookup goes by the full rectangle.
        shell->set_cursor({10, 10});
        window->set_geometry(FakeWindowGeometry{}.at(7, 7).sized(c.inner.width, c.inner.height).on(m));
        ASSERT_TRUE(place_window_on_current_monitor(*window)) << c.what;
        EXPECT_EQ(window->geometry().position, c.expected) << c.what << ", current monitor";
        // Back to 7,7, so that the second placement cannot pass on the position the first one
        // left.
        window->set_geometry(FakeWindowGeometry{}.at(7, 7).sized(c.inner.width, c.inner.height).on(m));
        ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window)) << c.what;
        EXPECT_EQ(window->geometry().position, c.expected) << c.what << ", cursor's monitor";
    }
}

TEST_F(PlacementTest, CurrentMonitorCountsTheFrame) {
    auto g = window->geometry();
    // The frame is the total added to the inner size, not a width per side: 720 + 2 = 722, and
    // (1920 - 722) / 2 = 599.
    g.frame = {2, 30};
    g.monitor = FakeShell::monitor(0, 0, 1920, 1080);
    window->set_geometry(g);
    ASSERT_TRUE(place_window_on_current_monitor(*window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{599, 54}));  // outer width 722
}

TEST_F(PlacementTest, WithoutAnyMonitorCurrentSucceedsInPlaceAndCursorFails) {
    ASSERT_TRUE(place_window_on_current_monitor(*window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{7, 7}));
    auto placed = place_window_on_cursor_monitor(*shell, *window);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "无法获取显示器信息");
    EXPECT_TRUE(moves().empty());
}

TEST_F(PlacementTest, CursorPicksTheMonitorUnderIt) {
    const Monitor left = FakeShell::monitor(-1920, 0, 1920, 1080);
    const Monitor right = FakeShell::monitor(0, 0, 2560, 1440);
    shell->set_monitors({left, right});
    // The window's own monitor is the right one, so the first result, on the left, can only come
    // from the cursor.
    on_monitor(right);

    shell->set_cursor({-1920, 500});  // on the left edge of the left monitor
    ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{-1320, 54}));

    shell->set_cursor({0, 0});  // the left monitor's right edge is the right monitor's
    ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{920, 72}));
}

TEST_F(PlacementTest, CursorOffEveryMonitorFallsBackToCurrentThenPrimary) {
    const Monitor current = FakeShell::monitor(0, 0, 1920, 1080);
    const Monitor primary = FakeShell::monitor(1920, 0, 1280, 1000);
    shell->set_monitors({current, primary});
    shell->set_primary_monitor(primary);
    shell->set_cursor({5000, 5000});

    on_monitor(current);
    ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{600, 54}));

    // With no current monitor the primary one is used: x = 1920 + (1280 - 720) / 2 = 2200 and y =
    // 5 % of 1000 = 50.
    window->set_geometry(FakeWindowGeometry{}.sized(720, 400));  // no current monitor
    ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{1920 + 280, 50}));

    shell->fail("main.current_monitor", "query failed");  // a failed fallback query is not reported
    on_monitor(current);
    ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window));
    EXPECT_EQ(window->geometry().position, (PhysicalPosition{1920 + 280, 50}));

    // The current_monitor failure above is still in force, so no fallback is left; the error is
    // the general text, not "query failed".
    shell->fail("main.primary_monitor", "query failed");
    auto placed = place_window_on_cursor_monitor(*shell, *window);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "无法获取显示器信息");
}

TEST_F(PlacementTest, ShellFailuresComeBackAsTheirText) {
    shell->set_monitors({FakeShell::monitor(0, 0, 1920, 1080)});
    on_monitor(FakeShell::monitor(0, 0, 1920, 1080));
    shell->set_cursor({10, 10});

    struct Case {
        const char* operation;
        bool cursor;   // place_window_on_cursor_monitor; else on_current
    };
    // A failing current_monitor is listed only for the placement that depends on it; the cursor's
    // placement treats it as no monitor and goes on to the primary one.
    const Case cases[] = {
        {"cursor_position", true},        {"available_monitors", true},   {"main.outer_size", true},
        {"main.set_outer_position", true}, {"main.outer_size", false},     {"main.current_monitor", false},
        {"main.set_outer_position", false},
    };
    for (const auto& c : cases) {
        shell->fail(c.operation, std::string("boom: ") + c.operation);
        auto placed = c.cursor ? place_window_on_cursor_monitor(*shell, *window) : place_window_on_current_monitor(*window);
        ASSERT_FALSE(placed) << c.operation;
        EXPECT_EQ(placed.error(), std::string("boom: ") + c.operation);
        // A failure stays in force until cleared, and one left over from an earlier call in the
        // placement would hide the next case's text.
        shell->clear_failure(c.operation);
    }
}

TEST_F(PlacementTest, NeitherShowsNorResizes) {
    shell->set_monitors({FakeShell::monitor(0, 0, 1920, 1080)});
    on_monitor(FakeShell::monitor(0, 0, 1920, 1080));
    ASSERT_TRUE(place_window_on_cursor_monitor(*shell, *window));
    ASSERT_TRUE(place_window_on_current_monitor(*window));
    for (const auto& op : shell->operations()) {
        EXPECT_THAT(op, Not(::testing::AnyOf(::testing::StartsWith("main.show"), ::testing::StartsWith("main.set_focus"),
                                             ::testing::StartsWith("main.set_inner_size"))));
    }
    EXPECT_FALSE(window->is_visible());
    EXPECT_THAT(shell->operations(), Contains("main.set_outer_position 600,54"));
}

}  // namespace
}  // namespace zarvi::app
