/*
 * Covers window resizing at two levels: the pure layout calculation, fed with plain numbers, and
 * the resize functions, run against a fake shell that records operations as text. The fixture
 * gives each test a new shell with the standard windows. A typical shell test sets a window's
 * geometry, calls one function and compares the recorded setters, their order included, with the
 * expected text. The main window is sized in logical pixels against 80 % of its monitor; adaptive
 * windows are sized and moved in physical pixels within a work area.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/system/resize.hpp"
#include "support/fake_shell.hpp"

namespace zarvi::commands {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::fake::FakeShell;
using platform::fake::FakeWindow;
using platform::fake::FakeWindowGeometry;
using ::testing::ElementsAre;

// At scale 1 the 24-pixel margin leaves a band from 24 to 1896 across and from 24 to 1016 down, so
// the room is 1040 - 48 = 992. With outer_y at 900 even a window of the 160 floor reaches below
// 1016 and has to move up.
AdaptiveLayoutInput base(double requested) {
    return {.requested_height = requested,
            .scale_factor = 1,
            .work_x = 0,
            .work_y = 0,
            .work_width = 1920,
            .work_height = 1040,
            .outer_x = 100,
            .outer_y = 900,
            .outer_width = 400,
            .frame_height = 0};
}

// The height is raised to the 160 floor first and cut to the room after, so a small room wins:
// with work_height 100 the room is 52, and a request of 10 becomes 160, then 52. The capped flag
// compares the request itself with the room, with half a pixel of slack: 10 is under 52 and gives
// false, 992.6 is 0.6 over 992 and gives true.
TEST(AdaptiveLayout, Table) {
    struct Case {
        const char* what;
        AdaptiveLayoutInput in;
        // Rows give x, y, height, max_height and capped in that order; the position is in physical
        // pixels, both heights are in logical ones.
        AdaptiveLayout expected;
    };
    // Takes the input by value, so a row changes its own copy of the base.
    auto with = [](AdaptiveLayoutInput in, auto change) {
        change(in);
        return in;
    };
    // A window outside the band is moved to its nearest edge: outer_x 1800 becomes 1896 - 400 =
    // 1496. One larger than the band is centred on it, even if it then leaves the work area: 24 +
    // (1872 - 2000) * 0.5 = -40. With work_height 0 the room would be negative, so the height is
    // held at 1 and y becomes 24 - 49 * 0.5 = -0.5.
    const Case cases[] = {
        {"fits, moved up to the bottom margin", base(300), {100, 716, 300, 992, false}},
        {"raised to the floor", base(100), {100, 856, 160, 992, false}},
        {"cut to the room", base(1200), {100, 24, 992, 992, true}},
        {"within half a pixel is not capped", base(992.4), {100, 24, 992, 992, false}},
        {"just over half a pixel is capped", base(992.6), {100, 24, 992, 992, true}},
        {"tiny work area", with(base(500), [](auto& i) { i.work_height = 100; }), {100, 24, 52, 52, true}},
        {"tiny work area, small request", with(base(10), [](auto& i) { i.work_height = 100; }), {100, 24, 52, 52, false}},
        {"wider than the band: centred on it",
         with(base(300), [](auto& i) { i.outer_width = 2000; }),
         {24 + (1872 - 2000) * 0.5, 716, 300, 992, false}},
        {"left of the band", with(base(300), [](auto& i) { i.outer_x = -50; }), {24, 716, 300, 992, false}},
        {"right of the band", with(base(300), [](auto& i) { i.outer_x = 1800; }), {1496, 716, 300, 992, false}},
        {"above the band", with(base(300), [](auto& i) { i.outer_y = 0; }), {100, 24, 300, 992, false}},
        {"frame counts against the room",
         with(base(2000), [](auto& i) { i.frame_height = 32; }),
         {100, 24, 960, 960, true}},
        {"scale 2: margin 48 physical, room in logical pixels",
         with(base(300), [](auto& i) { i.scale_factor = 2; i.work_height = 2080; i.outer_y = 0; }),
         {100, 48, 300, 992, false}},
        {"no room at all", with(base(300), [](auto& i) { i.work_height = 0; }),
         {100, 24 + (0 - 24 - 24 - 1) * 0.5, 1, 1, true}},
        {"offset work area", with(base(300), [](auto& i) { i.work_x = -1920; i.work_y = 200; i.outer_x = 0; i.outer_y = 0; }),
         {-1920 + 1896 - 400, 224, 300, 992, false}},
    };
    for (const auto& c : cases) {
        const auto got = compute_adaptive_layout(c.in);
        EXPECT_DOUBLE_EQ(got.x, c.expected.x) << c.what;
        EXPECT_DOUBLE_EQ(got.y, c.expected.y) << c.what;
        EXPECT_DOUBLE_EQ(got.height, c.expected.height) << c.what;
        EXPECT_DOUBLE_EQ(got.max_height, c.expected.max_height) << c.what;
        EXPECT_EQ(got.capped, c.expected.capped) << c.what;
    }
}

// The room is a physical length divided by the scale, so a scale of 0 must be replaced before the
// division or the results would not be finite.
TEST(AdaptiveLayout, ScaleFactorIsKeptAboveZero) {
    auto in = base(300);
    in.scale_factor = 0;
    const auto got = compute_adaptive_layout(in);
    EXPECT_TRUE(std::isfinite(got.x));
    EXPECT_TRUE(std::isfinite(got.y));
    EXPECT_TRUE(std::isfinite(got.max_height));
    EXPECT_GE(got.max_height, 1.0);
}

TEST(AdaptiveResizeResultJson, FieldOrder) {
    // The heights are floating-point values, so a whole 300 is written as 300.0.
    EXPECT_EQ(to_json(AdaptiveResizeResult{300, 992, false}).dump(), R"({"height":300.0,"max_height":992.0,"capped":false})");
}

class ResizeTest : public ::testing::Test {
protected:
    void SetUp() override { shell->add_standard_windows(); }

    std::shared_ptr<FakeWindow> window(std::string_view label) { return shell->fake_window(label); }
    // Keeps the setters in call order and drops the reads: "main.set_inner_size_logical 600x200"
    // stays, "main.inner_size" goes.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const auto& op : shell->operations()) {
            if (op.find(".set_") != std::string::npos) out.push_back(op);
        }
        return out;
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
};

// The limit is 80 % of the monitor's logical height: 1080 / 1.5 * 0.8 = 576. The request is raised
// to 200 first and cut to the limit after, so on a monitor 200 high a request of 100 becomes 200,
// then 160. The width is kept in logical pixels: 900 / 1.5 = 600.
TEST_F(ResizeTest, MainWindowHeightTable) {
    struct Case {
        const char* what;
        std::optional<Monitor> monitor;
        double scale;
        PhysicalSize inner;
        double requested;
        std::vector<std::string> expected;
    };
    const Monitor fhd = FakeShell::monitor(0, 0, 1920, 1080);
    const Case cases[] = {
        {"raised to the floor", fhd, 1, {600, 400}, 120, {"main.set_inner_size_logical 600x200"}},
        {"capped at 80 % at scale 1.5", fhd, 1.5, {900, 600}, 1000, {"main.set_inner_size_logical 600x576"}},
        {"no monitor: 800", std::nullopt, 1, {600, 400}, 1000, {"main.set_inner_size_logical 600x800"}},
        {"within one logical pixel: nothing", fhd, 1.25, {750, 626}, 500, {}},  // 500.8 logical
        {"cap wins over the floor", FakeShell::monitor(0, 0, 800, 200), 1, {600, 400}, 100,
         {"main.set_inner_size_logical 600x160"}},
        {"not a number counts as 200", fhd, 1, {600, 400}, std::numeric_limits<double>::quiet_NaN(),
         {"main.set_inner_size_logical 600x200"}},
    };
    for (const auto& c : cases) {
        window("main")->set_geometry(FakeWindowGeometry{}.sized(c.inner.width, c.inner.height).scaled(c.scale).on(c.monitor));
        // Drops what earlier rows recorded, so that changes() holds this row's call alone.
        shell->clear_operations();
        ASSERT_TRUE(resize_main_window(*shell, c.requested)) << c.what;
        EXPECT_EQ(changes(), c.expected) << c.what;
    }
}

TEST_F(ResizeTest, MainWindowMissingIsNoFailure) {
    // This shell has no windows at all, unlike the fixture's. The call succeeds and asks the shell
    // for nothing that it records.
    auto lone = std::make_shared<FakeShell>();
    EXPECT_TRUE(resize_main_window(*lone, 500));
    EXPECT_TRUE(lone->operations().empty());
}

TEST_F(ResizeTest, MainWindowFailuresAreTheShellsText) {
    window("main")->set_geometry(FakeWindowGeometry{}.sized(600, 400).on(FakeShell::monitor(0, 0, 1920, 1080)));
    // One operation fails per round, and its text must come back unchanged. The request of 700
    // lies under the limit of 864 and far from the current 400, so the last round does reach the
    // setter.
    for (const char* op : {"main.inner_size", "main.scale_factor", "main.current_monitor", "main.set_inner_size_logical"}) {
        shell->fail(op, std::string("no ") + op);
        auto resized = resize_main_window(*shell, 700);
        ASSERT_FALSE(resized) << op;
        EXPECT_EQ(resized.error(), std::string("no ") + op);
        shell->clear_failure(op);
    }
}

// A growing main window's page is as tall as the window may become by resize_main_window,
// so that the page of a capped window is exactly as tall as the window.
TEST_F(ResizeTest, GrowingMainWindowHasThePageOfItsHeightLimit) {
    struct Case {
        const char* what;
        std::optional<Monitor> monitor;
        double scale;
        bool growing;
        std::vector<std::string> expected;
    };
    const Monitor fhd = FakeShell::monitor(0, 0, 1920, 1080);
    const Case cases[] = {
        {"80 % of the monitor", fhd, 1, true, {"main.set_page_height 864"}},
        {"in logical pixels", fhd, 1.5, true, {"main.set_page_height 576"}},
        {"no monitor: 800", std::nullopt, 1, true, {"main.set_page_height 800"}},
        {"no longer growing: as tall as the window", fhd, 1, false, {"main.set_page_height window"}},
    };
    for (const auto& c : cases) {
        // Geometry is given in physical pixels. Multiplying by the scale keeps the window 600
        // logical pixels wide in each row, which the 600x text below relies on.
        const auto physical = [&](double logical) { return static_cast<std::uint32_t>(logical * c.scale); };
        window("main")->set_geometry(
            FakeWindowGeometry{}.sized(physical(600), physical(400)).scaled(c.scale).on(c.monitor));
        shell->clear_operations();
        ASSERT_TRUE(set_main_window_growing(*shell, c.growing)) << c.what;
        EXPECT_EQ(changes(), c.expected) << c.what;

        // Where the page stops, a window grown to its limit stops too.
        if (!c.growing) continue;
        shell->clear_operations();
        ASSERT_TRUE(resize_main_window(*shell, 5000)) << c.what;
        // Takes the number after the last space, so "main.set_page_height 576" leads to a window
        // of 600x576. The request of 5000 is above the limit in each growing row.
        const std::string height = c.expected[0].substr(c.expected[0].rfind(' ') + 1);
        EXPECT_THAT(changes(), ElementsAre("main.set_inner_size_logical 600x" + height)) << c.what;
    }

    auto lone = std::make_shared<FakeShell>();
    EXPECT_TRUE(set_main_window_growing(*lone, true));
    EXPECT_TRUE(lone->operations().empty());
}

TEST_F(ResizeTest, GrowingFailuresAreTheShellsText) {
    window("main")->set_geometry(FakeWindowGeometry{}.sized(600, 400).on(FakeShell::monitor(0, 0, 1920, 1080)));
    // The reads come before the setter that uses their values; a failure in any of the three ends
    // the call with that operation's text.
    for (const char* op : {"main.current_monitor", "main.scale_factor", "main.set_page_height"}) {
        shell->fail(op, std::string("no ") + op);
        auto set = set_main_window_growing(*shell, true);
        ASSERT_FALSE(set) << op;
        EXPECT_EQ(set.error(), std::string("no ") + op);
        shell->clear_failure(op);
    }
}

// Both refusals come before the window is asked for anything, which the empty operation list at
// the end proves. The label decides the first one, so a valid height does not help the main or
// settings window.
TEST_F(ResizeTest, AdaptiveRefusesOtherWindowsAndBadHeights) {
    for (const char* label : {"main", "settings"}) {
        auto r = resize_adaptive_window(*window(label), 300);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("窗口 ") + label + " 不允许使用普通窗口自适应逻辑");
    }
    for (double h : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        auto r = resize_adaptive_window(*window("history"), h);
        ASSERT_FALSE(r) << h;
        EXPECT_EQ(r.error(), "内容高度必须是正数");
    }
    EXPECT_TRUE(shell->operations().empty());
}

TEST_F(ResizeTest, AdaptiveMovesAndResizes) {
    Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
    // The work area is 40 pixels shorter than the monitor, so max_height 992 shows that the work
    // area is what counts: 1040 - 48. The bottom margin then puts y at 1016 - 300 = 716.
    m.work_size = {1920, 1040};
    window("logs")->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).on(m));
    auto r = resize_adaptive_window(*window("logs"), 300);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->height, 300);
    EXPECT_EQ(r->max_height, 992);
    EXPECT_FALSE(r->capped);
    EXPECT_EQ(changes(), (std::vector<std::string>{"logs.set_inner_size_physical 400x300", "logs.set_outer_position 100,716"}));
    // Both monitors are always asked, the current one first, then the window's geometry.
    const auto ops = shell->operations();
    // Compares just the first six operations, the reads; the setters follow them and were checked
    // above through changes().
    EXPECT_THAT(std::vector<std::string>(ops.begin(), ops.begin() + 6),
                ElementsAre("logs.current_monitor", "logs.primary_monitor", "logs.scale_factor", "logs.inner_size",
                            "logs.outer_size", "logs.outer_position"));
}

TEST_F(ResizeTest, AdaptiveSkipsChangesOfOnePixelOrLess) {
    Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
    m.work_size = {1920, 1040};
    // The target is y 716 and height 300, so position and size are each exactly one pixel off, the
    // largest difference that is still left alone.
    window("about")->set_geometry(FakeWindowGeometry{}.at(100, 715).sized(400, 301).on(m));
    auto r = resize_adaptive_window(*window("about"), 300);
    ASSERT_TRUE(r);
    EXPECT_TRUE(changes().empty());
}

TEST_F(ResizeTest, AdaptiveUsesThePrimaryWorkAreaWithoutACurrentMonitor) {
    Monitor primary = FakeShell::monitor(0, 0, 1920, 1080);
    primary.work_position = {0, 100};
    primary.work_size = {1920, 980};
    shell->set_primary_monitor(primary);
    // No monitor is set on the window, so the primary one is used. At scale 2 the margin is 48
    // physical pixels: y becomes 100 + 48 = 148, and the request of 150 is raised to 160 logical,
    // which is 320 physical.
    window("history")->set_geometry(FakeWindowGeometry{}.at(100, 0).sized(400, 300).scaled(2));
    auto r = resize_adaptive_window(*window("history"), 150);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->height, 160);
    EXPECT_EQ(r->max_height, (980 - 96) / 2.0);
    EXPECT_EQ(changes(), (std::vector<std::string>{"history.set_inner_size_physical 400x320",
                                                   "history.set_outer_position 100,148"}));

    // With neither a current nor a primary monitor there is no work area to fit into, and the call
    // fails with a text of its own.
    shell->set_primary_monitor(std::nullopt);
    auto none = resize_adaptive_window(*window("history"), 150);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "无法获取窗口所在显示器的工作区");
}

TEST_F(ResizeTest, AdaptiveFailuresAreTheShellsText) {
    Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
    window("permissions")->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).framed(0, 30).on(m));
    for (const char* op : {"permissions.current_monitor", "permissions.primary_monitor", "permissions.scale_factor",
                           "permissions.inner_size", "permissions.outer_size", "permissions.outer_position",
                           "permissions.set_inner_size_physical", "permissions.set_outer_position"}) {
        shell->fail(op, std::string("failed ") + op);
        auto r = resize_adaptive_window(*window("permissions"), 300);
        ASSERT_FALSE(r) << op;
        EXPECT_EQ(r.error(), std::string("failed ") + op);
        shell->clear_failure(op);
        // Puts the window back to its starting size and place, so that each round again needs both
        // a resize and a move and can reach the operation that is to fail.
        window("permissions")->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).framed(0, 30).on(m));
    }
}

// The size is set before the position and is not rolled back: after the failed move the window is
// 300 high but still at 100,900.
TEST_F(ResizeTest, AFailedMoveKeepsTheNewSize) {
    Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
    window("logs")->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).on(m));
    shell->fail("logs.set_outer_position", "cannot move");
    ASSERT_FALSE(resize_adaptive_window(*window("logs"), 300));
    EXPECT_EQ(window("logs")->geometry().inner, (PhysicalSize{400, 300}));
    EXPECT_EQ(window("logs")->geometry().position, (PhysicalPosition{100, 900}));
}

}  // namespace
}  // namespace zarvi::commands
