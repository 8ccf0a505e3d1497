#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace zarvi::platform {

// The time of the user's latest action aimed at the program (a click or key on one of its
// windows, a gesture, a tray menu choice, a second launch), on the window system's
// wrapping 32-bit millisecond clock. A window the program then brings forward is presented
// with it, so that the window manager's focus-stealing prevention weighs the request as that
// action. Any thread.
class UserActionTime {
public:
    // Kept when it is later than the time held; an earlier one (an event that was queued
    // behind a newer one) changes nothing.
    void note(std::uint32_t time_ms);
    // Empty until an action has been noted.
    [[nodiscard]] std::optional<std::uint32_t> latest() const;

private:
    // 0 is no time on the X clock (CurrentTime): it stands for none.
    std::atomic<std::uint32_t> latest_{0};
};

}  // namespace zarvi::platform
