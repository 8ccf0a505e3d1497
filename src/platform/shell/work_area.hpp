#pragma once

#include "platform/geometry.hpp"

namespace zarvi::platform {

// The outer position nearest to `position` at which a window of `outer` size lies wholly
// inside the monitor's work area (the part no panel covers). A window wider or taller than
// the work area keeps its left or top edge at the work area's.
PhysicalPosition inside_work_area(PhysicalPosition position, PhysicalSize outer, const Monitor& monitor);

}  // namespace zarvi::platform
