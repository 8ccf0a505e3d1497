#pragma once

#include <cstdint>

namespace zarvi::platform {

// Whether `time` lies at or after `since` on the window system's input clock (the X
// server's time: milliseconds in 32 bits that wrap about every 49 days), taking the nearer
// of the two ways round.
constexpr bool at_or_after_on_input_clock(std::uint32_t time, std::uint32_t since) {
    return time - since <= 0x7fff'ffffU;
}

}  // namespace zarvi::platform
