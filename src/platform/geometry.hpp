#pragma once

#include <cstdint>

namespace zarvi::platform {

// Physical pixels of the virtual desktop.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct CursorPosition {
    double x = 0;
    double y = 0;
};

struct Monitor {
    PhysicalPosition position;  // full rectangle
    PhysicalSize size;
    PhysicalPosition work_position;  // the part not covered by panels
    PhysicalSize work_size;
    double scale_factor = 1.0;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace zarvi::platform
