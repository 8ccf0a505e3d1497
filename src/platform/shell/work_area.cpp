/*
 * Moves a window into a monitor's work area by clamping each axis on its own, x with the widths
 * and y with the heights.
 */
#include "platform/shell/work_area.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zarvi::platform {
namespace {

std::int32_t along(std::int32_t at, std::uint32_t length, std::int32_t start, std::uint32_t room) {
    const std::int64_t first = start;
    // Worked out in 64 bits, as the sum can pass the 32-bit range. With start 100, room 800 and
    // length 300, last is 600, so a window at 700 moves to 600.
    const std::int64_t last = first + static_cast<std::int64_t>(room) - static_cast<std::int64_t>(length);
    // std::clamp needs ordered bounds, so a window longer than the room is handled before it.
    const std::int64_t placed = last < first ? first : std::clamp<std::int64_t>(at, first, last);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(placed, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

PhysicalPosition inside_work_area(PhysicalPosition position, PhysicalSize outer, const Monitor& monitor) {
    return {along(position.x, outer.width, monitor.work_position.x, monitor.work_size.width),
            along(position.y, outer.height, monitor.work_position.y, monitor.work_size.height)};
}

}  // namespace zarvi::platform
