/*
 * Holds the latest noted time in one atomic, so that threads note and read it without a lock.
 */
#include "platform/shell/user_action_time.hpp"

#include "platform/input_clock.hpp"

namespace zarvi::platform {
namespace {

bool later(std::uint32_t time, std::uint32_t than) { return time != than && at_or_after_on_input_clock(time, than); }

}  // namespace

void UserActionTime::note(std::uint32_t time_ms) {
    if (time_ms == 0) return;
    std::uint32_t held = latest_.load();
    // A failed exchange loads the value another thread stored into held, so the comparison is made
    // afresh and a later time is not overwritten.
    while ((held == 0 || later(time_ms, held)) && !latest_.compare_exchange_weak(held, time_ms)) {
    }
}

std::optional<std::uint32_t> UserActionTime::latest() const {
    const std::uint32_t held = latest_.load();
    if (held == 0) return std::nullopt;
    return held;
}

}  // namespace zarvi::platform
