/*
 * Checks how `inside_work_area` places a window on a monitor, using a table of positions, sizes
 * and expected results. `paneled` builds the monitors, so that a case needs to state only the
 * monitor's corner and the height of its panels.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/shell/work_area.hpp"

namespace zarvi::platform {
namespace {

// A 1920x1080 monitor at (x, y) whose work area leaves out a panel: `top` lines at the
// top and `bottom` lines at the bottom.
Monitor paneled(std::int32_t x, std::int32_t y, std::uint32_t top, std::uint32_t bottom) {
    // The subtraction is unsigned, so the two panels together must not exceed 1080 lines. With 30
    // at the top and none at the bottom, a monitor at (0, 0) gets a work area starting at (0, 30)
    // that is 1920x1050.
    return Monitor{{x, y}, {1920, 1080}, {x, y + static_cast<std::int32_t>(top)}, {1920, 1080 - top - bottom}, 1.0};
}

TEST(InsideWorkArea, MovesAWindowOnlyAsFarAsItMustBeInside) {
    struct Placement {
        const char* what;
        Monitor monitor;
        PhysicalPosition at;
        PhysicalSize outer;
        PhysicalPosition expected;
    };
    const Placement cases[] = {
        {"inside already", paneled(0, 0, 0, 0), {600, 54}, {720, 400}, {600, 54}},
        {"the settings window 20 px below the screen", paneled(0, 0, 0, 0), {560, 280}, {800, 820}, {560, 260}},
        {"under a top panel", paneled(0, 0, 30, 0), {600, 10}, {720, 400}, {600, 30}},
        {"over a bottom panel", paneled(0, 0, 0, 48), {100, 900}, {400, 300}, {100, 732}},
        {"exactly at the work area's bottom edge", paneled(0, 0, 0, 48), {0, 732}, {400, 300}, {0, 732}},
        {"off the left edge", paneled(0, 0, 0, 0), {-40, 54}, {400, 300}, {0, 54}},
        {"off the right edge", paneled(0, 0, 0, 0), {1700, 54}, {400, 300}, {1520, 54}},
        {"wider than the screen", paneled(0, 0, 0, 0), {-40, 54}, {2000, 300}, {0, 54}},
        {"taller than the work area", paneled(0, 0, 30, 0), {0, 200}, {400, 1200}, {0, 30}},
        {"on a monitor left of the primary", paneled(-1920, 0, 0, 0), {-100, 54}, {720, 400}, {-720, 54}},
        {"on a monitor above the primary", paneled(0, -1080, 0, 0), {600, 0}, {720, 400}, {600, -400}},
        {"a monitor without a work area", Monitor{}, {50, 50}, {10, 10}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inside_work_area(c.at, c.outer, c.monitor), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zarvi::platform
